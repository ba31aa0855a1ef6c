"""kelvane.Segmenter against kelvane-seg: the same sentences and result
bytes for texts in memory, files and streams of lines, and the same
refusals, as Python exceptions with kelvane-seg's messages."""
import errno
import itertools
import os
import stat
import subprocess
import sys
import threading

import pytest

import kelvane
from conftest import ABBREV, SAMPLES

# Texts that reach the engine's corners: full-width GBK, UTF-8 with and
# without a byte-order mark, abbreviations, quotes, CR/LF/CR LF line ends,
# empty paragraphs, control bytes, a last line without its end.
TEXTS = {
    "readme": b'He said "No!" Then he left. It rained.\n\n\xa3\xc5\xa3\xee\xa3\xe4\xa1\xa3\n',
    "abbrevs": b"Dr. Watson met Mr. Holmes at 9.30 on Jan. 5. They left.\r\nSee Fig. 2. Done.",
    "line_ends": b"One. Two.\rThree. Four?\r\n\r\n\nFive!  Six.\n",
    "controls": b"Tab.\tNext. Bell\x07 here. End.\x7f Start.\n",
    "utf8": "Caf\u00e9 au lait. \uff21\uff22\uff23\u3002 Fin.\n".encode(),
    "utf8_bom": "\ufeffThe mark. Then text.\n".encode(),
    "empty": b"",
    "blank_lines": b"\n\n\n",
}
SAMPLE_FILES = sorted(p.name for p in SAMPLES.glob("*.txt"))
LAYOUTS = [dict(zip(("line_numbers", "paragraph_numbers", "tags"), bits))
           for bits in itertools.product((False, True), repeat=3)]


def flags(layout):
    return [f for f, key in (("-l", "line_numbers"), ("-p", "paragraph_numbers"),
                             ("-t", "tags")) if layout[key]]


def lines_of(result):
    assert result == b"" or result.endswith(b"\r\n")
    return result.split(b"\r\n")[:-1]


@pytest.mark.parametrize("encoding", ["gbk", "utf-8", "auto"])
@pytest.mark.parametrize("name", sorted(TEXTS))
def test_split_gives_the_sentences_of_kelvane_seg(seg, name, encoding):
    text = TEXTS[name]
    (seg.folder / "a.txt").write_bytes(text)
    expected = lines_of(seg.out("-a", ABBREV, "-e", encoding, "-o", "-", "a.txt"))
    s = kelvane.Segmenter(ABBREV, encoding=encoding)
    assert s.split(text) == expected
    assert s.split(bytearray(text)) == expected
    assert s.split(memoryview(text)) == expected
    # A str is read as UTF-8 whatever the encoding, and gives str.
    if encoding == "utf-8" and (text.isascii() or name.startswith("utf8")):
        assert s.split(text.decode()) == [line.decode() for line in expected]


@pytest.mark.parametrize("layout", LAYOUTS, ids=lambda l: "".join(flags(l)) or "plain")
@pytest.mark.parametrize("name", sorted(TEXTS))
def test_result_is_what_kelvane_seg_writes_for_standard_input(seg, name, layout):
    s = kelvane.Segmenter(ABBREV, encoding="auto")
    expected = seg.out("-a", ABBREV, "-e", "auto", *flags(layout), data=TEXTS[name])
    assert s.result(TEXTS[name], **layout) == expected


@pytest.mark.parametrize("layout", LAYOUTS, ids=lambda l: "".join(flags(l)) or "plain")
@pytest.mark.parametrize("sample", SAMPLE_FILES)
def test_split_file_writes_the_bytes_of_kelvane_seg(seg, tmp_path, sample, layout):
    source = tmp_path / sample
    source.write_bytes((SAMPLES / sample).read_bytes())
    s = kelvane.Segmenter(ABBREV)
    # Beside the source, as `kelvane-seg FILE`.
    result = s.split_file(str(source), **layout)
    assert result == str(source.with_suffix(".seg"))
    mine = source.with_suffix(".seg").read_bytes()
    os.remove(result)
    seg.out("-a", ABBREV, *flags(layout), source.name)
    assert mine == source.with_suffix(".seg").read_bytes()
    # Into a named file, as `kelvane-seg -o OUT FILE`; a PathLike works too.
    assert s.split_file(source, output=tmp_path / "mine.out", **layout) == str(tmp_path / "mine.out")
    seg.out("-a", ABBREV, *flags(layout), "-o", "theirs.out", source.name)
    assert (tmp_path / "mine.out").read_bytes() == (tmp_path / "theirs.out").read_bytes()


