"""Segmenter.pipe(): one list of sentences a document, as split() gives
each, in the documents' order, whatever the threads; the iterable read only
a few documents ahead; a failing document raises in its turn and the rest
still come."""
import itertools
import random

import pytest

import kelvane
from conftest import ABBREV

# Short and long documents (long ones are handed to other threads), str and
# bytes-like, empty, GBK full-width, UTF-8 with a mark, CR line ends.
SHORT = b"Dr. Watson came in. He sat down!  Then: \"Why?\" he asked.\r\n\r\nNew paragraph."
LONG = SHORT * 400
GBK = b"\xa3\xc5\xa3\xee\xa3\xe4\xa1\xa3 Fin. " * 2000
UTF8 = ("\ufeffCaf\u00e9 au lait. \uff21\uff22\uff23\u3002 Fin. " * 1500).encode()


def documents(seed, count):
    rng = random.Random(seed)
    kinds = [SHORT, LONG, GBK, UTF8, b"", b"No end", LONG[: rng.randrange(len(LONG))]]
    docs = []
    for n in range(count):
        doc = rng.choice(kinds) + b" Number %d." % n
        docs.append(rng.choice([bytes, bytearray, memoryview])(doc))
    return docs


def as_str(docs):
    return [bytes(d).decode("utf-8", "replace") for d in docs]


# (name, encoding, the documents)
CASES = [
    ("bytes gbk", "gbk", documents(1, 300)),
    ("bytes utf-8", "utf-8", [d for d in documents(2, 300) if bytes(d)[:2] != GBK[:2]]),
    ("bytes auto", "auto", documents(3, 300)),
    ("str", "gbk", as_str(documents(4, 300))),
    ("str and bytes", "auto", [d if n % 2 else as_str([d])[0]
                               for n, d in enumerate(documents(5, 300))]),
    ("none", "gbk", []),
    ("one empty", "gbk", [b""]),
    ("only long", "utf-8", [LONG + b"%d." % n for n in range(50)]),
]


@pytest.mark.parametrize("threads", [None, 1, 2, 7])
@pytest.mark.parametrize("name,encoding,docs", CASES, ids=[c[0] for c in CASES])
def test_pipe_gives_what_split_gives_in_order(name, encoding, docs, threads):
    s = kelvane.Segmenter(ABBREV, encoding=encoding)
    expected = [s.split(d) for d in docs]
    assert list(s.pipe(docs, threads=threads)) == expected
    # Any iterable, read once.
    assert list(s.pipe(iter(docs), threads=threads)) == expected
    assert list(s.pipe((d for d in docs), threads=threads)) == expected


@pytest.mark.parametrize("rules", ["parts", "extended"])
@pytest.mark.parametrize("paragraphs", ["line", "blank"])
def test_pipe_follows_the_segmenters_rules_and_paragraphs(rules, paragraphs):
    s = kelvane.Segmenter(ABBREV, rules=rules, paragraphs=paragraphs)
    wrapped = b"A line that runs\non to the next. And (so. on) here.\n\nNew one. Yes\n"
    docs = [wrapped, wrapped * 300, SHORT, LONG]
    assert list(s.pipe(docs, threads=2)) == [s.split(d) for d in docs]


@pytest.mark.parametrize("output_encoding", ["same", "utf-8"])
def test_pipe_takes_the_output_encoding(output_encoding):
    s = kelvane.Segmenter()
    docs = [SHORT, GBK, LONG]
    assert list(s.pipe(docs, output_encoding=output_encoding, threads=3)) == \
        [s.split(d, output_encoding=output_encoding) for d in docs]


@pytest.mark.parametrize("threads", [1, 2, 4])
def test_pipe_reads_only_a_few_documents_ahead(threads):
    taken = []

    def endless():
        for n in itertools.count():
            taken.append(n)
            yield LONG if n % 3 else SHORT
            if n > 100_000:
                raise AssertionError("read the whole stream")

    s = kelvane.Segmenter()
    pipe = s.pipe(endless(), threads=threads)
    for k in range(1, 40):
        next(pipe)
        # At most two documents a thread and two more are out of the
        # iterable beyond the ones returned.
        assert len(taken) <= k + 2 * threads + 2, (k, len(taken))


def test_a_failing_document_raises_in_its_turn_and_the_rest_follow():
    s = kelvane.Segmenter(encoding="auto")
    docs = [SHORT, LONG, b"Before. The\0 NUL.", b"\xff\xfeH\x00i\x00", 12, LONG, "Last one. Yes."]
    pipe = s.pipe(docs, threads=3)
    assert next(pipe) == s.split(SHORT)
    assert next(pipe) == s.split(LONG)
    with pytest.raises(kelvane.TextError, match="document 3: the text ends at its first NUL"):
        next(pipe)
    with pytest.raises(kelvane.TextError) as caught:
        next(pipe)
    with pytest.raises(kelvane.TextError) as by_split:
        s.split(docs[3])
    assert str(caught.value) == str(by_split.value)
    with pytest.raises(TypeError, match="str or bytes"):
        next(pipe)
    assert next(pipe) == s.split(LONG)
    assert next(pipe) == ["Last one.", "Yes."]
    with pytest.raises(StopIteration):
        next(pipe)


def test_a_failing_iterable_raises_in_its_turn_and_ends_the_pipe():
    class Broken(Exception):
        pass

    def docs():
        yield SHORT
        yield LONG
        raise Broken("the source broke")

    pipe = kelvane.Segmenter().pipe(docs(), threads=2)
    assert next(pipe) == kelvane.Segmenter().split(SHORT)
    assert next(pipe) == kelvane.Segmenter().split(LONG)
    with pytest.raises(Broken):
        next(pipe)
    with pytest.raises(StopIteration):
        next(pipe)


@pytest.mark.parametrize("threads,error", [(0, ValueError), (-3, ValueError), (1.5, TypeError),
                                           ("2", TypeError), (True, TypeError)])
def test_bad_thread_counts(threads, error):
    with pytest.raises(error):
        kelvane.Segmenter().pipe([SHORT], threads=threads)


def test_a_pipe_left_unfinished_is_dropped_cleanly():
    s = kelvane.Segmenter()
    for threads in (1, 2, 8):
        pipe = s.pipe([LONG] * 100, threads=threads)
        assert next(pipe) == s.split(LONG)
        del pipe  # workers still at work on the documents read ahead
    # The segmenter outlives nothing it needs: the pipe keeps it alive.
    pipe = kelvane.Segmenter(["Dr."]).pipe([LONG] * 5, threads=2)
    assert len(list(pipe)) == 5
