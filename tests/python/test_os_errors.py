"""FileError as an OSError of Python's own: errno, strerror and filename
for reading and for writing, filename in the type of the argument that
named the file; a path with a NUL refused as open() refuses it."""
import errno
import os

import pytest

import kelvane


def make_folder(tmp_path):
    (tmp_path / "folder").mkdir()
    (tmp_path / "a.txt").write_bytes(b"Text. More.\n")
    (tmp_path / "b.txt").write_bytes(b"Text. More.\n")
    (tmp_path / "b.seg").mkdir()  # where b.txt's result would go


# (name, call on a Segmenter and the folder, errno, the file named, as bytes)
CASES = [
    ("missing source", lambda s, d: s.split_file(d / "missing.txt"), errno.ENOENT,
     "missing.txt", False),
    ("missing source, bytes", lambda s, d: s.split_file(os.fsencode(d / "missing.txt")),
     errno.ENOENT, "missing.txt", True),
    ("folder as source", lambda s, d: s.split_file(d / "folder"), errno.EISDIR, "folder", False),
    ("missing list", lambda s, d: kelvane.Segmenter(str(d / "no.ini")), errno.ENOENT, "no.ini",
     False),
    ("missing list, bytes", lambda s, d: kelvane.Segmenter(os.fsencode(d / "no.ini")),
     errno.ENOENT, "no.ini", True),
    ("result in a missing folder", lambda s, d: s.split_file(d / "a.txt", output=d / "no" / "b"),
     errno.ENOENT, "no/b", False),
    ("result in a missing folder, bytes output",
     lambda s, d: s.split_file(d / "a.txt", output=os.fsencode(d / "no" / "b")), errno.ENOENT,
     "no/b", True),
    ("result in a missing folder, bytes source",
     lambda s, d: s.split_file(os.fsencode(d / "a.txt"), output=str(d / "no" / "b")),
     errno.ENOENT, "no/b", False),
    ("result under a file", lambda s, d: s.split_file(d / "a.txt", output=d / "a.txt" / "b"),
     errno.ENOTDIR, "a.txt/b", False),
    ("result beside that is a folder", lambda s, d: s.split_file(d / "b.txt"), errno.EISDIR,
     "b.seg", False),
    ("result beside, bytes", lambda s, d: s.split_file(os.fsencode(d / "b.txt")), errno.EISDIR,
     "b.seg", True),
    ("result that is a folder", lambda s, d: s.split_file(d / "a.txt", output=d / "folder"),
     errno.EISDIR, "folder", False),
]


@pytest.mark.parametrize("name,call,code,named,as_bytes", CASES, ids=[c[0] for c in CASES])
def test_file_errors_carry_errno_and_filename(tmp_path, name, call, code, named, as_bytes):
    make_folder(tmp_path)
    with pytest.raises(kelvane.FileError) as caught:
        call(kelvane.Segmenter(), tmp_path)
    e = caught.value
    assert (e.errno, e.strerror) == (code, os.strerror(code))
    expected = tmp_path / named
    assert e.filename == (os.fsencode(expected) if as_bytes else str(expected))
    # Python's own OSError subclasses follow errno, as for open().
    assert isinstance(e, OSError)
    # str() stays kelvane-seg's message.
    assert str(e).startswith(("Cannot open file", "Can't save results")), str(e)


def test_a_write_error_to_a_full_device_has_its_errno(tmp_path):
    (tmp_path / "a.txt").write_bytes(b"Text. More.\n" * 100000)
    with pytest.raises(kelvane.FileError) as caught:
        kelvane.Segmenter().split_file(tmp_path / "a.txt", output="/dev/full")
    assert caught.value.errno == errno.ENOSPC
    assert caught.value.filename == "/dev/full"


NUL_CASES = [
    ("source", lambda s, d: s.split_file(str(d / "a.txt") + "\0x")),
    ("source, bytes", lambda s, d: s.split_file(os.fsencode(d / "a.txt") + b"\0x")),
    ("output", lambda s, d: s.split_file(d / "a.txt", output=str(d / "notes") + "\0.seg")),
    ("output, bytes", lambda s, d: s.split_file(d / "a.txt", output=os.fsencode(d / "n") + b"\0")),
    ("list", lambda s, d: kelvane.Segmenter(str(d / "a.txt") + "\0")),
]


@pytest.mark.parametrize("name,call", NUL_CASES, ids=[c[0] for c in NUL_CASES])
def test_a_path_with_a_nul_is_a_value_error_as_for_open(tmp_path, name, call):
    (tmp_path / "a.txt").write_bytes(b"Text. More.\n")
    (tmp_path / "notes").write_bytes(b"kept\n")
    (tmp_path / "n").write_bytes(b"kept\n")
    with pytest.raises(ValueError, match="embedded null byte") as caught:
        call(kelvane.Segmenter(), tmp_path)
    assert not isinstance(caught.value, kelvane.TextError)
    with pytest.raises(ValueError, match="embedded null byte"):
        open(str(tmp_path / "notes") + "\0.seg", "wb")
    # Nothing was written under the name cut at the NUL.
    assert (tmp_path / "notes").read_bytes() == b"kept\n"
    assert (tmp_path / "n").read_bytes() == b"kept\n"
    assert sorted(os.listdir(tmp_path)) == ["a.txt", "n", "notes"]
