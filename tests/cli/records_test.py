"""kelvane-seg --format tsv and jsonl, read back with Python's csv and json
modules: names with a TAB, a line feed, a backslash, GBK bytes and bytes
that are no UTF-8, texts in GBK and UTF-8 with bytes that do not decode;
per file and in one file, on one thread and on several, and a file large
enough to be cut into blocks. Each record's text is the sentence of the
default layout (-p gives the same numbers), and its byte range cut from
the source and segmented alone gives that sentence again.

    python3 records_test.py KELVANE_SEG
"""

import csv
import io
import json
import os
import subprocess
import sys
import tempfile

SEG = sys.argv[1]

# Sentences with what the scan normalises: runs of blanks, full-width forms,
# curly quotes, a TAB and a backslash inside a sentence.
UTF8_TEXT = ("Two  spaces. Here\u3000now\uff01 A \u201cquote.\u201d Then\tTAB and \\ back.\n"
             "\n  Next   line?   Yes.\r\nBad \udcff byte. End.\n").encode("utf-8", "surrogateescape")
GBK_TEXT = ("Full\uff0cwidth\uff01  \u201cQuoted.\u201d Dr. Who came. "
            "\u4e2d\u6587 text.\n").encode("gbk") + b"Bad \x81 byte.  Last\\one.\n"

# One source each: its name's bytes, its text, the encoding to read it in.
CASES = [
    (b"tab\there.txt", UTF8_TEXT, "utf-8"),
    (b"line\nfeed.txt", UTF8_TEXT, "utf-8"),
    (b"back\\slash.txt", GBK_TEXT, "gbk"),
    ("\u4e2d\u6587.txt".encode("gbk"), GBK_TEXT, "gbk"),
    (b"not\xff\xfeutf8.txt", UTF8_TEXT, "utf-8"),
    (b"quote\"comma,.txt", GBK_TEXT, "gbk"),
]


def run(args, cwd, stdin=None):
    done = subprocess.run([SEG.encode()] + args, cwd=cwd, input=stdin, capture_output=True)
    assert done.returncode == 0, (args, done.returncode, done.stderr)
    return done.stdout


def unescape_tsv(field):
    """The bytes of a field: TAB, LF, CR and backslash come escaped."""
    raw = field.encode("utf-8", "surrogateescape")
    out, i = bytearray(), 0
    while i < len(raw):
        if raw[i:i + 1] == b"\\":
            out += {b"t": b"\t", b"n": b"\n", b"r": b"\r", b"\\": b"\\"}[raw[i + 1:i + 2]]
            i += 2
        else:
            out += raw[i:i + 1]
            i += 1
    return bytes(out)


def read_tsv(data):
    rows = list(csv.reader(io.TextIOWrapper(io.BytesIO(data), encoding="utf-8",
                                            errors="surrogateescape", newline=""),
                           delimiter="\t", quoting=csv.QUOTE_NONE))
    assert rows[0] == ["file", "paragraph", "sentence", "start", "end", "text"], rows[0]
    records = []
    for row in rows[1:]:
        assert len(row) == 6, row
        records.append((unescape_tsv(row[0]), int(row[1]), int(row[2]), int(row[3]),
                        int(row[4]), unescape_tsv(row[5])))
    return records


def read_jsonl(data, encoding):
    """The records with their text's bytes in the source's encoding."""
    data.decode("utf-8")  # all of it is UTF-8
    records = []
    for line in data.split(b"\n")[:-1]:
        r = json.loads(line)
        name = r["file"].encode("utf-8", "surrogateescape")
        # The flags are there only when true.
        assert r.get("file_escaped", False) == (name != r["file"].encode("utf-8", "replace")), r
        assert set(r) - {"file_escaped", "text_escaped"} == {
            "file", "paragraph", "sentence", "start", "end", "text"}, r
        text = r["text"]
        has_escape = any(0xDC80 <= ord(c) <= 0xDCFF for c in text)
        assert r.get("text_escaped", False) == has_escape, r
        records.append((name, r["paragraph"], r["sentence"], r["start"], r["end"],
                        text.encode(encoding, "surrogateescape")))
    return records


def default_layout(path, encoding, cwd):
    """(paragraph, sentence, text) of each line of -p."""
    out = run(["-p", "--newline", "lf", "-e", encoding, "-o", "-", path], cwd)
    lines = []
    for line in out.split(b"\n")[:-1]:
        para, sen, text = line.split(b"\t", 2)
        lines.append((int(para), int(sen), text.removeprefix(b"\xef\xbb\xbf")))
    return lines


def check_ranges(records, source, encoding, cwd):
    """Each range, on a line of its own, segments to its record's text."""
    with open(os.path.join(cwd, b"ranges.txt"), "wb") as f:
        for r in records:
            f.write(source[r[3]:r[4]] + b"\n")
    out = run(["--newline", "lf", "-e", encoding, "-o", "-", "ranges.txt"], cwd)
    assert out.split(b"\n")[:-1] == [r[5] for r in records], (out, records)


def check(records, sources, cwd):
    """records: those of `sources` ((name, text, encoding), in order)."""
    at = 0
    for name, text, encoding in sources:
        want = default_layout(name, encoding, cwd)
        mine = records[at:at + len(want)]
        at += len(want)
        assert [r[0] for r in mine] == [name] * len(want), (name, mine)
        assert [(r[1], r[2], r[5]) for r in mine] == want, (name, mine, want)
        check_ranges(mine, text, encoding, cwd)
    assert at == len(records), records[at:]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        cwd = tmp.encode()
        for name, text, _ in CASES:
            with open(os.path.join(cwd, name), "wb") as f:
                f.write(text)
        # A file of blocks: more than 8 MiB of lines.
        big = b"big.txt"
        with open(os.path.join(cwd, big), "wb") as f:
            f.write(UTF8_TEXT.replace(b"\xff", b"") * 80000)
        big_case = (big, open(os.path.join(cwd, big), "rb").read(), "utf-8")

        readers = {"tsv": lambda data, encoding: read_tsv(data), "jsonl": read_jsonl}
        for fmt, read in readers.items():
            for jobs in ["1", "4"]:
                for encoding in ["utf-8", "gbk"]:
                    group = [c for c in CASES if c[2] == encoding]
                    names = [c[0] for c in group]
                    # One file.
                    data = run(["--format", fmt, "-e", encoding, "-j", jobs, "-o", "-"] + names, cwd)
                    check(read(data, encoding), group, cwd)
                    # A result per file, named as the default layout's.
                    run(["--format", fmt, "-e", encoding, "-j", jobs] + names, cwd)
                    for c in group:
                        with open(os.path.join(cwd, os.path.splitext(c[0])[0] + b".seg"), "rb") as f:
                            check(read(f.read(), encoding), [c], cwd)
                    # Standard input, named "-".
                    data = run(["--format", fmt, "-e", encoding], cwd, stdin=group[0][1])
                    records = read(data, encoding)
                    assert {r[0] for r in records} == {b"-"}, records
                # Blocks, on several threads.
                data = run(["--format", fmt, "-e", "utf-8", "-j", jobs, "-o", "-", big], cwd)
                check(read(data, "utf-8"), [big_case], cwd)
        # The default layout is the same bytes with --format default.
        names = [c[0] for c in CASES if c[2] == "gbk"]
        assert run(["-p", "-o", "-"] + names, cwd) == run(["--format", "default", "-p", "-o", "-"]
                                                          + names, cwd)
    print("records_test: all passed")


main()
