#!/usr/bin/env bash
# Prints how many of the hand-checked sentence boundaries in
# bench/data/abbrev-gold/ the splitter finds, misses and invents with no
# abbreviation list and with the shipped data/abbrev.ini. Extra arguments go
# to the program: --explain lists every miss and false cut, --entries what
# each entry of the list changes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build window test python
cmake --preset default >/dev/null
cmake --build --preset default --target abbrev_eval >/dev/null
build/default/bench/abbrev_eval "$@" --list data/abbrev.ini \
  bench/data/abbrev-gold/random.txt bench/data/abbrev-gold/hard.txt \
  bench/data/abbrev-gold/modern.txt
