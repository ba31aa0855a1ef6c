#!/usr/bin/env bash
# Runs the segment fuzzer for SECONDS (default 60), seeded with the sample
# texts and fuzz/seeds/ (each seed: the list's length, two bytes of choices,
# the list, the text; see fuzz/segment_fuzzer.cc), with a dictionary of what
# the rules care about (fuzz/segment.dict); then the fuzzer of the plan and
# part readers for as long, seeded with plans and parts kelvane-seg wrote
# (fuzz/plan_seeds/), with the words of their format (fuzz/plan.dict).
# Crashes are written to build/fuzz/, not into the checkout.
# Build it first: cmake --preset fuzz && cmake --build --preset fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
corpus=build/fuzz/corpus
mkdir -p "$corpus"
cp -n samples/*.txt fuzz/seeds/* "$corpus"/ 2>/dev/null || true
build/fuzz/fuzz/segment_fuzzer -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/ -dict=fuzz/segment.dict "$corpus" 2>&1 | tail -n 15
plans=build/fuzz/plan-corpus
mkdir -p "$plans"
cp -n fuzz/plan_seeds/* "$plans"/ 2>/dev/null || true
build/fuzz/fuzz/plan_fuzzer -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/ -dict=fuzz/plan.dict "$plans" 2>&1 | tail -n 15
