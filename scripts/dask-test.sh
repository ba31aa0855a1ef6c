#!/usr/bin/env bash
# Runs scripts/kelvane-dask on a real Dask cluster on this machine (a
# scheduler and two workers, on 127.0.0.1 only): the table of cases in
# scripts/cluster-cases.sh, each compared with kelvane-seg's bytes, exit
# status, messages and leftovers; a scheduler that cannot be reached, a
# kelvane-seg that dies on a worker, SIGTERM; then 300 generated files and
# one 200 MB file, with the times of both tools. The cluster is always
# stopped, within a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build window test python cluster
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target kelvane-seg >/dev/null

repo=$PWD
# The workers find the built kelvane-seg first on their PATH.
export PATH="$repo/build/default/cli:$PATH"
dask=$repo/scripts/kelvane-dask
abbrev=$repo/data/abbrev.ini
tmp=$(mktemp -d)
pids=()
stop_cluster() {
  # Each process leads its own group (setsid), so its children go with it.
  local pid
  for pid in "${pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    local alive=0
    for pid in "${pids[@]}"; do kill -0 -- "-$pid" 2>/dev/null && alive=1; done
    [ "$alive" -eq 0 ] && break
    sleep 0.2
  done
  for pid in "${pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  pids=()
}
trap 'stop_cluster; rm -rf "$tmp"' EXIT

