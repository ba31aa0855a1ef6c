"""spans() of bytes and result(format=...): the scan's map of where each
sentence came from, for GBK and UTF-8 bytes and for str, checked by cutting
each range out and segmenting it alone; the records read back by Python's
csv and json modules."""
import csv
import io
import json
import random

import pytest

import kelvane

ABBREV = ["Dr.", "Mr.", "e.g."]
PIECES = ["Dr.", "Watson", "came", "in", "Mr.", "9.30", "e.g.", "ends.", "ends!", "ends?",
          "\u201cWhy?\u201d", "\u2018so\u2019", "caf\u00e9", "\uff21\uff22", "\uff0e", "\uff01",
          "\u4e2d\u6587", "(aside)", "\\", "x\ty"]
SPACES = [" ", "  ", "\t", " \t ", "\n", "\r\n", "\n\n"]


def random_text(seed):
    rng = random.Random(seed)
    words = []
    for _ in range(rng.randrange(1, 60)):
        words.append(rng.choice(PIECES))
        words.append(rng.choice(SPACES) if rng.random() < 0.3 else " ")
    return "".join(words)


# (what, the text as given, the encoding of the Segmenter, the paragraphs)
CASES = [
    ("UTF-8 bytes", lambda t: t.encode("utf-8"), "utf-8", "line"),
    ("GBK bytes", lambda t: t.encode("gbk"), "gbk", "line"),
    ("UTF-8 bytes, blank lines", lambda t: t.encode("utf-8"), "utf-8", "blank"),
    ("GBK bytes, blank lines", lambda t: t.encode("gbk"), "gbk", "blank"),
    ("UTF-8 with a mark", lambda t: b"\xef\xbb\xbf" + t.encode("utf-8"), "utf-8", "line"),
    ("str", lambda t: t, "gbk", "line"),
]


@pytest.mark.parametrize("what,make,encoding,paragraphs", CASES, ids=[c[0] for c in CASES])
def test_each_range_segmented_alone_is_its_sentence(what, make, encoding, paragraphs):
    seg = kelvane.Segmenter(ABBREV, encoding=encoding, paragraphs=paragraphs)
    for seed in range(60):
        text = make(random_text(seed))
        sentences = seg.split(text)
        spans = seg.spans(text)
        assert len(spans) == len(sentences), (text, spans, sentences)
        end = 0
        for (start, stop), sentence in zip(spans, sentences):
            assert end <= start < stop <= len(text), (text, spans)
            assert seg.split(text[start:stop]) == [sentence], (text, start, stop)
            end = stop


# (format, how to read its bytes back into (paragraph, sentence, start, end, text) rows)
def read_tsv(data):
    rows = list(csv.reader(io.StringIO(data.decode("utf-8", "surrogateescape"), newline=""),
                           delimiter="\t", quoting=csv.QUOTE_NONE))
    assert rows[0] == ["file", "paragraph", "sentence", "start", "end", "text"]
    unescape = {"\\t": "\t", "\\n": "\n", "\\r": "\r", "\\\\": "\\"}
    out = []
    for row in rows[1:]:
        text = "".join(unescape.get(p, p) for p in __import__("re").split(r"(\\.)", row[5]))
        out.append((row[0], int(row[1]), int(row[2]), int(row[3]), int(row[4]),
                    text.encode("utf-8", "surrogateescape")))
    return out


def read_jsonl(data):
    out = []
    for line in data.decode("utf-8").splitlines():
        r = json.loads(line)
        out.append((r["file"], r["paragraph"], r["sentence"], r["start"], r["end"],
                    r["text"].encode("utf-8", "surrogateescape")))
    return out


FORMATS = [("tsv", read_tsv), ("jsonl", read_jsonl)]


@pytest.mark.parametrize("fmt,read", FORMATS, ids=[f[0] for f in FORMATS])
def test_result_records_are_the_sentences(fmt, read):
    seg = kelvane.Segmenter(ABBREV, encoding="utf-8")
    text = "Two  spaces. x\ty \\ back.\n\nA \u201cquote.\u201d Bad \udcff byte.".encode(
        "utf-8", "surrogateescape")
    rows = read(seg.result(text, format=fmt))
    numbered = seg.result(text, paragraph_numbers=True, newline="lf").decode(
        "utf-8", "surrogateescape").splitlines()
    assert [(r[1], r[2], r[5]) for r in rows] == [
        (int(p), int(s), t.encode("utf-8", "surrogateescape"))
        for p, s, t in (line.split("\t", 2) for line in numbered)]
    assert {r[0] for r in rows} == {"-"}
    assert [(r[3], r[4]) for r in rows] == seg.spans(text)


def test_result_format_refuses_the_layout():
    seg = kelvane.Segmenter()
    with pytest.raises(ValueError):
        seg.result(b"A. B.", format="csv")
    with pytest.raises(ValueError):
        seg.result(b"A. B.", paragraph_numbers=True, format="tsv")
    assert seg.result(b"A. B.", format="default") == seg.result(b"A. B.")