def test_a_bom_is_kept_in_a_result_of_its_own_only(seg, tmp_path):
    text = TEXTS["utf8_bom"]
    (tmp_path / "b.txt").write_bytes(text)
    s = kelvane.Segmenter(encoding="utf-8")
    s.split_file(tmp_path / "b.txt")
    assert (tmp_path / "b.seg").read_bytes().startswith(b"\xef\xbb\xbf")
    s.split_file(tmp_path / "b.txt", output=tmp_path / "all.seg")
    assert (tmp_path / "all.seg").read_bytes() == seg.out("-e", "utf-8", "-o", "-", "b.txt")
    assert not s.split(text)[0].startswith(b"\xef")


def test_a_large_file_gives_the_same_bytes_as_kelvane_seg(seg, tmp_path):
    # Large enough to be cut into blocks for several threads.
    body = (TEXTS["abbrevs"] + b"\n" + TEXTS["readme"]) * 200000
    (tmp_path / "big.txt").write_bytes(body)
    s = kelvane.Segmenter(ABBREV)
    s.split_file(tmp_path / "big.txt", output=tmp_path / "mine.seg", paragraph_numbers=True)
    seg.out("-a", ABBREV, "-p", "-o", "theirs.seg", "big.txt")
    assert (tmp_path / "mine.seg").read_bytes() == (tmp_path / "theirs.seg").read_bytes()


# Large enough for blocks on several threads, the list built as they come;
# the last line has no line end. A sentence longer than the buffers comes
# in pieces.
LARGE_TEXTS = {
    "long sentence": (b"Start. " + b"word, " * 1500000 + b"end. Next.\r\n" + TEXTS["readme"],
                      "gbk"),
    "gbk": ((TEXTS["abbrevs"] + b"\n" + TEXTS["readme"] + TEXTS["line_ends"]) * 90000, "gbk"),
    "utf8": ((TEXTS["utf8"] + TEXTS["abbrevs"] + b"\r\n\n" + TEXTS["controls"]) * 90000, "utf-8"),
}


@pytest.mark.parametrize("name", sorted(LARGE_TEXTS))
def test_a_large_text_in_memory_gives_the_sentences_of_kelvane_seg(seg, name):
    text, encoding = LARGE_TEXTS[name]
    assert len(text) > 8 << 20
    (seg.folder / "big.txt").write_bytes(text)
    expected = lines_of(seg.out("-a", ABBREV, "-e", encoding, "-o", "-", "big.txt"))
    s = kelvane.Segmenter(ABBREV, encoding=encoding)
    assert s.split(text) == expected
    if encoding == "utf-8":
        assert s.split(text.decode()) == [line.decode() for line in expected]
        # The last spans, found in blocks, as in the text's tail alone.
        whole = text.decode()
        base = len(whole) - 400
        assert s.spans(whole)[-3:] == [(a + base, b + base) for a, b in s.spans(whole[base:])[-3:]]


ENTRIES = ["Watson.", "Fig.", "Dr."]


@pytest.mark.parametrize("abbrevs", [
    ENTRIES, tuple(ENTRIES), [e.encode() for e in ENTRIES], (e for e in ENTRIES), "file",
    b"file", "pathlike"])
