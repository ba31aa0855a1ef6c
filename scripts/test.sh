#!/usr/bin/env bash
# Builds Kelvane and runs every test: the normal build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, kelvane-seg's tests (its
# -j runs among them) under ThreadSanitizer, the fuzzers for a while
# (FUZZ_SECONDS each, default 60) and the formatting check.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build window test python

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

# Without SSE2 the scan has its scalar kernel only; that build must pass too.
cmake --preset scalar >/dev/null
cmake --build --preset scalar -j "$jobs"
ctest --preset scalar -j "$jobs"

# The benchmark is not run here (it takes minutes), but it must keep building.
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
scripts/fuzz.sh "${FUZZ_SECONDS:-60}"

scripts/format.sh --check
echo "All tests passed."
