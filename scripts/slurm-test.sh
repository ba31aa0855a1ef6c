#!/usr/bin/env bash
# Tests scripts/kelvane-slurm.sh on a one-node Slurm started here (munged,
# slurmctld and slurmd as root, configured for this machine in a temporary
# folder, no cgroups): the table of cases in scripts/cluster-cases.sh, each
# compared with kelvane-seg's bytes, exit status, messages and leftovers;
# arrays with gaps and with task IDs beyond 10,000; a task that dies; the
# join without --wait; then 300 generated files, with the times of both
# tools. Where Slurm cannot start (a sandbox may forbid it), it says why
# from the daemons' logs and runs the jobs by hand instead, through an
# sbatch that runs them at once with the variables Slurm sets. Everything
# started is stopped again, within a bounded time.
# KELVANE_SLURM_BY_HAND=1 skips Slurm and runs the jobs by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build window test python cluster
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target kelvane-seg >/dev/null

repo=$PWD
export PATH="$repo/build/default/cli:$PATH"
array=$repo/scripts/kelvane-slurm.sh
abbrev=$repo/data/abbrev.ini
tmp=$(mktemp -d)
chmod 755 "$tmp" # munged wants every folder above its socket open to all
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  [ -f "$tmp/munge/pid" ] && kill -TERM "$(cat "$tmp/munge/pid")" 2>/dev/null
  for _ in $(seq 50); do
    local alive=0
    for pid in "${pids[@]}"; do kill -0 -- "-$pid" 2>/dev/null && alive=1; done
    [ "$alive" -eq 0 ] && break
    sleep 0.2
  done
  for pid in "${pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  [ -f "$tmp/munge/pid" ] && kill -KILL "$(cat "$tmp/munge/pid")" 2>/dev/null
  pids=()
  rm -f "$tmp/munge/pid"
}
trap 'stop_all; rm -rf "$tmp"' EXIT
fail() {
  echo "Slurm test FAILED: $*" >&2
  for log in "$tmp"/slurm/*.log "$tmp"/jobs/*; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts munged, slurmctld and slurmd; on failure prints why and returns 1.
start_slurm() {
  local host
  host=$(hostname)
  mkdir -p "$tmp/munge" "$tmp/run" "$tmp/slurm/state" "$tmp/slurm/spool" "$tmp/jobs"
  chmod 700 "$tmp/munge"
  chmod 755 "$tmp/run"
  head -c 1024 /dev/urandom >"$tmp/munge/munge.key"
  chmod 400 "$tmp/munge/munge.key"
  if ! munged --key-file "$tmp/munge/munge.key" --socket "$tmp/run/munge.socket" \
    --pid-file "$tmp/munge/pid" --log-file "$tmp/munge/munged.log" \
    --seed-file "$tmp/munge/seed" 2>"$tmp/munge/start.err"; then
    reason="munged did not start: $(cat "$tmp/munge/start.err")"
    return 1
  fi
  cat >"$tmp/slurm/slurm.conf" <<EOF
ClusterName=kelvane
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$tmp/run/munge.socket
CredType=cred/munge
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
StateSaveLocation=$tmp/slurm/state
SlurmdSpoolDir=$tmp/slurm/spool
SlurmctldPidFile=$tmp/slurm/slurmctld.pid
SlurmdPidFile=$tmp/slurm/slurmd.pid
SlurmctldLogFile=$tmp/slurm/slurmctld.log
SlurmdLogFile=$tmp/slurm/slurmd.log
# No cgroups: processes are tracked through /proc, tasks are not confined.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
ReturnToService=2
MaxArraySize=10010
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=kelvane Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF=$tmp/slurm/slurm.conf
  setsid slurmctld -D -f "$SLURM_CONF" >"$tmp/slurm/slurmctld.out" 2>&1 &
  pids+=($!)
  setsid slurmd -D -f "$SLURM_CONF" >"$tmp/slurm/slurmd.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 60); do
    [ "$(sinfo -h -o %T 2>/dev/null)" = idle ] && return 0
    sleep 0.5
  done
  reason="the node did not become idle in 30 s: $(sinfo -h -o '%T %E' 2>&1 | head -n 1);"
  reason+=" $(grep -h -i -E 'error|fatal' "$tmp"/slurm/*.out "$tmp"/slurm/*.log 2>/dev/null |
    grep -v -i -E 'pmix|state file|state save|MailProg' | tail -n 3 | tr '\n' ' ')"
  return 1
}

slurm=yes
reason=
if [ "${KELVANE_SLURM_BY_HAND:-}" = 1 ]; then
  slurm=no
  reason="KELVANE_SLURM_BY_HAND=1 was set"
  echo "== $reason: the array's tasks run by hand"
elif start_slurm; then
  echo "== A one-node Slurm: $(sinfo -h -o '%P %D node(s) %c CPUs %T')"
else
  slurm=no
  stop_all
  echo "== Slurm could not start here, so the array's tasks run by hand: $reason"
fi

if [ "$slurm" = no ]; then
  # An sbatch that runs the job at once: an array's tasks one after another.
  mkdir "$tmp/by-hand"
  cat >"$tmp/by-hand/sbatch" <<'EOF'
#!/usr/bin/env bash
indexes= output=/dev/null wait=no
while [[ $1 == --* ]]; do
  case $1 in
    --array=*) indexes=${1#*=} ;;
    --output=*) output=${1#*=} ;;
    --wait) wait=yes ;;
  esac
  shift
done
job=$((RANDOM + 1))
if [ -n "$indexes" ]; then
  IFS=, read -ra items <<<"$indexes"
  for item in "${items[@]}"; do
    step=1
    [[ $item == *:* ]] && step=${item#*:} && item=${item%%:*}
    for ((id = ${item%%-*}; id <= ${item#*-}; id += step)); do
      SLURM_JOB_ID=$job SLURM_ARRAY_TASK_ID=$id "$@" >/dev/null 2>&1
    done
  done
else
  SLURM_JOB_ID=$job "$@" >"${output//%j/$job}" 2>&1
  status=$?
fi
echo "$job"
# A job's status is sbatch's only when it waits for the job.
[ "$wait" = yes ] && exit "${status:-0}"
exit 0
EOF
  chmod +x "$tmp/by-hand/sbatch"
  # A scancel that notes what it was asked to cancel.
  printf '#!/bin/sh\necho "$*" >>"%s/scancel.log"\n' "$tmp" >"$tmp/by-hand/scancel"
  chmod +x "$tmp/by-hand/scancel"
  export PATH="$tmp/by-hand:$PATH"
fi

# The tasks' kelvane-seg: the built one, but killed on the first pieces
# while $tmp/crash exists.
mkdir "$tmp/bin"
cat >"$tmp/bin/kelvane-seg" <<EOF
#!/bin/sh
case "\$*" in *--pieces=0:*) [ -e "$tmp/crash" ] && kill -KILL \$\$ ;; esac
case "\$*" in *--join=*) [ -e "$tmp/slow-join" ] && sleep 3 ;; esac
exec "$repo/build/default/cli/kelvane-seg" "\$@"
EOF
chmod +x "$tmp/bin/kelvane-seg"
export PATH="$tmp/bin:$PATH"

echo "== The cases, in blocks of 4 KiB"
tool() { timeout 300 "$array" --wait --block-size=4096 "$@"; }
source scripts/cluster-cases.sh
run_cases "$tmp/case"

echo "== Arrays with gaps and beyond 10,000 tasks"
for indexes in 1,3,5 9998-10001 0-9:4; do
  tool() { timeout 300 "$array" --wait --block-size=4096 --array="$indexes" "$@"; }
  for row in "${cases[@]}"; do
    case ${row%%|*} in
      "a missing source"* | "names with"*) run_case "$row" "$tmp/case" ;;
    esac
  done
  echo "  ok: --array=$indexes"
done

echo "== In an salloc shell (SLURM_JOB_ID set), --help, --version"
tool() { SLURM_JOB_ID=1 timeout 300 "$array" --wait --block-size=4096 "$@"; }
for row in "${cases[@]}"; do
  case ${row%%|*} in
    "a missing source"*) run_case "$row" "$tmp/case" ;;
  esac
done
"$array" --help | grep -q '^usage: kelvane-slurm ' || fail "--help: $("$array" --help 2>&1)"
[ "$("$array" --version)" = "kelvane-slurm $(kelvane-seg --version | cut -d' ' -f2)" ] ||
  fail "--version: $("$array" --version 2>&1)"
echo "  ok: a run in an salloc shell, --help, --version"

mkdir "$tmp/f" && cd "$tmp/f"
echo "== A task that dies: the join names its file, writes no result, leaves nothing"
prose a.txt
prose b.txt
echo old >all.seg
before=$(ls -A)
touch "$tmp/crash"
status=0
timeout 300 "$array" --wait --array=0-1 -o all.seg a.txt b.txt 2>"$tmp/err" || status=$?
rm "$tmp/crash"
[ "$status" -eq 1 ] && grep -q '"a.txt". The process given it did not finish' "$tmp/err" &&
  grep -q 'task 0: kelvane-seg was ended by signal 9' "$tmp/err" && [ "$(ls -A)" = "$before" ] ||
  fail "a task that dies: status $status, $(cat "$tmp/err"), left: $(ls -A)"
echo "status 1: $(tr '\n' ' ' <"$tmp/err")"

echo "== SIGTERM while --wait waits: the jobs are cancelled, nothing is left"
echo old >all.seg
before=$(ls -A)
rm -f "$tmp/scancel.log"
touch "$tmp/slow-join"
"$array" --wait -o all.seg a.txt b.txt 2>"$tmp/err" &
pid=$!
sleep 1.5
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
sleep 3 # by hand, the join goes on until its end
rm "$tmp/slow-join"
[ "$status" -eq 143 ] && [ "$(ls -A)" = "$before" ] && [ "$(cat all.seg)" = old ] ||
  fail "SIGTERM while waiting: status $status, left: $(ls -A), $(cat "$tmp/err")"
if [ "$slurm" = no ]; then
  grep -q '^--name=kelvane-join\.' "$tmp/scancel.log" && [ "$(wc -l <"$tmp/scancel.log")" -eq 2 ] ||
    fail "SIGTERM while waiting: scancel was asked: $(cat "$tmp/scancel.log" 2>&1)"
fi
rm all.seg
echo "status 143, the array and the join cancelled, nothing left"

echo "== Without --wait: the join's messages in kelvane-slurm-JOB.out"
"$array" -p -o all.seg a.txt missing.txt b.txt 2>"$tmp/err" || fail "submitting: $(cat "$tmp/err")"
join=$(sed -n 's/.*join job \([0-9]*\).*/\1/p' "$tmp/err")
[ -n "$join" ] || fail "no join job in: $(cat "$tmp/err")"
for _ in $(seq 150); do
  [ "$slurm" = no ] || [ -z "$(squeue -h -j "$join" 2>/dev/null)" ] && break
  sleep 0.4
done
kelvane-seg -p -o "$tmp/one.seg" a.txt missing.txt b.txt 2>"$tmp/one.err" && fail "status 0"
cmp "$tmp/one.seg" all.seg || fail "the result differs"
cmp "$tmp/one.err" "kelvane-slurm-$join.out" || fail "other messages: $(cat "kelvane-slurm-$join.out")"
[ -z "$(ls -A | grep kelvane-slurm\\. )" ] || fail "left: $(ls -A)"
rm "kelvane-slurm-$join.out"
echo "the result and kelvane-seg's messages"

cd "$repo"

echo "== 300 generated files"
mkdir "$tmp/one" "$tmp/array"
/usr/bin/python3 scripts/make-prose.py "$tmp/one" 300
cp "$tmp"/one/*.txt "$tmp/array/"
seconds() { date +%s.%N; }
elapsed() { /usr/bin/python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$@"; }
for opts in "-p" "-lpt -o all.seg"; do
  start=$(seconds)
  (cd "$tmp/one" && kelvane-seg -j "$(nproc)" $opts text-*.txt 2>/dev/null) && fail "no NUL reported"
  t_one=$(elapsed "$start" "$(seconds)")
  start=$(seconds)
  (cd "$tmp/array" && "$array" --wait $opts text-*.txt 2>/dev/null) && fail "no NUL reported"
  t_array=$(elapsed "$start" "$(seconds)")
  for f in "$tmp"/one/*.seg; do cmp "$f" "$tmp/array/${f##*/}" || fail "${f##*/} differs"; done
  [ "$(ls -A "$tmp/one" | wc -l)" -eq "$(ls -A "$tmp/array" | wc -l)" ] || fail "other files left"
  echo "$opts: kelvane-slurm $t_array s, kelvane-seg -j $(nproc) $t_one s: the same bytes"
done

stop_all
if [ "$slurm" = yes ]; then
  echo "Slurm test passed (on Slurm)."
else
  echo "Slurm test passed (jobs run by hand; Slurm could not start: $reason)."
fi
