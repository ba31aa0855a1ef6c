#!/usr/bin/env bash
# Builds Kelvane and prints its speed and memory figures. With a corpus file
# (50 MB or more, one paragraph a line, GBK or UTF-8) it measures that text;
# without one, synthetic prose.
#   scripts/bench.sh [CORPUS]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target kelvane_bench >/dev/null
exec build/default/bench/kelvane_bench "$@"