fail() {
  echo "Dask test FAILED: $*" >&2
  for log in "$tmp"/*.log; do
    echo "--- $log" >&2
    tail -n 20 "$log" >&2
  done
  exit 1
}

echo "== A Dask scheduler and two workers on 127.0.0.1"
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
address=tcp://127.0.0.1:$port
threads=$((($(nproc) + 1) / 2))
setsid dask scheduler --host 127.0.0.1 --port "$port" --no-dashboard >"$tmp/scheduler.log" 2>&1 &
pids+=($!)
# The workers' kelvane-seg: the build named in $tmp/seg, but killed on the
# first pieces while $tmp/crash exists, and slow to start while $tmp/slow
# does.
mkdir "$tmp/bin"
cat >"$tmp/bin/kelvane-seg" <<EOF
#!/bin/sh
[ -e "$tmp/slow" ] && sleep 3
case "\$*" in *--pieces=0:*) [ -e "$tmp/crash" ] && kill -KILL \$\$ ;; esac
exec "\$(cat "$tmp/seg")" "\$@"
EOF
echo "$repo/build/default/cli/kelvane-seg" >"$tmp/seg"
chmod +x "$tmp/bin/kelvane-seg"
for w in 1 2; do
  PATH="$tmp/bin:$PATH" setsid dask worker "$address" --host 127.0.0.1 --nworkers 1 \
    --nthreads "$threads" --no-dashboard --local-directory "$tmp/worker$w" >"$tmp/worker$w.log" 2>&1 &
  pids+=($!)
done
timeout 120 /usr/bin/python3 -c '
import sys, distributed
for _ in range(60):
    try:
        with distributed.Client(sys.argv[1], timeout=2) as c:
            c.wait_for_workers(2, timeout=60)
            print(len(c.scheduler_info()["workers"]), "workers,", sys.argv[2], "threads each")
            break
    except OSError:
        pass
else:
    sys.exit("no scheduler")
' "$address" "$threads" || fail "the cluster did not start"

seconds() { date +%s.%N; }
elapsed() { /usr/bin/python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$@"; }
# Runs a command (up to 10 minutes), its time in seconds into the variable named first.
timed() {
  local var=$1 start
  shift
  start=$(seconds)
  timeout 600 "$@" || fail "${*:1:6} ... (status $?)"
  printf -v "$var" '%s' "$(elapsed "$start" "$(seconds)")"
}

echo "== The cases, in blocks of 4 KiB"
tool() { timeout 120 "$dask" --scheduler "$address" --block-size 4096 "$@"; }
source scripts/cluster-cases.sh
run_cases "$tmp/case"
# kelvane-slurm writes no result to standard output.
run_case 'standard output is a source|prose a.txt; gbk c.txt|-lp -o - a.txt c.txt >>c.txt' "$tmp/case"
echo "  ok: standard output is a source"

echo "== The cases again, every step run by the sanitize build's kelvane-seg"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)" --target kelvane-seg >/dev/null
echo "$repo/build/sanitize/cli/kelvane-seg" >"$tmp/seg"
PATH="$repo/build/sanitize/cli:$PATH" run_cases "$tmp/sanitized"
echo "$repo/build/default/cli/kelvane-seg" >"$tmp/seg"

echo "== Failures"
mkdir "$tmp/f" && cd "$tmp/f"
prose a.txt
prose b.txt
start=$(seconds)
status=0
"$dask" --scheduler tcp://127.0.0.1:1 --timeout 2 -o all.seg a.txt 2>"$tmp/err" || status=$?
took=$(elapsed "$start" "$(seconds)")
[ "$status" -eq 1 ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] && [ ! -e all.seg ] ||
  fail "no scheduler: status $status, $(cat "$tmp/err")"
/usr/bin/python3 -c "import sys; sys.exit(float(sys.argv[1]) > 6)" "$took" || fail "no scheduler: $took s"
echo "no scheduler: one line in $took s, status 1: $(cat "$tmp/err")"

# --help and --version, with no scheduler, anywhere before the files.
"$dask" --help | grep -q '^usage: kelvane-dask ' || fail "--help: $("$dask" --help 2>&1)"
for args in --version "-p -V"; do
  [ "$("$dask" $args)" = "kelvane-dask $(kelvane-seg --version | cut -d' ' -f2)" ] ||
    fail "$args: $("$dask" $args 2>&1)"
done
echo "--help and --version answer as kelvane-seg's do"

# The tool's options after kelvane-seg's, as GNU tools take them, and one
# of kelvane-seg's whose value is spelt like one of the tool's.
kelvane-seg -lp -o "$tmp/one.seg" a.txt b.txt
"$dask" -lp --scheduler "$address" -o all.seg --block-size 4096 a.txt b.txt 2>"$tmp/err" ||
  fail "the tool's options last: $(cat "$tmp/err")"
cmp -s "$tmp/one.seg" all.seg || fail "the tool's options last: other bytes"
"$dask" --scheduler "$address" -lpo --timeout a.txt 2>"$tmp/err" ||
  fail "a result named --timeout: $(cat "$tmp/err")"
kelvane-seg -lp a.txt -o - | cmp -s - ./--timeout || fail "a result named --timeout: other bytes"
rm all.seg ./--timeout
echo "the tool's options after kelvane-seg's, and a result named --timeout: the same bytes"

# The tool's options shortened as getopt_long takes them, and kelvane-seg's
# too, whose values it says which take (--options-info): "--out" is one
# of kelvane-seg's, whose value is spelt like one of the tool's.
"$dask" --sched "$address" --line --paragraph-n -o all.seg --block 4096 a.txt b.txt 2>"$tmp/err" ||
  fail "shortened options: $(cat "$tmp/err")"
cmp -s "$tmp/one.seg" all.seg || fail "shortened options: other bytes"
"$dask" --sched="$address" -lp --output --retries a.txt 2>"$tmp/err" ||
  fail "a result named --retries: $(cat "$tmp/err")"
cmp -s - ./--retries < <(kelvane-seg -lp a.txt -o -) || fail "a result named --retries: other bytes"
rm all.seg ./--retries
status=0
"$dask" --t 2 --scheduler "$address" a.txt 2>"$tmp/err" || status=$?
[ "$status" -eq 2 ] && grep -q '^kelvane-dask: option "--t" is ambiguous; possibilities: "--tags" "--timeout"$' "$tmp/err" ||
  fail "an ambiguous start: status $status, $(cat "$tmp/err")"
[ ! -e a.seg ] || fail "an ambiguous start: a result was written"
echo "both programs' options shortened, an ambiguous start refused with status 2"

# A kelvane-seg that is killed on the worker, every time it is tried: the run
# fails, naming the file, and writes no result.
echo old >all.seg
status=0
touch "$tmp/crash"
"$dask" --scheduler "$address" --retries 1 -o all.seg a.txt b.txt 2>"$tmp/err" || status=$?
rm "$tmp/crash"
[ "$status" -eq 1 ] && grep -q '"a.txt". The process given it did not finish' "$tmp/err" &&
  [ "$(cat all.seg)" = old ] || fail "a killed kelvane-seg: status $status, $(cat "$tmp/err")"
echo "a kelvane-seg killed on its worker: named, no result, status 1"

# SIGTERM while the workers are busy: no temporary file, no parts left.
before=$(ls -A)
touch "$tmp/slow"
"$dask" --scheduler "$address" -lpt -o all.seg a.txt b.txt 2>/dev/null &
pid=$!
sleep 2
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
sleep 3 # what the workers still had in hand
rm "$tmp/slow"
[ "$status" -eq 143 ] && [ "$(ls -A)" = "$before" ] && [ "$(cat all.seg)" = old ] ||
  fail "SIGTERM: status $status, left: $(ls -A)"
echo "SIGTERM: status 143, nothing left behind"

# A worker that dies while it has pieces in hand: the others do them again.
PATH="$tmp/bin:$PATH" setsid dask worker "$address" --host 127.0.0.1 --nworkers 1 --nthreads 4 \
  --no-dashboard --local-directory "$tmp/worker3" >"$tmp/worker3.log" 2>&1 &
third=$!
disown "$third" # its end is no news
pids+=("$third")
timeout 60 /usr/bin/python3 -c '
import sys, distributed
with distributed.Client(sys.argv[1], timeout=10) as c:
    c.wait_for_workers(3, timeout=50)
' "$address" || fail "the third worker did not start"
mkdir many
for i in $(seq -w 40); do prose "many/t$i.txt" 5000; done
kelvane-seg -p -o "$tmp/one.seg" many/t*.txt
touch "$tmp/slow"
"$dask" --scheduler "$address" -p -o all.seg many/t*.txt 2>"$tmp/err" &
pid=$!
sleep 2
kill -KILL -- "-$third"
status=0
wait "$pid" || status=$?
rm "$tmp/slow"
# The next runs find two workers, not one the scheduler has yet to miss.
timeout 60 /usr/bin/python3 -c '
import sys, time, distributed
with distributed.Client(sys.argv[1], timeout=10) as c:
    while len(c.scheduler_info()["workers"]) != 2:
        time.sleep(0.2)
' "$address" || fail "the scheduler still counts the killed worker"
[ "$status" -eq 0 ] && cmp -s "$tmp/one.seg" all.seg ||
  fail "a worker that died: status $status, $(cat "$tmp/err")"
echo "a worker killed with pieces in hand: they were done again, the same bytes"
cd "$repo"
rm -rf "$tmp/f"

echo "== 300 generated files"
mkdir "$tmp/one" "$tmp/dask"
/usr/bin/python3 scripts/make-prose.py "$tmp/one" 300
cp "$tmp/one"/*.txt "$tmp/dask/"
du -sh "$tmp/one" | cut -f1
same_results() {
  local f
  for f in "$1"/*.seg; do cmp "$f" "$2/${f##*/}" || fail "$2/${f##*/} differs from one machine's"; done
  [ "$(ls "$1"/*.seg | wc -l)" -eq "$(ls "$2"/*.seg | wc -l)" ] || fail "not as many results in $2"
}
# text-042.txt holds a NUL: both say so and give status 1.
cd "$tmp/one"
t_one=$(seconds)
kelvane-seg -p -j "$(nproc)" text-*.txt 2>/dev/null && fail "the NUL was not reported"
t_one=$(elapsed "$t_one" "$(seconds)")
cd "$tmp/dask"
t_dask=$(seconds)
"$dask" --scheduler "$address" -p text-*.txt 2>/dev/null && fail "the NUL was not reported"
t_dask=$(elapsed "$t_dask" "$(seconds)")
cd "$repo"
same_results "$tmp/one" "$tmp/dask"
echo "per file, -p: kelvane-dask $t_dask s, kelvane-seg -j $(nproc) $t_one s: the same 300 results"
files=("$tmp"/one/text-*.txt)
for opts in -lpt ""; do
  t_one=$(seconds)
  kelvane-seg $opts -o "$tmp/one.seg" "${files[@]}" 2>/dev/null && fail "the NUL was not reported"
  t_one=$(elapsed "$t_one" "$(seconds)")
  t_dask=$(seconds)
  "$dask" --scheduler "$address" $opts -o "$tmp/dask.seg" "${files[@]}" 2>"$tmp/err" &&
    fail "the NUL was not reported"
  t_dask=$(elapsed "$t_dask" "$(seconds)")
  cmp "$tmp/one.seg" "$tmp/dask.seg" || fail "-o with '$opts' differs: $(cat "$tmp/err")"
  echo "one file, ${opts:-no option}: kelvane-dask $t_dask s, kelvane-seg $t_one s: the same bytes"
done

echo "== One 200 MB file"
rm -rf "$tmp/one" "$tmp/dask"
/usr/bin/python3 scripts/make-prose.py --big "$tmp/big.txt" 200
du -h "$tmp/big.txt" | cut -f1
timed t_one kelvane-seg -lpt -o "$tmp/one.seg" "$tmp/big.txt"
timed t_dask "$dask" --scheduler "$address" -lpt -o "$tmp/dask.seg" "$tmp/big.txt"
cmp "$tmp/one.seg" "$tmp/dask.seg" || fail "-o -lpt on the big file differs"
echo "one file, -lpt, in 64 MiB blocks: kelvane-dask $t_dask s, kelvane-seg $t_one s: the same bytes"

echo "== Stopping the cluster"
stop_cluster
echo "Dask test passed."
