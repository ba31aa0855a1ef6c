"""The module as Python tools see it: signatures, help() and the stub for
type checkers; a Segmenter never initialised, or rebuilt from a pickle made
by hand, raises instead of reaching the engine."""
import ast
import inspect
import os
import pathlib
import pickle
import pydoc

import pytest

import kelvane
from kelvane import _kelvane

PACKAGE = pathlib.Path(kelvane.__file__).parent

# (method, its parameters as inspect.signature shows them, in order)
SIGNATURES = [
    ("__init__", "(self, abbrevs=None, encoding='gbk', rules='parts', paragraphs='line')"),
    ("split", "(self, text, *, output_encoding='same')"),
    ("result", "(self, text, line_numbers=False, paragraph_numbers=False, tags=False, *, "
               "output_encoding='same', newline='crlf', format='default')"),
    ("spans", "(self, text)"),
    ("split_file", "(self, path, output=None, line_numbers=False, paragraph_numbers=False, "
                   "tags=False, *, output_encoding='same', newline='crlf')"),
    ("iter_split", "(self, lines, *, output_encoding='same')"),
]


def bare(signature):
    """The signature without its annotations."""
    return str(signature.replace(
        parameters=[p.replace(annotation=inspect.Parameter.empty)
                    for p in signature.parameters.values()],
        return_annotation=inspect.Signature.empty))


@pytest.mark.parametrize("method,expected", SIGNATURES, ids=[s[0] for s in SIGNATURES])
def test_signatures_name_every_argument(method, expected):
    signature = inspect.signature(getattr(kelvane.Segmenter, method))
    assert bare(signature) == expected
    # Every argument and the result have a real type.
    for p in signature.parameters.values():
        assert p.name == "self" or p.annotation is not inspect.Parameter.empty, p
    assert signature.return_annotation is not inspect.Signature.empty


def test_help_shows_python_types():
    text = pydoc.render_doc(kelvane, renderer=pydoc.plaintext)
    for word in ("handle", "detail::", "accessor", "pybind11"):
        assert word not in text, word
    for word in ("split_file", "iter_split", "FileError", "TextError"):
        assert word in text, word
    assert "errno" in pydoc.render_doc(kelvane.FileError, renderer=pydoc.plaintext)


def test_the_package_says_it_is_typed_and_stubs_its_bindings():
    assert (PACKAGE / "py.typed").is_file()
    stub = ast.parse((PACKAGE / "_kelvane.pyi").read_text())
    assert (PACKAGE / "_kelvane.pyi").read_bytes().isascii()
    stubbed = {}
    for node in stub.body:
        if isinstance(node, ast.ClassDef):
            stubbed[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
    # Every class of the bindings is in the stub with every method it has.
    for name, cls in vars(_kelvane).items():
        if isinstance(cls, type) and not issubclass(cls, BaseException):
            assert name in stubbed, name
            public = {m for m in vars(cls) if not m.startswith("_") or m in ("__init__",
                      "__iter__", "__next__")}
            assert public == stubbed[name], name
    assert {"FileError", "TextError"} <= set(stubbed)


def uninitialised():
    return kelvane.Segmenter.__new__(kelvane.Segmenter)


def raw_uninitialised():
    return _kelvane.Segmenter.__new__(_kelvane.Segmenter)


# (name, a call that must raise ValueError)
UNINITIALISED = [
    ("split", lambda: uninitialised().split("A. B.")),
    ("result", lambda: uninitialised().result(b"A. B.")),
    ("split_file", lambda: uninitialised().split_file(os.devnull)),
    ("iter_split", lambda: list(uninitialised().iter_split(["A. B."]))),
    ("encoding", lambda: uninitialised().encoding),
    ("abbrev_count", lambda: uninitialised().abbrev_count),
    ("rules", lambda: uninitialised().rules),
    ("paragraphs", lambda: uninitialised().paragraphs),
    ("pickle", lambda: pickle.dumps(uninitialised())),
    ("bindings split", lambda: raw_uninitialised().split("A. B.", "same")),
    ("bindings result",
     lambda: raw_uninitialised().result(b"A.", False, False, False, "same", "crlf", "default")),
    ("bindings split_file", lambda: raw_uninitialised().split_file(
        os.devnull, None, False, False, False, "same", "crlf")),
    ("bindings encoding", lambda: raw_uninitialised().encoding),
    ("bindings abbrev_count", lambda: raw_uninitialised().abbrev_count),
    ("bindings rules", lambda: raw_uninitialised().rules),
    ("bindings paragraphs", lambda: raw_uninitialised().paragraphs),
    ("bindings line stream", lambda: _kelvane.LineStream(raw_uninitialised(), "same")),
]


@pytest.mark.parametrize("name,call", UNINITIALISED, ids=[c[0] for c in UNINITIALISED])
def test_an_uninitialised_segmenter_raises(name, call):
    with pytest.raises(ValueError, match="uninitialized Segmenter"):
        call()


def test_an_uninitialised_segmenter_has_a_repr():
    assert repr(uninitialised()) == "<uninitialized kelvane.Segmenter>"
    assert repr(kelvane.Segmenter(["Dr."], encoding="auto")) == \
        "kelvane.Segmenter(<1 entry>, encoding='auto')"
    assert repr(kelvane.Segmenter(None, "gbk", "extended", "blank")) == \
        "kelvane.Segmenter(None, encoding='gbk', rules='extended', paragraphs='blank')"


def test_the_bindings_take_only_their_own_objects():
    with pytest.raises(TypeError):
        _kelvane.Segmenter.split(object(), "A.", "same")
    with pytest.raises(TypeError):
        _kelvane.LineStream(kelvane.Segmenter(), "same")  # the wrapper, not the bindings


# Pickles made by hand: an object built without its arguments, with a state
# of its own, or from arguments the constructor refuses.
HAND_MADE = [
    ("no arguments, no state", b"\x80\x02ckelvane\nSegmenter\nq\x00)\x81q\x01.", ValueError),
    ("a state", b"\x80\x02ckelvane\nSegmenter\nq\x00)\x81q\x01}q\x02b.", TypeError),
    ("a slot state",
     b"\x80\x02ckelvane\nSegmenter\nq\x00)\x81q\x01N}q\x02X\x07\x00\x00\x00_engineq\x03K\x01s"
     b"\x86q\x04b.", TypeError),
    ("bindings without arguments", b"\x80\x02ckelvane._kelvane\nSegmenter\nq\x00)\x81q\x01.",
     ValueError),
    ("bad encoding", b"\x80\x02ckelvane\nSegmenter\nq\x00NX\x03\x00\x00\x00latq\x01\x86q\x02Rq"
     b"\x03.", ValueError),
]


@pytest.mark.parametrize("name,data,error", HAND_MADE, ids=[c[0] for c in HAND_MADE])
def test_a_hand_made_pickle_raises(name, data, error):
    with pytest.raises(error):
        s = pickle.loads(data)
        if isinstance(s, _kelvane.Segmenter):
            s.split("A. B.", "same")
        else:
            s.split("A. B.")