def test_abbreviations_from_a_file_or_entries(seg, tmp_path, abbrevs):
    (tmp_path / "list.ini").write_bytes("\n".join(ENTRIES).encode())
    if abbrevs in ("file", b"file", "pathlike"):
        path = tmp_path / "list.ini"
        abbrevs = {"file": str(path), b"file": os.fsencode(path), "pathlike": path}[abbrevs]
    s = kelvane.Segmenter(abbrevs)
    assert s.abbrev_count == 3
    text = TEXTS["abbrevs"]
    assert s.split(text) == lines_of(seg.out("-a", "list.ini", data=text))
    # No list ([]): nothing is an abbreviation, not even a stray ./abbrev.ini.
    (tmp_path / "abbrev.ini").write_bytes(b"Dr.\n")
    (tmp_path / "empty.ini").write_bytes(b"")
    no_list = lines_of(seg.out("-a", "empty.ini", data=text))
    assert kelvane.Segmenter([]).split(text) == no_list
    assert kelvane.Segmenter([]).abbrev_count == 0
    # No argument: the shipped list, found beside the module as built, as
    # kelvane-seg finds it without -a and ./abbrev.ini.
    shipped = lines_of(seg.out("-a", ABBREV, data=text))
    assert shipped != no_list
    assert kelvane.Segmenter().split(text) == shipped
    assert kelvane.Segmenter(None).abbrev_count == kelvane.Segmenter(ABBREV).abbrev_count
    (tmp_path / "abbrev.ini").unlink()
    assert lines_of(seg.out(data=text)) == shipped


@pytest.mark.parametrize("entry", ["Dr.\nMr.", b"A.\r", "B.\0"])
def test_an_entry_holds_no_line_end(entry):
    with pytest.raises(ValueError, match="line end"):
        kelvane.Segmenter(["Mr.", entry])


def test_the_list_and_the_sources_are_never_written_over(seg, tmp_path):
    (tmp_path / "list.ini").write_bytes(b"Dr.\n")
    (tmp_path / "a.txt").write_bytes(TEXTS["abbrevs"])
    s = kelvane.Segmenter(tmp_path / "list.ini")
    for target in ("list.ini", "a.txt"):
        with pytest.raises(kelvane.FileError) as caught:
            s.split_file(tmp_path / "a.txt", output=tmp_path / target)
        message = str(caught.value).replace(str(tmp_path) + "/", "")
        assert message == seg.error("-a", "list.ini", "-o", target, "a.txt")
    assert (tmp_path / "list.ini").read_bytes() == b"Dr.\n"
    assert (tmp_path / "a.txt").read_bytes() == TEXTS["abbrevs"]


def test_file_errors_are_oserrors_with_kelvane_seg_messages(seg, tmp_path):
    s = kelvane.Segmenter()
    (tmp_path / "folder").mkdir()
    (tmp_path / "a.txt").write_bytes(b"Text. More.\n")
    (tmp_path / "a.seg").write_bytes(b"old result\r\n")
    cases = [
        # (what is called, kelvane-seg's arguments, errno)
        (lambda: s.split_file(tmp_path / "missing.txt"), ["missing.txt"], errno.ENOENT),
        (lambda: s.split_file(tmp_path / "folder"), ["folder"], errno.EISDIR),
        (lambda: s.split_file("/dev/null"), ["/dev/null"], None),
        (lambda: kelvane.Segmenter(tmp_path / "missing.ini"), ["-a", "missing.ini", "a.txt"],
         errno.ENOENT),
        (lambda: kelvane.Segmenter(tmp_path / "folder"), ["-a", "folder", "a.txt"], errno.EISDIR),
        (lambda: s.split_file(tmp_path / "a.txt", output=tmp_path / "folder"),
         ["-o", "folder", "a.txt"], None),
        (lambda: s.split_file(tmp_path / "a.txt", output=tmp_path / "no" / "b.seg"),
         ["-o", "no/b.seg", "a.txt"], None),
    ]
    for call, args, code in cases:
        with pytest.raises(kelvane.FileError) as caught:
            call()
        assert isinstance(caught.value, OSError)
        message = seg.error(*args)
        # kelvane-seg was given names relative to the folder.
        assert str(caught.value).replace(str(tmp_path) + "/", "") == message, args
        if code is not None:
            assert caught.value.errno == code, args
    # Nothing was written: the old result stands, no result of a missing source.
    assert (tmp_path / "a.seg").read_bytes() == b"old result\r\n"
    assert sorted(os.listdir(tmp_path)) == ["a.seg", "a.txt", "folder"]


