#!/usr/bin/env bash
# Runs scripts/kelvane-dask on a real Dask cluster on this machine (a
# scheduler and two workers, on 127.0.0.1 only) over 200 generated files and
# one 200 MB file, per file and into one file, and checks that the results
# are byte for byte those of kelvane-seg on one machine. Prints the times of
# both. The cluster is always stopped, within a bounded time.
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
for w in 1 2; do
  setsid dask worker "$address" --host 127.0.0.1 --nworkers 1 --nthreads "$threads" \
    --no-dashboard --local-directory "$tmp/worker$w" >"$tmp/worker$w.log" 2>&1 &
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
same_results() {
  local f
  for f in "$1"/*.seg; do cmp "$f" "$2/${f##*/}" || fail "$2/${f##*/} differs from one machine's"; done
  [ "$(ls "$1"/*.seg | wc -l)" -eq "$(ls "$2"/*.seg | wc -l)" ] || fail "not as many results in $2"
}

echo "== 200 generated files"
mkdir "$tmp/one" "$tmp/dask"
/usr/bin/python3 scripts/make-prose.py "$tmp/one" 200
cp "$tmp/one"/*.txt "$tmp/dask/"
du -sh "$tmp/one" | cut -f1

# Per file, relative paths in the current folder, whose abbrev.ini is the
# list when -a is not given.
cp "$abbrev" "$tmp/one/abbrev.ini"
cp "$abbrev" "$tmp/dask/abbrev.ini"
cd "$tmp/one"
timed t_one kelvane-seg -p -j "$(nproc)" text-*.txt
cd "$tmp/dask"
timed t_dask "$dask" --scheduler "$address" -p text-*.txt
cd "$repo"
same_results "$tmp/one" "$tmp/dask"
echo "per file, -p:   kelvane-dask $t_dask s, kelvane-seg -j $(nproc) $t_one s: the same 200 results"

# Into one file, numbered on across the files; also with blocks far smaller
# than the files, so that the numbers must be carried across blocks.
files=("$tmp"/one/text-*.txt)
for opts in -lpt -p -l ""; do
  timed t_one kelvane-seg $opts -a "$abbrev" -o "$tmp/one.seg" "${files[@]}"
  timed t_dask "$dask" --scheduler "$address" $opts -a "$abbrev" -o "$tmp/dask.seg" "${files[@]}"
  cmp "$tmp/one.seg" "$tmp/dask.seg" || fail "-o with '$opts' differs"
  "$dask" --scheduler "$address" $opts -a "$abbrev" --block-size 65536 -o - "${files[@]}" |
    cmp "$tmp/one.seg" - || fail "-o - with '$opts' in 64 KB blocks differs"
  echo "one file, ${opts:-no option}: kelvane-dask $t_dask s, kelvane-seg $t_one s: the same bytes (also in 64 KB blocks)"
done

if kelvane-seg --help | grep -q -- --encoding; then
  # -e goes through to kelvane-seg; with auto, large files stay whole.
  for enc in gbk auto; do
    kelvane-seg -lpt -e "$enc" -a "$abbrev" -o "$tmp/one.seg" "${files[@]}"
    "$dask" --scheduler "$address" -lpt -e "$enc" -a "$abbrev" --block-size 65536 -o "$tmp/dask.seg" \
      "${files[@]}" || fail "-e $enc failed"
    cmp "$tmp/one.seg" "$tmp/dask.seg" || fail "-o with -e $enc differs"
  done
  echo "one file, -lpt -e gbk and -e auto: the same bytes"
fi

echo "== Errors: a missing file is reported, the others still done, status 1"
status=0
kelvane-seg -lp -o "$tmp/one.seg" "${files[@]:0:3}" "$tmp/missing.txt" "${files[@]:3:3}" 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "kelvane-seg's status $status"
status=0
"$dask" --scheduler "$address" -lp -o "$tmp/dask.seg" "${files[@]:0:3}" "$tmp/missing.txt" \
  "${files[@]:3:3}" 2>"$tmp/errors" || status=$?
[ "$status" -eq 1 ] || fail "kelvane-dask's status $status with a missing file"
grep -q missing.txt "$tmp/errors" || fail "the missing file was not reported"
cmp "$tmp/one.seg" "$tmp/dask.seg" || fail "-o with a missing file differs"
status=0
"$dask" --scheduler "$address" -a "$tmp/no-such-list" -o "$tmp/none.seg" "${files[@]:0:2}" 2>/dev/null || status=$?
[ "$status" -eq 1 ] && [ ! -e "$tmp/none.seg" ] || fail "a missing list gave status $status or a result"
echo "reported, status 1"

echo "== One 200 MB file"
rm -rf "$tmp/one" "$tmp/dask"
mkdir "$tmp/one" "$tmp/dask"
/usr/bin/python3 scripts/make-prose.py --big "$tmp/one/big.txt" 200
cp "$tmp/one/big.txt" "$tmp/dask/big.txt"
du -h "$tmp/one/big.txt" | cut -f1
timed t_one kelvane-seg -lp -a "$abbrev" -j "$(nproc)" "$tmp/one/big.txt"
timed t_dask "$dask" --scheduler "$address" -lp -a "$abbrev" "$tmp/dask/big.txt"
same_results "$tmp/one" "$tmp/dask"
echo "per file, -lp: kelvane-dask $t_dask s, kelvane-seg -j $(nproc) $t_one s: the same result"
rm -f "$tmp"/one/*.seg "$tmp"/dask/*.seg
for opts in -lpt -p; do
  timed t_one kelvane-seg $opts -a "$abbrev" -o "$tmp/one.seg" "$tmp/one/big.txt"
  timed t_dask "$dask" --scheduler "$address" $opts -a "$abbrev" -o "$tmp/dask.seg" "$tmp/one/big.txt"
  cmp "$tmp/one.seg" "$tmp/dask.seg" || fail "-o with '$opts' on the big file differs"
  echo "one file, $opts, in 64 MiB blocks: kelvane-dask $t_dask s, kelvane-seg $t_one s: the same bytes"
done

echo "== Stopping the cluster"
stop_cluster
echo "Dask test passed."
