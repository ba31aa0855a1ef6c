"""Cut English plain text into sentences with Kelvane's engine.

    import kelvane
    seg = kelvane.Segmenter("/usr/share/kelvane/abbrev.ini", encoding="auto")
    seg.split("Dr. Watson came. He sat down.")  # ['Dr. Watson came.', 'He sat down.']
    seg.split_file("corpus/a.txt")              # writes corpus/a.seg, as kelvane-seg does
    for sentence in seg.iter_split(open("big.txt", "rb")): ...

The sentences and result files are those of kelvane-seg with the same list
and encoding. A str is read as UTF-8 whatever the encoding, and gives str;
bytes are read in the encoding ("gbk", "utf-8" or "auto", as kelvane-seg's
-e) and give bytes in it. The engine runs without the GIL, and one
Segmenter may be used from several threads at once.

Errors: FileError (an OSError) for a file that cannot be read or written,
TextError (a ValueError) for a text the engine refuses or that stops at a
NUL byte; their text is kelvane-seg's message.
"""

import os

from kelvane._kelvane import FileError, TextError, __version__
from kelvane._kelvane import LineStream as _LineStream
from kelvane._kelvane import Segmenter as _Segmenter

__all__ = ["FileError", "Segmenter", "TextError", "__version__"]


class Segmenter(_Segmenter):
    """Segmenter(abbrevs=None, encoding="gbk")

    abbrevs: None for no list; a path (str, bytes or os.PathLike) of an
    abbreviation file, read once here; or an iterable of entries, str
    (taken in UTF-8) or bytes, one entry each.

    split(text) -> list of the sentences of text (str or bytes).
    result(text, line_numbers=False, paragraph_numbers=False, tags=False)
        -> bytes: what `kelvane-seg OPTIONS < text` writes, line ends and
        decorations included.
    split_file(path, output=None, line_numbers=False, paragraph_numbers=False,
        tags=False) -> the path of the result written: beside path (a.txt
        gives a.seg) or into output, whole or not at all, as kelvane-seg
        writes it.
    iter_split(lines) -> the sentences of each line in turn.

    Each also takes output_encoding="same" or "utf-8" (kelvane-seg's
    --output-encoding: bytes read as GBK give UTF-8), and result() and
    split_file() newline="crlf" or "lf" (--newline).

    A Segmenter pickles as its arguments, so it can be sent to other
    processes (a Dask worker, multiprocessing); a list given by path is read
    again there, from the same path.
    """

    def __init__(self, abbrevs=None, encoding="gbk"):
        if abbrevs is not None and not isinstance(abbrevs, (str, bytes, os.PathLike)):
            abbrevs = list(abbrevs)  # read once, and kept for pickling
        super().__init__(abbrevs, encoding)
        self._args = (abbrevs, encoding)

    def __reduce__(self):
        return (type(self), self._args)

    def iter_split(self, lines, *, output_encoding="same"):
        """Yields the sentences of every line of `lines` (an iterable of str
        or of bytes, such as an open file), in order, holding one line's
        sentences at a time. Each line is a paragraph; its line end may be
        left on. The lines of one call read in one encoding: with "auto", a
        line that reads otherwise than the lines before it raises TextError."""
        stream = _LineStream(self, output_encoding)
        for line in lines:
            yield from stream.feed(line)
