#!/usr/bin/env bash
# Tests scripts/kelvane-slurm.sh on a one-node Slurm started here (munged,
# slurmctld and slurmd as root, configured for this machine in a temporary
# folder, no cgroups): job arrays per file and into one file, whose results
# must be byte for byte those of kelvane-seg on one machine. Where Slurm
# cannot start (a sandbox may forbid it), it says why from the daemons' logs
# and runs the array's tasks by hand instead, with the variables Slurm sets.
# Everything started is stopped again, within a bounded time.
# KELVANE_SLURM_BY_HAND=1 skips Slurm and runs the tasks by hand.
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

# Runs the job array (tasks 0..3) over the arguments, by Slurm or by hand.
run_array() {
  if [ "$slurm" = yes ]; then
    timeout 300 sbatch --wait --quiet --array=0-3 --output="$tmp/jobs/%A_%a.out" "$array" "$@" ||
      fail "the job array failed"
  else
    for id in 0 1 2 3; do
      SLURM_ARRAY_TASK_ID=$id SLURM_ARRAY_TASK_COUNT=4 "$array" "$@" || fail "task $id failed"
    done
  fi
}
join_parts() {
  if [ "$slurm" = yes ]; then
    timeout 120 sbatch --wait --quiet --output="$tmp/jobs/join.out" "$array" --join "$1" ||
      fail "the join job failed"
  else
    "$array" --join "$1" || fail "the join failed"
  fi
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

echo "== 60 generated files"
mkdir "$tmp/one" "$tmp/array"
/usr/bin/python3 scripts/make-prose.py "$tmp/one" 60
cp "$tmp"/one/*.txt "$tmp/array/"

echo "== Per file, every 4th file a task, relative paths"
(cd "$tmp/one" && kelvane-seg -lp -a "$abbrev" text-*.txt)
(cd "$tmp/array" && run_array -lp -a "$abbrev" text-*.txt)
for f in "$tmp"/one/*.seg; do cmp "$f" "$tmp/array/${f##*/}" || fail "${f##*/} differs"; done
[ "$(ls "$tmp"/array/*.seg | wc -l)" -eq "$(ls "$tmp"/one/*.seg | wc -l)" ] || fail "results missing"
echo "the same $(ls "$tmp"/one/*.seg | wc -l) results as kelvane-seg"

echo "== Into one file: consecutive files a task, the parts joined in order"
kelvane-seg -t -a "$abbrev" -o "$tmp/one.seg" "$tmp"/one/text-*.txt
run_array -t -a "$abbrev" -o "$tmp/array.seg" "$tmp"/one/text-*.txt
join_parts "$tmp/array.seg"
cmp "$tmp/one.seg" "$tmp/array.seg" || fail "the joined result differs"
ls "$tmp"/array.seg.part-* >/dev/null 2>&1 && fail "parts left behind"
echo "the same bytes as kelvane-seg -o"

echo "== More tasks than files; -l with -o refused"
kelvane-seg -o "$tmp/one.seg" "$tmp"/one/text-00[0-2].txt
run_array -o "$tmp/few.seg" "$tmp"/one/text-00[0-2].txt
join_parts "$tmp/few.seg"
cmp "$tmp/one.seg" "$tmp/few.seg" || fail "three files over four tasks differ"
status=0
SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_COUNT=4 "$array" -l -o "$tmp/x.seg" "$tmp/one/text-000.txt" \
  2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "-l with -o gave status $status"
echo "as kelvane-seg; refused"

stop_all
if [ "$slurm" = yes ]; then
  echo "Slurm test passed (on Slurm)."
else
  echo "Slurm test passed (tasks run by hand; Slurm could not start: $reason)."
fi
