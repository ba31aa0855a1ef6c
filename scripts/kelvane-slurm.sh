#!/usr/bin/env bash
# Segments FILEs with kelvane-seg as a Slurm job array, with the bytes,
# messages and exit status of `kelvane-seg OPTIONS FILE...` on one machine.
#
#   kelvane-slurm [--array=INDEXES] [--sbatch=OPTION]... [--block-size=BYTES]
#                 [--wait] [kelvane-seg's options] FILE...
#
# Run it where sbatch runs, in a folder that every node shares. Every rule
# is kelvane-seg's: it asks kelvane-seg for a plan of the run (which refuses
# what a run refuses, with its messages, and decides -e auto), keeps the
# plan in a hidden folder here, and submits an array whose tasks do the
# plan's pieces, an equal share each, with the kelvane-seg on their node's
# PATH, and a join job that runs after all of them (afterany). Per file the
# tasks write the results beside the sources; with -o they write parts and
# the join has kelvane-seg write OUT from them, numbered as one run numbers
# it, whole or not at all. The join reports every task that did not finish
# (kelvane-seg names its files; no result is written without them), passes
# on the tasks' messages in task order, removes the folder and exits with
# kelvane-seg's status. Its messages go to kelvane-slurm-JOB.out here; with
# --wait, this waits for the join, prints them and exits with its status.
#
# INDEXES is sbatch's (0-3, 1,3,5, 0-99:10, 0-999%50; default one task a
# piece, at most one a CPU of the cluster and 1000); the tasks take the
# pieces in the order of their IDs.
set -uo pipefail

seg=kelvane-seg
usage() {
  echo "usage: kelvane-slurm [--array=INDEXES] [--sbatch=OPTION]... [--block-size=BYTES] [--wait] [kelvane-seg's options] FILE..." >&2
  exit 2
}
say() { echo "kelvane-slurm: $*" >&2; }

