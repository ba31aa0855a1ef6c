"""The Python module on a large text, with its figures beside their goals:

    PYTHONPATH=build/bench/python /usr/bin/python3 bench/module_bench.py UTF8_TEXT ABBREV_INI

split(str) against split_file() on the same text (goal: at most 2x the
time), and spans(str) against split(str) (goal: 0.7x its speed or better).
The interpreter's own str.split() of the finished result is printed beside
them: making that many str objects is work no engine can share out."""
import os
import sys
import tempfile

import kelvane
from pipe_bench import best


def verdict(met):
    return "met" if met else "NOT met"


def main():
    path, abbrevs = sys.argv[1], sys.argv[2]
    s = kelvane.Segmenter(abbrevs, encoding="utf-8")
    raw = open(path, "rb").read()
    text = raw.decode("utf-8")
    mb = len(raw) / 1e6
    with tempfile.TemporaryDirectory() as folder:
        result = os.path.join(folder, "a.seg")
        to_file = best(lambda: s.split_file(path, output=result), runs=3)
    split = best(lambda: s.split(text), runs=3)
    spans = best(lambda: s.spans(text), runs=3)
    lines = s.result(text).decode("utf-8")
    floor = best(lambda: lines.split("\r\n"), runs=3)
    print(f"  {mb:.1f} MB of UTF-8, best of 3, {os.cpu_count()} cores")
    print(f"  split_file(), a new result        {to_file:7.3f} s")
    print(f"  split(str)                        {split:7.3f} s  {split / to_file:4.2f} x the time "
          f"(goal <= 2.0) {verdict(split <= 2 * to_file)}")
    print(f"  str.split() of the result alone   {floor:7.3f} s  {floor / to_file:4.2f} x "
          f"(the interpreter's part)")
    print(f"  spans(str)                        {spans:7.3f} s  {split / spans:4.2f} x split(str)'s "
          f"speed (goal >= 0.7) {verdict(split / spans >= 0.7)}")


if __name__ == "__main__":
    main()
