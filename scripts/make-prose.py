#!/usr/bin/python3
# Writes made-up GBK prose for the cluster tests: `make-prose.py DIR COUNT`
# writes COUNT files of varied sizes into DIR (some empty, some without a last
# line end, some with CR LF, blank lines, full-width punctuation and a NUL),
# `make-prose.py --big FILE MB` one file of about MB megabytes.
import random
import sys

WORDS = ("the of and to in was he that it his her with as had for at by on not be "
         "from but which or this have an they all were she there one you their so "
         "said house river morning letter garden window evening").split()
ABBREVS = ["Mr.", "Mrs.", "Dr.", "St.", "Prof.", "No.", "Jan.", "e.g.", "U.S.", "J.", "etc."]
FULL_STOP, FULL_Q = "\u3002".encode("gbk"), "\uff1f".encode("gbk")


def sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(3, 18))]
    if rng.random() < 0.3:
        words.insert(rng.randint(0, len(words)), rng.choice(ABBREVS) + " " + "Hale")
    text = (" ".join(words)).capitalize().encode("ascii")
    end = rng.choice([b".", b".", b".", b"?", b"!", b'."', FULL_STOP, FULL_Q, b""])
    return text + end


def paragraph(rng):
    return b" ".join(sentence(rng) for _ in range(rng.randint(1, 9)))


def lines(rng, size):
    out, n = [], 0
    while n < size:
        r = rng.random()
        line = b"" if r < 0.1 else b"   " if r < 0.12 else paragraph(rng)
        out.append(line)
        n += len(line) + 1
    return out


def main():
    rng = random.Random(11)
    if sys.argv[1] == "--big":
        # Distinct paragraphs for the first 4 MB, then those again in another order.
        chunk = lines(rng, 4 << 20)
        with open(sys.argv[2], "wb") as f:
            for _ in range(int(sys.argv[3]) // 4):
                rng.shuffle(chunk)
                f.write(b"\n".join(chunk) + b"\n")
        return
    folder, count = sys.argv[1], int(sys.argv[2])
    for i in range(count):
        size = 0 if i % 50 == 7 else rng.randint(1, 400 << 10)
        body = lines(rng, size) if size else []
        end = b"\r\n" if i % 5 == 1 else b"\n"
        data = end.join(body) + (end if i % 7 else b"")
        if i == 42:
            data = data[:len(data) // 2] + b"\0" + data[len(data) // 2:]
        with open(f"{folder}/text-{i:03d}.txt", "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
