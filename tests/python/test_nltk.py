"""kelvane.nltk.SentenceTokenizer: spans that give each sentence as typed
on random texts of full-width forms, curly quotes, whitespace runs and a
mark; and the tokenizer used through NLTK's own interfaces (Debian's
python3-nltk) where NLTK is installed."""
import pickle
import random
import unicodedata

import pytest

import kelvane
from conftest import ABBREV
from kelvane.nltk import SentenceTokenizer

# This test's own view of the plain form of a character: NFKC, and the
# quotes and the ideographic full stop written plainly.
PLAIN = {"\u3002": ".", "\u201c": '"', "\u201d": '"', "\u2018": "'", "\u2019": "'"}


def plain(text):
    return "".join(PLAIN.get(c, unicodedata.normalize("NFKC", c)) for c in text if not c.isspace())


def full_width(text):
    return "".join(chr(ord(c) + 0xFEE0) if "!" <= c <= "~" else c for c in text)


PIECES = ["Dr.", "Watson", "came", "in", "Mr.", "Holmes", "9.30", "sat", "e.g.", "etc.", "down",
          "\u201cWhy?\u201d", "\u2018so\u2019", "caf\u00e9", "(aside)", "ends.", "ends!", "ends?",
          "\u3002", "\uff01", "\uff1f", "\uff0c", "...", "\U0001f600", "\u00a0x", "\u2028y"]
SPACES = [" ", "  ", "\t", " \t ", "\u3000", "\n", "\r\n", "\n\n", " \n  \n"]


def random_text(seed):
    rng = random.Random(seed)
    words = []
    for _ in range(rng.randrange(1, 80)):
        word = rng.choice(PIECES)
        if rng.random() < 0.2:
            word = full_width(word)
        words.append(word)
        words.append(rng.choice(SPACES) if rng.random() < 0.4 else " ")
    text = "".join(words)
    if seed % 7 == 0:
        text = rng.choice(SPACES) + text
    if seed % 5 == 0:
        text = "\ufeff" + text  # a mark opens the text only
    return text


@pytest.mark.parametrize("options", [{}, {"rules": "extended"}, {"paragraphs": "blank"}],
                         ids=["parts", "extended", "blank"])
@pytest.mark.parametrize("seed", range(40))
def test_spans_give_each_sentence_as_typed(seed, options):
    text = random_text(seed)
    tok = SentenceTokenizer(abbrevs=ABBREV, **options)
    sentences = tok.tokenize(text)
    spans = list(tok.span_tokenize(text))
    assert len(spans) == len(sentences)
    end = 0
    for (start, stop), sentence in zip(spans, sentences):
        assert end <= start <= stop <= len(text)
        typed = text[start:stop]
        # A sentence of whitespace alone has an empty span.
        assert (start == stop) == (sentence.strip() == "")
        assert typed == typed.strip() and not typed.startswith("\ufeff")
        assert plain(typed) == plain(sentence), (typed, sentence)
        end = stop
    # Nothing but whitespace (and the mark) is left between the sentences.
    rest = list(text)
    for start, stop in spans:
        rest[start:stop] = [" "] * (stop - start)
    assert "".join(rest).replace("\ufeff", " ").strip() == ""
    assert tok.sentences_from_text(text) == [text[s:e] for s, e in spans]
    assert tok.segmenter.spans(text) == spans


def test_the_issue_example():
    tok = SentenceTokenizer()
    text = "Two  spaces. Here"
    assert tok.tokenize(text) == ["Two spaces.", "Here"]
    assert list(tok.span_tokenize(text)) == [(0, 12), (13, 17)]
    assert tok.sentences_from_text(text) == ["Two  spaces.", "Here"]
    assert kelvane.Segmenter().spans(text) == [(0, 12), (13, 17)]
    # Bytes: byte ranges, from the same map.
    assert kelvane.Segmenter().spans(b"Two  spaces. Here") == [(0, 12), (13, 17)]
    with pytest.raises(TypeError):
        kelvane.Segmenter().spans(12)