def test_a_read_only_result_is_refused_and_kept(seg, tmp_path):
    (tmp_path / "a.txt").write_bytes(b"Text. More.\n")
    (tmp_path / "a.seg").write_bytes(b"kept\r\n")
    os.chmod(tmp_path / "a.seg", stat.S_IRUSR)
    with pytest.raises(kelvane.FileError) as caught:
        kelvane.Segmenter().split_file(tmp_path / "a.txt")
    assert str(caught.value).replace(str(tmp_path) + "/", "") == seg.error("a.txt")
    assert (tmp_path / "a.seg").read_bytes() == b"kept\r\n"


def test_refused_texts_raise_text_errors_with_kelvane_seg_messages(seg, tmp_path):
    s = kelvane.Segmenter(encoding="auto")
    for text in [b"\xff\xfeH\x00i\x00", b"\xfe\xff\x00H", b"\xff\xfe\x00\x00H\x00\x00\x00"]:
        (tmp_path / "text").write_bytes(text)
        message = seg.error("-e", "auto", "-o", "-", "text")
        with pytest.raises(kelvane.TextError) as caught:
            s.split(text)
        assert str(caught.value) == message
        with pytest.raises(kelvane.FileError) as caught:
            s.split_file(tmp_path / "text", output=tmp_path / "out")
        assert str(caught.value).replace(str(tmp_path) + "/", "") == message
    assert issubclass(kelvane.TextError, ValueError)


def test_a_nul_ends_the_text_and_is_reported_after_the_result(seg, tmp_path):
    text = b"Before it. Still.\nAfter\0 the NUL. Gone.\n"
    (tmp_path / "n.txt").write_bytes(text)
    s = kelvane.Segmenter()
    with pytest.raises(kelvane.TextError) as caught:
        s.split_file(tmp_path / "n.txt")
    assert str(caught.value).replace(str(tmp_path) + "/", "") == seg.error("-o", "x.seg", "n.txt")
    # The result holds what came before the NUL, as kelvane-seg's does.
    assert (tmp_path / "n.seg").read_bytes() == (tmp_path / "x.seg").read_bytes()
    with pytest.raises(kelvane.TextError, match="at offset 23"):
        s.split(text)


# Texts in memory that end at a NUL, and what the module names each: the
# message is kelvane-seg's for the same bytes on standard input, the name
# aside. A line of a stream counts from its own start, so kelvane-seg is
# given that line alone.
MEMORY_NUL_CASES = [
    ("split", b"Before. The\0 NUL.", lambda s: s.split(b"Before. The\0 NUL."), '"text"'),
    ("split, str", b"Before. The\0 NUL.", lambda s: s.split("Before. The\0 NUL."), '"text"'),
    ("split, GBK", b"\xa3\xc5\xa3\xee. Th\0e", lambda s: s.split(b"\xa3\xc5\xa3\xee. Th\0e"),
     '"text"'),
    ("result", b"One. Tw\0o.", lambda s: s.result(b"One. Tw\0o.", line_numbers=True), '"text"'),
    ("iter_split", b"Sec\0ond\n",
     lambda s: list(s.iter_split([b"First\n", b"Sec\0ond\n", b"gone\n"])), "line 2"),
    ("pipe", b"Before. The\0 NUL.", lambda s: list(s.pipe([b"Fine.", b"Before. The\0 NUL."])),
     "document 2"),
]


@pytest.mark.parametrize("data,call,name", [c[1:] for c in MEMORY_NUL_CASES],
                         ids=[c[0] for c in MEMORY_NUL_CASES])
def test_a_nul_in_memory_is_reported_as_kelvane_seg_reports_it(seg, data, call, name):
    stdin = "standard input"
    message = seg.error(data=data)
    assert message.startswith(stdin + ": "), message
    with pytest.raises(kelvane.TextError) as caught:
        call(kelvane.Segmenter())
    assert str(caught.value) == name + message[len(stdin):]


