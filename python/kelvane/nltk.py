"""Kelvane as an NLTK sentence tokenizer.

    from kelvane.nltk import SentenceTokenizer
    tok = SentenceTokenizer(abbrevs="/usr/share/kelvane/abbrev.ini")
    tok.tokenize("Dr. Watson came.  He sat down.")  # ['Dr. Watson came.', 'He sat down.']
    tok.span_tokenize("Dr. Watson came.  He sat down.")  # [(0, 16), (18, 30)]
    PlaintextCorpusReader(root, r".*\\.txt", sent_tokenizer=tok)

tokenize() gives the sentences as kelvane-seg writes them (full-width forms
and curly quotes made plain, whitespace runs made one); span_tokenize() the
(start, end) code-point offsets of each in the text given, from its first
to its last character that is not whitespace, and sentences_from_text()
those pieces of the text as typed. Texts are str. The class is an NLTK
TokenizerI where NLTK is installed (tokenize_sents() and
span_tokenize_sents() then come with it); NLTK is not needed otherwise.
"""

from collections.abc import Iterable, Iterator

from kelvane import Segmenter

try:
    from nltk.tokenize.api import TokenizerI as _Base
except ImportError:  # NLTK is optional
    _Base = object

__all__ = ["SentenceTokenizer"]



class SentenceTokenizer(_Base):
    """SentenceTokenizer(segmenter=None, *, threads=None, **options)

    segmenter: a kelvane.Segmenter; without one, Segmenter(**options) is
    made (abbrevs=, rules=, paragraphs=; texts are str, so the encoding
    does not matter). threads: for the lists of texts of
    tokenize_sents() and span_tokenize_sents(), as Segmenter.pipe()."""

    def __init__(self, segmenter: Segmenter | None = None, *, threads: int | None = None,
                 **options: object) -> None:
        if segmenter is None:
            segmenter = Segmenter(**options)
        elif options:
            raise TypeError("options are for a Segmenter made here, not with one given")
        self.segmenter = segmenter
        self.threads = threads

    def tokenize(self, text: str) -> list[str]:
        """The sentences of `text`, as kelvane-seg writes them."""
        return self.segmenter.split(_checked(text))

    def span_tokenize(self, text: str) -> Iterator[tuple[int, int]]:
        """(start, end) of each sentence in `text`: text[start:end] is the
        sentence as typed."""
        yield from self.segmenter.spans(_checked(text))

    def sentences_from_text(self, text: str) -> list[str]:
        """The sentences as typed: the pieces of `text` that span_tokenize()
        gives."""
        return [text[start:end] for start, end in self.span_tokenize(text)]

    def tokenize_sents(self, strings: Iterable[str]) -> list[list[str]]:
        """tokenize() of each text, on several threads."""
        return list(self.segmenter.pipe((_checked(s) for s in strings), threads=self.threads))

    def span_tokenize_sents(self, strings: Iterable[str]) -> Iterator[list[tuple[int, int]]]:
        """span_tokenize() of each text."""
        for text in strings:
            yield self.segmenter.spans(_checked(text))

    def __repr__(self) -> str:
        return f"kelvane.nltk.SentenceTokenizer({self.segmenter!r})"


def _checked(text: object) -> str:
    if not isinstance(text, str):
        raise TypeError(f"a text is str, not {type(text).__name__}")
    return text
