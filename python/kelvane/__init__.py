"""Cut English plain text into sentences with Kelvane's engine.

    import kelvane
    seg = kelvane.Segmenter("/usr/share/kelvane/abbrev.ini", encoding="auto")
    seg.split("Dr. Watson came. He sat down.")  # ['Dr. Watson came.', 'He sat down.']
    seg.split_file("corpus/a.txt")              # writes corpus/a.seg, as kelvane-seg does
    for sentence in seg.iter_split(open("big.txt", "rb")): ...
    for sentences in seg.pipe(documents, threads=8): ...

The sentences and result files are those of kelvane-seg with the same list
and encoding. A str is read as UTF-8 whatever the encoding, and gives str;
bytes are read in the encoding ("gbk", "utf-8" or "auto", as kelvane-seg's
-e) and give bytes in it. The engine runs without the GIL, and one
Segmenter may be used from several threads at once. On the main thread,
Ctrl-C stops a long call with KeyboardInterrupt.

Errors: FileError (an OSError, with errno and filename) for a file that
cannot be read or written, TextError (a ValueError) for a text the engine
refuses or that stops at a NUL byte; their text is kelvane-seg's message.
"""

import os
from collections.abc import Iterable, Iterator
from typing import overload

from kelvane import _kelvane
from kelvane._kelvane import FileError, TextError, __version__

__all__ = ["FileError", "Segmenter", "TextError", "__version__"]

# What a text may be: str, or bytes-like values read in the encoding.
Bytes = bytes | bytearray | memoryview
Text = str | Bytes
# What names a file: as open() takes it.
StrPath = str | os.PathLike[str]
BytesPath = bytes | os.PathLike[bytes]
Abbrevs = str | bytes | os.PathLike[str] | os.PathLike[bytes] | Iterable[str | bytes] | None