def test_bad_arguments():
    with pytest.raises(ValueError, match="encoding"):
        kelvane.Segmenter(encoding="latin-1")
    s = kelvane.Segmenter()
    for bad in (12, None, ["a"]):
        with pytest.raises(TypeError):
            s.split(bad)
    with pytest.raises(TypeError):
        list(s.iter_split(["str line.\n", b"bytes line.\n"]))
    # A buffer that is not one run of bytes is refused, not read in pieces.
    with pytest.raises(BufferError):
        s.split(memoryview(b"A b. C d. E f.")[::2])
    # Short buffers are copied whole (no view into a moved copy).
    for text in (bytearray(b"Hi. Yo."), memoryview(b"A. B.")):
        assert s.split(text) == s.split(bytes(text))


def test_iter_split_gives_the_sentences_of_the_whole_text(seg, tmp_path):
    text = TEXTS["abbrevs"] + b"\n" + TEXTS["readme"] + TEXTS["line_ends"]
    s = kelvane.Segmenter(ABBREV)
    (tmp_path / "t.txt").write_bytes(text)
    expected = s.split(text)
    assert expected == lines_of(seg.out("-a", ABBREV, "-o", "-", "t.txt"))
    with open(tmp_path / "t.txt", "rb") as f:
        assert list(s.iter_split(f)) == expected
    with open(tmp_path / "t.txt", encoding="gbk", newline="") as f:
        assert list(s.iter_split(f)) == [e.decode("gbk") for e in expected]


# Only the text's first bytes can be a byte-order mark: a later line that
# starts with U+FEFF, or with the bytes of a UTF-16 mark, keeps them, as
# split() of the whole text and kelvane-seg do.
@pytest.mark.parametrize("text,encoding", [
    ("First line.\n\ufeffSecond line. More.\n".encode(), "utf-8"),
    ("First line.\n\ufeffSecond line. More.\n".encode(), "auto"),
    ("\ufeffFirst. Mark.\n\ufeffSecond.\n".encode(), "utf-8"),
    (b"First line.\n\xff\xfeSecond line.\n", "gbk"),
    (b"First line.\n\xfe\xffSecond line.\n", "gbk"),
])
def test_iter_split_reads_the_lines_as_one_text(seg, text, encoding):
    s = kelvane.Segmenter(encoding=encoding)
    expected = lines_of(seg.out("-e", encoding, "-o", "-", "-", data=text))
    assert s.split(text) == expected
    assert list(s.iter_split(text.splitlines(keepends=True))) == expected
    if encoding == "utf-8":
        lines = text.decode().splitlines(keepends=True)
        assert list(s.iter_split(lines)) == [e.decode() for e in expected]


def test_iter_split_reads_no_further_than_it_is_asked_to():
    def endless():
        for n in itertools.count():
            yield b"Line %d. Second %d!\n" % (n, n)
            if n > 10_000_000:
                raise AssertionError("read the whole stream")
    first = list(itertools.islice(kelvane.Segmenter().iter_split(endless()), 5))
    assert first == [b"Line 0.", b"Second 0!", b"Line 1.", b"Second 1!", b"Line 2."]


def test_iter_split_never_mixes_encodings(seg, tmp_path):
    lines = [b"Plain ASCII. Fine.\n", "A caf\u00e9. UTF-8.\n".encode(), b"GBK \xa3\xc1.\n"]
    s = kelvane.Segmenter(encoding="auto")
    got = []
    with pytest.raises(kelvane.TextError, match="never mixes"):
        for sentence in s.iter_split(lines):
            got.append(sentence)
    assert got == [b"Plain ASCII.", b"Fine.", "A caf\u00e9.".encode(), b"UTF-8."]


