#!/usr/bin/env bash
# Builds the benchmark (preset bench) and prints every speed and memory
# figure beside its goal, in one run of a few minutes:
#   scripts/bench.sh [GBK_CORPUS [UTF8_CORPUS]] [-- BENCH_OPTIONS]
# GBK_CORPUS is about 50 MB, one paragraph a line, in GBK; its UTF-8 form is
# made with iconv unless given. Without one, /tmp/english-gbk.txt is used,
# prepared from ../shared/corpus when that is there and the file is not;
# failing both, synthetic prose. BENCH_OPTIONS: --seg PATH measures another
# kelvane-seg (e.g. ../other-checkout/build/default/cli/kelvane-seg), --runs N,
# --kernels (only the figures of each scan kernel), --offsets (only those of
# the source offsets and records).
#
# Instructions per byte come from `perf stat` where the machine has the
# counter (apt-get install linux-perf), else from valgrind's callgrind
# (apt-get install valgrind); with neither that figure reads "unavailable".
# Neither is needed to build or test Kelvane. The page's figures (15) need
# the page built (scripts/web-test.sh) and Debian's chromium; the module's
# (16) a corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build window bench python

corpus=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do corpus+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift

shared=../shared/corpus
if [ ${#corpus[@]} -eq 0 ]; then
  if [ ! -s /tmp/english-gbk.txt ] && [ -f "$shared/english-prose.txt.xz" ]; then
    echo "Preparing /tmp/english-gbk.txt from $shared ..." >&2
    work=$(mktemp -d /tmp/kelvane-corpus-XXXXXX)
    trap 'rm -rf "$work"' EXIT
    xz -dc "$shared/english-prose.txt.xz" > "$work/english.txt"
    python3 "$shared/make_gbk.py" "$work/english.txt" "$work/english-fw.txt"
    iconv -f UTF-8 -t GBK "$work/english-fw.txt" > "$work/english-gbk.txt"
    mv "$work/english-gbk.txt" /tmp/english-gbk.txt  # whole or not at all, for others reading it
    rm -rf "$work"
    trap - EXIT
  fi
  [ -s /tmp/english-gbk.txt ] && corpus=(/tmp/english-gbk.txt)
fi

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target kelvane_bench kelvane_python >/dev/null
build/bench/bench/kelvane_bench "$@" "${corpus[@]}"

# 15. The page, in headless Chromium, where it is built (preset web, as
# scripts/web-test.sh builds it) and web/node_modules is there.
case " $* " in *" --kernels "* | *" --offsets "*) exit 0 ;; esac
echo
echo "15. the page (headless Chromium), a 300 MB GBK text, against kelvane-seg -j 1"
if [ ${#corpus[@]} -gt 0 ] && [ -f build/web/web/page/index.html ] && [ -d web/node_modules/puppeteer-core ] &&
  command -v node >/dev/null && command -v chromium >/dev/null; then
  KELVANE_SEG=$PWD/build/bench/cli/kelvane-seg KELVANE_WEB_PAGE=$PWD/build/web/web/page \
    node web/bench/page_bench.mjs "${corpus[0]}"
else
  echo "  n/a (needs a GBK corpus, the page built by scripts/web-test.sh, node and chromium)"
fi

# 16. The Python module on the corpus's UTF-8 form.
echo
echo "16. the Python module, split(str) and spans(str) on the UTF-8 form"
if [ ${#corpus[@]} -gt 0 ]; then
  utf8=${corpus[1]:-}
  if [ -z "$utf8" ]; then
    utf8=$(mktemp /tmp/kelvane-utf8-XXXXXX)
    trap 'rm -f "$utf8"' EXIT
    iconv -f GBK -t UTF-8 "${corpus[0]}" > "$utf8"
  fi
  PYTHONPATH=$PWD/build/bench/python /usr/bin/python3 bench/module_bench.py "$utf8" data/abbrev.ini
else
  echo "  n/a (needs a corpus)"
fi