class Segmenter:
    """Segmenter(abbrevs=None, encoding="gbk", rules="parts", paragraphs="line")

    abbrevs: None for the shipped list (as kelvane-seg without -a; never a
    stray ./abbrev.ini); a path (str, bytes or os.PathLike) of an
    abbreviation file, read once here; or an iterable of entries, str
    (taken in UTF-8) or bytes, one entry each ([] for no list).
    encoding: how bytes are read: "gbk" (also "cp936", "windows-936",
    "gb2312"), "utf-8" ("utf8") or "auto", in any letter case.
    rules: what ends a sentence, as kelvane-seg's --rules: "parts" or
    "extended" (more ends, for text as people type it).
    paragraphs: as kelvane-seg's --paragraphs: "line" (every line that is
    not blank is a paragraph) or "blank" (the lines up to a blank line are
    one, joined by a space, as in hard-wrapped text).

    Every method also takes output_encoding="same" or "utf-8" (kelvane-seg's
    --output-encoding: bytes read as GBK give UTF-8), and result() and
    split_file() newline="crlf" or "lf" (--newline).

    A Segmenter pickles as its arguments, so it can be sent to other
    processes (a Dask worker, multiprocessing); a list given by path is read
    again there, from the same path.
    """

    __slots__ = ("_engine", "_args")

    def __init__(self, abbrevs: Abbrevs = None, encoding: str = "gbk", rules: str = "parts",
                 paragraphs: str = "line") -> None:
        if abbrevs is not None and not isinstance(abbrevs, (str, bytes, os.PathLike)):
            abbrevs = list(abbrevs)  # read once, and kept for pickling
        self._engine = _kelvane.Segmenter(abbrevs, encoding, rules, paragraphs)
        self._args = (abbrevs, encoding, rules, paragraphs)

    def __getattr__(self, name: str) -> object:
        # Only reached for a slot never set: an object made by __new__ alone.
        if name in Segmenter.__slots__:
            raise ValueError("operation on an uninitialized Segmenter: make one with Segmenter(...)")
        raise AttributeError(f"'Segmenter' object has no attribute {name!r}")

    def __reduce__(self) -> tuple[type["Segmenter"], tuple[Abbrevs, str, str, str]]:
        return (Segmenter, self._args)

    def __setstate__(self, state: object) -> None:
        raise TypeError("a Segmenter is unpickled from its arguments only")

    @property
    def encoding(self) -> str:
        """How bytes are read: "gbk", "utf-8" or "auto"."""
        return self._engine.encoding

    @property
    def rules(self) -> str:
        """What ends a sentence: "parts" or "extended"."""
        return self._engine.rules

    @property
    def paragraphs(self) -> str:
        """What a paragraph is: "line" or "blank"."""
        return self._engine.paragraphs

    @property
    def abbrev_count(self) -> int:
        """The entries of the abbreviation list."""
        return self._engine.abbrev_count

    @overload
    def split(self, text: str, *, output_encoding: str = "same") -> list[str]: ...
    @overload
    def split(self, text: Bytes, *, output_encoding: str = "same") -> list[bytes]: ...

    def split(self, text: Text, *, output_encoding: str = "same") -> list[str] | list[bytes]:
        """The sentences of `text`: a list of str for a str, of bytes for
        bytes-like values (in the encoding read, or UTF-8 with
        output_encoding="utf-8"). A large text is cut into blocks for
        every core, and the list is made while they are segmented."""
        return self._engine.split(text, output_encoding)

    def spans(self, text: Text) -> list[tuple[int, int]]:
        """(start, end) of each sentence of split(text) in `text`, from the
        scan's own map of where each sentence came from. For a str, in code
        points: text[start:end] is the sentence as typed (full-width forms,
        curly quotes and whitespace runs as they were), from its first to
        its last character that is not whitespace (str.isspace()). For
        bytes-like values, in bytes: text[start:end] is the sentence as
        typed, from its first byte above 0x20 to its last."""
        return self._engine.spans(text)

    def result(self, text: Text, line_numbers: bool = False, paragraph_numbers: bool = False,
               tags: bool = False, *, output_encoding: str = "same",
               newline: str = "crlf", format: str = "default") -> bytes:
        """What `kelvane-seg OPTIONS < text` writes, line ends and
        decorations included. format="tsv" or "jsonl" writes what
        `kelvane-seg --format` does (the file named "-"; start and end in
        bytes of the text's UTF-8 for a str), and takes none of the
        layout's options."""
        return self._engine.result(text, line_numbers, paragraph_numbers, tags, output_encoding,
                                   newline, format)

    @overload
    def split_file(self, path: BytesPath, output: BytesPath | StrPath | None = None,
                   line_numbers: bool = False, paragraph_numbers: bool = False,
                   tags: bool = False, *, output_encoding: str = "same",
                   newline: str = "crlf") -> bytes: ...
    @overload
    def split_file(self, path: StrPath, output: BytesPath | StrPath | None = None,
                   line_numbers: bool = False, paragraph_numbers: bool = False,
                   tags: bool = False, *, output_encoding: str = "same",
                   newline: str = "crlf") -> str: ...

    def split_file(self, path: StrPath | BytesPath, output: StrPath | BytesPath | None = None,
                   line_numbers: bool = False, paragraph_numbers: bool = False,
                   tags: bool = False, *, output_encoding: str = "same",
                   newline: str = "crlf") -> str | bytes:
        """Writes the result of the file `path` beside it (a.txt gives
        a.seg) or into `output`, whole or not at all, as kelvane-seg writes
        it, and returns the result's path: bytes when `path` is bytes, else
        str. A large file is cut into blocks for every core."""
        return self._engine.split_file(path, output, line_numbers, paragraph_numbers, tags,
                                       output_encoding, newline)

    @overload
    def iter_split(self, lines: Iterable[str], *,
                   output_encoding: str = "same") -> Iterator[str]: ...
    @overload
    def iter_split(self, lines: Iterable[Bytes], *,
                   output_encoding: str = "same") -> Iterator[bytes]: ...

    def iter_split(self, lines: Iterable[str] | Iterable[Bytes], *,
                   output_encoding: str = "same") -> Iterator[str] | Iterator[bytes]:
        """Yields the sentences of every line of `lines` (an iterable of str
        or of bytes, such as an open file), in order, holding one line's
        sentences at a time. Each line is a paragraph (with
        paragraphs="blank", the lines up to a blank one, held until it
        comes); its line end may be left on. The lines of one call read in
        one encoding: with "auto", a line (a paragraph) that reads otherwise
        than those before it raises TextError."""
        stream = _kelvane.LineStream(self._engine, output_encoding)
        for line in lines:
            yield from stream.feed(line)
        yield from stream.finish()

    @overload
    def pipe(self, docs: Iterable[str], *, threads: int | None = None,
             output_encoding: str = "same") -> Iterator[list[str]]: ...
    @overload
    def pipe(self, docs: Iterable[Bytes], *, threads: int | None = None,
             output_encoding: str = "same") -> Iterator[list[bytes]]: ...
    @overload
    def pipe(self, docs: Iterable[Text], *, threads: int | None = None,
             output_encoding: str = "same") -> Iterator[list[str] | list[bytes]]: ...

    def pipe(self, docs: Iterable[Text], *, threads: int | None = None,
             output_encoding: str = "same") -> Iterator[list[str] | list[bytes]]:
        """The sentences of each document of `docs`, one list a document as
        split() gives it, in the order of `docs`, segmented on `threads`
        threads at once (default: one a usable core; 1: all on the calling
        thread). A short document (under 16 KiB) is segmented by the
        calling thread, where handing it to another would cost more than it
        saves. At most a few documents a thread are read ahead of the one
        returned, so memory does not grow with the number of documents. A
        document the engine refuses raises TextError in its turn, and one
        that is no text TypeError; the documents after it can still be
        asked for."""
        return _kelvane.Pipe(self._engine, iter(docs), threads, output_encoding)

    def __repr__(self) -> str:
        try:
            abbrevs, encoding, rules, paragraphs = self._args
        except ValueError:
            return "<uninitialized kelvane.Segmenter>"
        listed = repr(abbrevs)
        if abbrevs is not None and not isinstance(abbrevs, (str, bytes, os.PathLike)):
            listed = f"<{len(abbrevs)} entr{'y' if len(abbrevs) == 1 else 'ies'}>"
        # The choices that are not the defaults.
        chosen = "".join(f", {name}={value!r}" for name, value, default in (
            ("rules", rules, "parts"), ("paragraphs", paragraphs, "line")) if value != default)
        return f"kelvane.Segmenter({listed}, encoding={encoding!r}{chosen})"
