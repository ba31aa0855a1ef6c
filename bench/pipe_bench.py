"""Segmenter.pipe() against split() one document after another, for short
and long documents, and spans() against split(), with the figures beside
their goals:

    PYTHONPATH=build/default/python /usr/bin/python3 bench/pipe_bench.py [THREADS]

Goals: short documents (handled by the calling thread) no slower than the
loop; long ones faster with more threads; spans() at 0.7x split()'s speed
or better."""
import os
import sys
import time

import kelvane

SENTENCES = b"Dr. Watson came in. He sat down! Then: \"Why?\" he asked. It rained. "


def best(work, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    threads = int(sys.argv[1]) if len(sys.argv) > 1 else min(8, os.cpu_count() or 1)
    data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "abbrev.ini")
    s = kelvane.Segmenter(data)
    sets = [
        ("short (3,164 of 200 B)", [SENTENCES * 3 + b"%d." % n for n in range(3164)], 1.0),
        ("medium (2,000 of 20 KB)", [SENTENCES * 300 + b"%d." % n for n in range(2000)], 1.5),
        ("long (64 of 1 MB)", [SENTENCES * 15000 + b"%d." % n for n in range(64)], 2.0),
    ]
    print(f"pipe(threads={threads}) against [split(d) for d in docs], best of 5")
    for name, docs, goal in sets:
        assert list(s.pipe(docs, threads=threads)) == [s.split(d) for d in docs]
        serial = best(lambda: [s.split(d) for d in docs])
        piped = best(lambda: list(s.pipe(docs, threads=threads)))
        mb = sum(len(d) for d in docs) / 1e6
        print(f"  {name:24} loop {serial:6.3f} s ({mb / serial:6.0f} MB/s)  pipe {piped:6.3f} s "
              f"({mb / piped:6.0f} MB/s)  speed-up {serial / piped:4.2f}x  goal >= {goal:.1f}x")

    text = (SENTENCES.decode() + "Full\uff0dwidth\uff0c \u201cquoted\u201d\u3002  ") * 150000
    split = best(lambda: s.split(text), runs=3)
    spans = best(lambda: s.spans(text), runs=3)
    mb = len(text.encode()) / 1e6
    print(f"spans() against split() on {mb:.0f} MB: split {split:.3f} s, spans {spans:.3f} s, "
          f"{split / spans:4.2f}x  goal >= 0.7x")


if __name__ == "__main__":
    main()