# The task IDs of INDEXES, one a line, in increasing order.
array_ids() {
  local item first last step i
  local -a items
  IFS=, read -ra items <<<"${1%%\%*}"
  for item in "${items[@]}"; do
    step=1
    if [[ $item == *:* ]]; then
      step=${item#*:}
      item=${item%%:*}
    fi
    first=${item%%-*}
    last=${item#*-}
    [[ $first =~ ^[0-9]+$ && $last =~ ^[0-9]+$ && $step =~ ^[1-9][0-9]*$ ]] || return 1
    for ((i = 10#$first; i <= 10#$last; i += 10#$step)); do echo "$i"; done
  done | sort -n -u
}

# What kelvane-seg --plan-info tells of the plan in $1 (cli/plan.h) into
# the associative array `info`, a word each: kelvane-seg checks the plan,
# its format too. Fails with kelvane-seg's message and status in $?.
declare -A info
read_plan_info() {
  local text line status
  text=$("$seg" --plan-info="$1") || return
  while IFS= read -r line; do
    [ "${line%% *}" = bytes ] || info[${line%% *}]=${line#* }
  done <<<"$text"
  [ "${info[format]:-}" = 8 ] || {
    say "kelvane-seg's plan is of format ${info[format]:-unknown}; this reads format 8"
    return 1
  }
}

if [ "${1:-}" = --task ]; then
  # An array task: its share of the pieces, in the order of the task IDs.
  work=$2
  id=${SLURM_ARRAY_TASK_ID:?not an array task}
  mapfile -t ids <"$work/ids"
  mapfile -d '' args <"$work/args"
  rank=-1
  for i in "${!ids[@]}"; do [ "${ids[i]}" = "$id" ] && rank=$i && break; done
  [ "$rank" -ge 0 ] || { say "task $id is not one of the array's (${ids[0]} to ${ids[-1]})"; exit 1; }
  pieces=$(<"$work/pieces")
  first=$((rank * pieces / ${#ids[@]}))
  end=$(((rank + 1) * pieces / ${#ids[@]}))
  status=0
  if [ "$end" -gt "$first" ]; then
    "$seg" --run-plan="$work/plan" --pieces="$first:$end" --part="$work/parts/part-$first" \
      "${args[@]}" 2>"$work/status/$id.err" || status=$?
    [ "$status" -gt 128 ] && say "task $id: kelvane-seg was ended by signal $((status - 128))" 2>>"$work/status/$id.err"
  fi
  # Written whole: a status that is there is the task's last word.
  echo "$status" >"$work/status/$id.new" && mv "$work/status/$id.new" "$work/status/$id"
  exit "$status"
fi

if [ "${1:-}" = --join ]; then
  work=$2
  mapfile -t ids <"$work/ids"
  mapfile -d '' args <"$work/args"
  status=0
  for id in "${ids[@]}"; do
    [ -f "$work/status/$id.err" ] && cat "$work/status/$id.err" >&2
    if [ ! -f "$work/status/$id" ]; then
      say "task $id did not finish"
      status=1
    fi
  done
  "$seg" --run-plan="$work/plan" --join="$work/parts" "${args[@]}"
  joined=$?
  rm -rf "$work"
  [ "$joined" -ne 0 ] && status=$joined
  exit "$status"
fi

help() {
  cat <<'EOF'
usage: kelvane-slurm [--array=INDEXES] [--sbatch=OPTION]... [--block-size=BYTES] [--wait] [kelvane-seg's options] FILE...
Segments FILEs with kelvane-seg as a Slurm job array, with the bytes,
messages and exit status of one kelvane-seg run on one machine. Run it
where sbatch runs (an salloc shell too), in a folder every node shares.

      --array=INDEXES       sbatch's array of task IDs (one task a piece, up to
                         a CPU of the cluster and 1000)
      --sbatch=OPTION    an option for sbatch, for the tasks and the join
      --block-size=BYTES into one result, files are shared out in blocks of
                         about BYTES (64 MiB)
      --wait             wait for the join, print its messages, exit with
                         its status
  -h, --help             show this help and exit
  -V, --version          show the version and exit

These come first. All other arguments go to kelvane-seg unchanged, which
takes and checks them as in one run (kelvane-seg --help): shortened long
options (--line), -v (what the plan and the tasks read each text as),
--format and --output-dir (results below a folder, per file). The threads
-v names are one process's, so the steps leave that line out.
EOF
  exit 0
}

indexes=
wait=no
block=$((64 << 20))
sbatch_opts=()
while [ $# -gt 0 ]; do
  case $1 in
    --array=*) indexes=${1#*=} ;;
    --sbatch=*) sbatch_opts+=("${1#*=}") ;;
    --block-size=*) block=${1#*=} ;;
    --wait) wait=yes ;;
    -h | --help) help ;;
    -V | --version)
      version=$("$seg" --version 2>/dev/null)
      echo "kelvane-slurm ${version##* }"
      exit 0
      ;;
    --array | --sbatch | --block-size)
      [ $# -ge 2 ] || usage
      set -- "$1=$2" "${@:3}"
      continue
      ;;
    *) break ;;
  esac
  shift
done
[[ $block =~ ^[1-9][0-9]*$ ]] || usage
self=$(realpath "$0")
command -v sbatch >/dev/null || {
  say "no sbatch here: run it where Slurm's client commands are (apt-get install slurm-client)"
  exit 1
}

work=$(mktemp -d "$PWD/.kelvane-slurm.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
mkdir "$work/parts" "$work/status"
"$seg" --block-size="$block" --plan "$@" >"$work/plan"
status=$?
if [ "$(head -c 13 "$work/plan" | tr '\0' ' ')" != "kelvane-plan " ]; then
  cat "$work/plan" # misuse, --help, a list that cannot be read
  exit "$status"
fi
read_plan_info "$work/plan" || exit
[ "${info[to-standard-output]}" = yes ] && {
  say "the result cannot go to standard output here; name a file"
  exit 2
}
[ "${info[from-standard-input]}" = yes ] && {
  say "standard input cannot be shared out; name files"
  exit 2
}
pieces=${info[pieces]}
echo "$pieces" >"$work/pieces"
printf '%s\0' "$@" >"$work/args"

if [ "$pieces" -eq 0 ]; then
  # Nothing to share out: the join, here and now, says what one run says.
  : >"$work/ids"
  trap - EXIT
  exec "$self" --join "$work"
fi
if [ -z "$indexes" ]; then
  # A task a piece, but no more than the cluster's CPUs: more would only
  # wait for a scheduling pass to start.
  cpus=$(sinfo -h -o %C 2>/dev/null | head -n 1)
  cpus=${cpus##*/}
  [[ $cpus =~ ^[1-9][0-9]*$ ]] || cpus=64
  tasks=$((pieces < cpus ? pieces : cpus))
  indexes=0-$(((tasks < 1000 ? tasks : 1000) - 1))
fi
array_ids "$indexes" >"$work/ids" && [ -s "$work/ids" ] || { say "'$indexes' is not an array of task IDs"; exit 2; }

job=$(sbatch --parsable --job-name=kelvane-seg --array="$indexes" --output=/dev/null \
  "${sbatch_opts[@]}" "$self" --task "$work") || { say "sbatch refused the array"; exit 1; }
job=${job%%;*}
if [ "$wait" = yes ]; then
  log=$work.log
else
  log=$PWD/kelvane-slurm-%j.out
fi
sbatch_join=(sbatch --parsable --job-name=kelvane-join --dependency="afterany:$job"
  --output="$log" "${sbatch_opts[@]}")
if [ "$wait" = no ]; then
  join=$("${sbatch_join[@]}" "$self" --join "$work") || {
    scancel "$job"
    say "sbatch refused the join"
    exit 1
  }
  trap - EXIT # the join removes the folder
  say "array job $job ($(wc -l <"$work/ids") tasks), join job ${join%%;*}: messages in kelvane-slurm-${join%%;*}.out"
  exit 0
fi
# A stop signal while waiting stops the run: the array and the join are
# cancelled (the join by its name, whose ID sbatch --wait keeps to itself)
# and the folder goes.
name=kelvane-join.${work##*.}
waiter=
stop_waiting() {
  scancel "$job" 2>/dev/null
  scancel --name="$name" 2>/dev/null
  [ -n "$waiter" ] && kill "$waiter" 2>/dev/null
  rm -rf "$work" "$log"
  trap - "$1"
  kill -s "$1" $$
}
trap 'stop_waiting INT' INT
trap 'stop_waiting TERM' TERM
trap 'stop_waiting HUP' HUP
trap - EXIT
"${sbatch_join[@]}" --job-name="$name" --wait "$self" --join "$work" >/dev/null &
waiter=$!
wait "$waiter"
status=$?
[ -f "$log" ] && cat "$log" >&2
rm -f "$log"
rm -rf "$work" # gone already unless the join never ran
exit "$status"