def test_the_engine_runs_without_the_gil(tmp_path):
    # A thread segments a FIFO that only this thread writes. Were the GIL
    # held while the engine waits for the writer, this thread could not run
    # until the watchdog opens and closes the FIFO: the text would be empty
    # and no reader would be left for this thread's write.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    watchdog = subprocess.Popen(["sh", "-c", 'sleep 30; : >"$0"', str(fifo)])
    s = kelvane.Segmenter()
    done = {}
    worker = threading.Thread(
        target=lambda: done.update(path=s.split_file(fifo, output=tmp_path / "out.seg")),
        daemon=True)
    worker.start()
    try:
        for _ in range(100):
            try:
                fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)  # fails until the reader is there
                break
            except OSError as e:
                assert e.errno == errno.ENXIO
                threading.Event().wait(0.1)
        else:
            pytest.fail("the engine never opened the FIFO while this thread ran")
        os.write(fd, b"Through a pipe. Yes.\n")
        os.close(fd)
        worker.join(60)
    finally:
        watchdog.kill()
        watchdog.wait()
    assert not worker.is_alive()
    assert done["path"] == str(tmp_path / "out.seg")
    assert (tmp_path / "out.seg").read_bytes() == b"Through a pipe.\r\nYes.\r\n"


def test_one_segmenter_from_several_threads():
    s = kelvane.Segmenter(ABBREV, encoding="auto")
    texts = [TEXTS[name] * (k + 1) * 500 for k, name in enumerate(sorted(TEXTS))]
    expected = [s.split(t) for t in texts] + [s.result(t, paragraph_numbers=True) for t in texts]
    results = {}

    def work(n):
        got = [s.split(t) for t in texts] + [s.result(t, paragraph_numbers=True) for t in texts]
        results[n] = got

    threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 8
    assert all(got == expected for got in results.values())


def test_names_that_are_not_utf8(seg, tmp_path):
    source = os.fsencode(tmp_path) + b"/caf\xe9.txt"
    with open(source, "wb") as f:
        f.write(b"Bytes name. Works.\n")
    s = kelvane.Segmenter()
    assert s.split_file(source) == os.fsencode(tmp_path) + b"/caf\xe9.seg"
    assert s.split_file(os.fsdecode(source)) == os.fsdecode(os.fsencode(tmp_path) + b"/caf\xe9.seg")
    with pytest.raises(kelvane.FileError) as caught:
        s.split_file(os.fsencode(tmp_path) + b"/missing\xe9.txt")
    assert os.fsencode(str(caught.value)).endswith(b'missing\xe9.txt". No such file or directory')


def test_version(seg):
    assert seg.out("--version") == b"kelvane-seg %s\n" % kelvane.__version__.encode()


# UTF-8 texts read as GBK hold bytes that are not GBK: see the next test.
@pytest.mark.parametrize("newline", ["crlf", "lf"])
@pytest.mark.parametrize("output_encoding", ["same", "utf-8"])
@pytest.mark.parametrize("name,encoding", [
    ("readme", "gbk"), ("line_ends", "gbk"), ("readme", "auto"), ("utf8", "auto"),
    ("utf8_bom", "auto"), ("utf8", "utf-8")])
def test_output_encoding_and_newline_as_kelvane_seg(seg, tmp_path, name, encoding,
                                                   output_encoding, newline):
    text = TEXTS[name]
    (tmp_path / "a.txt").write_bytes(text)
    options = ["-a", ABBREV, "-e", encoding, "--output-encoding", output_encoding,
               "--newline", newline]
    s = kelvane.Segmenter(ABBREV, encoding=encoding)
    for layout in (LAYOUTS[0], LAYOUTS[-1]):
        expected = seg.out(*options, *flags(layout), data=text)
        assert s.result(text, **layout, output_encoding=output_encoding, newline=newline) == expected
        s.split_file(tmp_path / "a.txt", **layout, output_encoding=output_encoding, newline=newline)
        mine = (tmp_path / "a.seg").read_bytes()
        seg.out(*options, *flags(layout), "a.txt")
        assert mine == (tmp_path / "a.seg").read_bytes()
    sentences = lines_of(seg.out("-a", ABBREV, "-e", encoding, "--output-encoding",
                                 output_encoding, "-o", "-", "a.txt"))
    assert s.split(text, output_encoding=output_encoding) == sentences
    assert list(s.iter_split(text.splitlines(keepends=True),
                             output_encoding=output_encoding)) == sentences