def test_a_paragraph_of_whitespace_has_an_empty_span():
    s = kelvane.Segmenter()
    text = "A.\n\u3000\nB."
    assert s.split(text) == ["A.", "\u3000", "B."]
    assert s.spans(text) == [(0, 2), (5, 5), (5, 7)]


def test_a_segmenter_or_its_options():
    s = kelvane.Segmenter(["Dr."])
    assert SentenceTokenizer(s).segmenter is s
    assert SentenceTokenizer(abbrevs=["Dr."]).tokenize("Dr. Who. Yes.") == ["Dr. Who.", "Yes."]
    with pytest.raises(TypeError):
        SentenceTokenizer(s, abbrevs=["Mr."])
    with pytest.raises(TypeError):
        SentenceTokenizer().tokenize(b"bytes. No.")
    copy = pickle.loads(pickle.dumps(SentenceTokenizer(abbrevs=["Dr."], threads=2)))
    assert copy.tokenize("Dr. Who. Yes.") == ["Dr. Who.", "Yes."] and copy.threads == 2


def test_lists_of_texts_as_one_by_one():
    tok = SentenceTokenizer(abbrevs=ABBREV, threads=3)
    texts = [random_text(seed) * (1 + seed % 3) * 50 for seed in range(30)]
    assert tok.tokenize_sents(texts) == [tok.tokenize(t) for t in texts]
    assert list(tok.span_tokenize_sents(texts)) == [list(tok.span_tokenize(t)) for t in texts]


nltk = pytest.importorskip("nltk")


def test_it_is_an_nltk_tokenizer():
    from nltk.tokenize.api import TokenizerI
    tok = SentenceTokenizer(abbrevs=ABBREV)
    assert isinstance(tok, TokenizerI)
    texts = [random_text(seed) for seed in range(10)]
    # TokenizerI's own helpers over the methods.
    assert TokenizerI.tokenize_sents(tok, texts) == tok.tokenize_sents(texts)
    assert list(TokenizerI.span_tokenize_sents(tok, texts)) == list(tok.span_tokenize_sents(texts))


# Plain texts on which NLTK's untrained Punkt and Kelvane cut alike.
PLAIN_TEXTS = [
    "One sentence here. Another one! And a third? Yes.",
    "It rained all day.  Then it stopped.\nThe end.",
    "No end at all",
]


@pytest.mark.parametrize("text", PLAIN_TEXTS)
def test_spans_as_punkt_gives_them(text):
    from nltk.tokenize.punkt import PunktSentenceTokenizer
    punkt = PunktSentenceTokenizer()
    tok = SentenceTokenizer()
    assert list(tok.span_tokenize(text)) == list(punkt.span_tokenize(text))
    assert tok.sentences_from_text(text) == punkt.sentences_from_text(text)


def test_a_corpus_reader_reads_sentences_with_it(tmp_path):
    from nltk.corpus.reader.plaintext import PlaintextCorpusReader
    from nltk.tokenize import WordPunctTokenizer
    texts = {"a.txt": "Dr. Watson came in.  He sat down!\n\nA new paragraph\uff0c full-width\uff1f Yes.\n",
             "b.txt": "\u201cWhy?\u201d he asked. Mr. Holmes smiled.\n"}
    for name, text in texts.items():
        (tmp_path / name).write_text(text, encoding="utf-8")
    tok = SentenceTokenizer(abbrevs=ABBREV)
    reader = PlaintextCorpusReader(str(tmp_path), r".*\.txt", sent_tokenizer=tok, encoding="utf-8")
    words = WordPunctTokenizer()
    for name, text in texts.items():
        expected = [words.tokenize(s) for para in text.split("\n\n") for s in tok.tokenize(para)]
        assert [list(s) for s in reader.sents(name)] == expected
    assert "Dr. Watson came in." in tok.tokenize(texts["a.txt"])