def test_a_byte_that_is_not_gbk_is_refused_for_a_utf8_result(seg, tmp_path):
    text = b"Good line. Fine.\nA bad \xff byte. Here.\n"
    (tmp_path / "bad.txt").write_bytes(text)
    s = kelvane.Segmenter()
    message = seg.error("--output-encoding", "utf-8", "bad.txt")
    assert not (tmp_path / "bad.seg").exists()
    with pytest.raises(kelvane.TextError) as caught:
        s.split_file(tmp_path / "bad.txt", output_encoding="utf-8")
    assert str(caught.value).replace(str(tmp_path) + "/", "") == message
    assert not (tmp_path / "bad.seg").exists()
    with pytest.raises(kelvane.TextError, match="offset 23"):
        s.split(text, output_encoding="utf-8")
    # The same text in its own encoding is no fault.
    assert s.split(text) == lines_of(seg.out("-o", "-", "bad.txt"))


def test_unknown_output_choices():
    s = kelvane.Segmenter()
    with pytest.raises(ValueError, match="output encoding"):
        s.split(b"A.", output_encoding="latin-1")
    with pytest.raises(ValueError, match="newline"):
        s.result(b"A.", newline="cr")
    with pytest.raises(TypeError):
        s.split(b"A.", "utf-8")  # keyword only


@pytest.mark.parametrize("abbrevs", [None, "path", ["Fig.", b"Dr."], (e for e in ["Fig."])])
def test_a_segmenter_pickles_as_its_arguments(abbrevs):
    import pickle
    if abbrevs == "path":
        abbrevs = ABBREV
    s = kelvane.Segmenter(abbrevs, encoding="auto")
    copy = pickle.loads(pickle.dumps(s))
    assert isinstance(copy, kelvane.Segmenter)
    assert (copy.encoding, copy.abbrev_count) == (s.encoding, s.abbrev_count)
    text = TEXTS["abbrevs"]
    assert copy.split(text) == s.split(text)


def test_threads_follow_the_affinity_mask(tmp_path):
    # Under a mask of one or two CPUs (taskset, a batch system's binding) a
    # large file's blocks take no more threads than that, counted from /proc
    # at every moment, in a process of its own (pytest's threads aside).
    big = tmp_path / "big.txt"
    big.write_bytes(b"It is one. He met Mr. Li. Then x.\n" * 700000)
    script = """
import os, sys, threading, kelvane
cpus = sorted(os.sched_getaffinity(0))[:int(sys.argv[2])]
os.sched_setaffinity(0, cpus)
most, stop = [0], threading.Event()
def watch():
    while not stop.is_set():
        most[0] = max(most[0], len(os.listdir("/proc/self/task")))
watcher = threading.Thread(target=watch)
watcher.start()
# Threads already here (the watcher, a sanitizer's own) are not the run's.
before = len(os.listdir("/proc/self/task"))
kelvane.Segmenter().split_file(sys.argv[1], output=sys.argv[1] + ".seg")
stop.set()
watcher.join()
print(len(cpus), most[0] - before + 1)  # the calling thread works too
"""
    for keep in (1, 2):
        r = subprocess.run([sys.executable, "-c", script, str(big), str(keep)],
                           capture_output=True, text=True)
        assert r.returncode == 0, r.stderr
        cpus, threads = map(int, r.stdout.split())
        assert 1 <= threads <= cpus, (keep, r.stdout)


# Texts for the rule-set and paragraph choices: hard-wrapped lines, blank
# lines of every kind, full-width stops, a last line without its end.
WRAPPED = {
    "wrapped": b"He met Mr. Smith\nat noon. They\r\ntalked.\n\nThen it\nrained!\n",
    "blank_kinds": b"One line.\n \t\nTwo\rlines.\r\r\nThree.\x01\nFour\n",
    "full_width": b"It rained\xa1\xa3\nThen\xa3\xa1 it\nstopped.\n\n\xa3\xc1\xa3\xc2.",
    "no_end": b"A line\nwithout its end",
}
CHOICES = [dict(rules=r, paragraphs=p) for r in ("parts", "extended") for p in ("line", "blank")]


def choice_flags(choice):
    return ["--rules", choice["rules"], "--paragraphs", choice["paragraphs"]]


@pytest.mark.parametrize("choice", CHOICES, ids=lambda c: f"{c['rules']}-{c['paragraphs']}")
@pytest.mark.parametrize("name", sorted(WRAPPED))
def test_rules_and_paragraphs_as_kelvane_seg(seg, tmp_path, name, choice):
    text = WRAPPED[name]
    s = kelvane.Segmenter(ABBREV, "gbk", **choice)
    assert (s.rules, s.paragraphs) == (choice["rules"], choice["paragraphs"])
    expected = seg.out("-a", ABBREV, "-p", *choice_flags(choice), data=text)
    assert s.result(text, paragraph_numbers=True) == expected
    plain = lines_of(seg.out("-a", ABBREV, *choice_flags(choice), data=text))
    assert s.split(text) == plain
    # A stream of lines holds a paragraph's lines until it ends.
    assert list(s.iter_split(text.splitlines(keepends=True))) == plain
    assert list(s.iter_split(text.splitlines())) == plain
    (tmp_path / "w.txt").write_bytes(text)
    s.split_file(tmp_path / "w.txt", paragraph_numbers=True)
    assert (tmp_path / "w.seg").read_bytes() == expected
    copy = pickle_copy(s)
    assert (copy.rules, copy.paragraphs, copy.split(text)) == (s.rules, s.paragraphs, plain)


def pickle_copy(s):
    import pickle
    return pickle.loads(pickle.dumps(s))


def test_blank_paragraphs_are_one_text_in_a_stream_of_lines():
    s = kelvane.Segmenter(paragraphs="blank")
    lines = ["It was\n", "late. Then\n", "\n", "he left", "\n", "Done.\n"]
    assert list(s.iter_split(lines)) == ["It was late.", "Then", "he left", "Done."]
    # Nothing is held back past a blank line.
    first = list(itertools.islice(s.iter_split(itertools.chain(
        ["It rained. Then\n", "it stopped.\n", " \n"], itertools.repeat("never\n"))), 2))
    assert first == ["It rained.", "Then it stopped."]
    # A NUL ends the text; it is counted from the start of its own line.
    with pytest.raises(kelvane.TextError, match=r"line 2\b.*at offset 3;"):
        list(s.iter_split([b"First\n", b"Sec\0ond\n", b"gone\n"]))


@pytest.mark.parametrize("argument,value", [("rules", "strict"), ("paragraphs", "empty")])
def test_unknown_rules_and_paragraphs(argument, value):
    with pytest.raises(ValueError, match=f"unknown {argument}"):
        kelvane.Segmenter(**{argument: value})
    # Names in any letter case, as kelvane-seg takes them.
    assert getattr(kelvane.Segmenter(**{argument: CHOICES[-1][argument].upper()}),
                   argument) == CHOICES[-1][argument]


# Segmenter() finds the shipped list from the module's own folder: the
# build folder's copy, or an install's under its prefix, as Debian's
# lib/python3/dist-packages/kelvane/ and share/kelvane/abbrev.ini lay it out.
@pytest.mark.parametrize("layout,listed", [
    ("lib/python3/dist-packages", 2),  # the install's own list
    ("elsewhere/lib", 0),              # no list under the prefix: none
])
def test_an_installed_module_finds_the_shipped_list_under_its_prefix(tmp_path, layout, listed):
    import shutil
    package = tmp_path / "prefix" / layout / "kelvane"
    shutil.copytree(os.path.dirname(kelvane.__file__), package,
                    ignore=shutil.ignore_patterns("__pycache__"))
    (tmp_path / "prefix/share/kelvane").mkdir(parents=True)
    (tmp_path / "prefix/share/kelvane/abbrev.ini").write_bytes(b"Xyz.\nMr.\n")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(package.parent)
    code = "import kelvane; s = kelvane.Segmenter(); print(kelvane.__file__, s.abbrev_count)"
    r = subprocess.run([sys.executable, "-c", code], env=env, cwd=tmp_path, capture_output=True,
                       check=True, text=True)
    assert r.stdout.split() == [str(package / "__init__.py"), str(listed)]
