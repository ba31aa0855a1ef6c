#!/usr/bin/env bash
# A Slurm job array that segments a corpus with kelvane-seg, sharded over the
# array's tasks; every task runs the kelvane-seg on its node's PATH, in the
# folder sbatch was run in (a file system all nodes share).
#
#   sbatch --array=0-3 kelvane-slurm.sh [-l] [-p] [-t] [-a FILE] [-e NAME] FILE...
#     Per file: task k of N segments files k, k+N, k+2N, ...; every result
#     goes beside its source, numbered per file, as `kelvane-seg FILE...`.
#   sbatch --array=0-3 kelvane-slurm.sh [-t] [-a FILE] [-e NAME] -o OUT FILE...
#   sbatch --dependency=afterok:JOB kelvane-slurm.sh --join OUT
#     One file: task k writes the results of the k-th run of consecutive files
#     into OUT.part-K-of-N; the join writes them in order into OUT, the bytes
#     of `kelvane-seg -o OUT FILE...`. The numbers of -l and -p would start
#     again in every part, so they are refused here (kelvane-dask -o
#     renumbers; per-file results are numbered per file anyway).
#
# Outside Slurm, set SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT (and
# SLURM_ARRAY_TASK_MIN, SLURM_ARRAY_TASK_STEP when not 0 and 1) to run a task.
#SBATCH --job-name=kelvane-seg
#SBATCH --cpus-per-task=1
set -euo pipefail

usage() {
  echo "usage: sbatch --array=0-N kelvane-slurm.sh [-l] [-p] [-t] [-a FILE] [-e NAME] [-o OUT] FILE..." >&2
  echo "       sbatch --dependency=afterok:JOB kelvane-slurm.sh --join OUT" >&2
  exit 2
}

if [ "${1:-}" = "--join" ]; then
  [ $# -eq 2 ] || usage
  out=$2
  parts=("$out".part-*-of-*)
  [ -e "${parts[0]}" ] || { echo "kelvane-slurm: no parts of $out" >&2; exit 1; }
  count=${parts[0]##*-of-}
  [ "${#parts[@]}" -eq "$((10#$count))" ] || {
    echo "kelvane-slurm: ${#parts[@]} of $((10#$count)) parts of $out" >&2
    exit 1
  }
  # The names are zero-padded, so the glob lists them in order.
  cat "${parts[@]}" >"$out.joining"
  mv "$out.joining" "$out"
  rm -f "${parts[@]}"
  exit 0
fi

opts=()
out=
numbers=
while [ $# -gt 0 ]; do
  if [[ $1 =~ ^-[lpt]+$ ]]; then
    opts+=("$1")
    [[ $1 == *[lp]* ]] && numbers=yes
  else
    case $1 in
      -a | -e)
        [ $# -ge 2 ] || usage
        opts+=("$1" "$2")
        shift
        ;;
      -o)
        [ $# -ge 2 ] || usage
        out=$2
        shift
        ;;
      --) shift && break ;;
      -?*) usage ;;
      *) break ;;
    esac
  fi
  shift
done
[ $# -gt 0 ] || usage
files=("$@")

: "${SLURM_ARRAY_TASK_ID:?not an array task: submit with sbatch --array}"
count=${SLURM_ARRAY_TASK_COUNT:?}
task=$(((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0}) / ${SLURM_ARRAY_TASK_STEP:-1}))

if [ -z "$out" ]; then
  mine=()
  for ((i = task; i < ${#files[@]}; i += count)); do mine+=("${files[i]}"); done
  [ ${#mine[@]} -eq 0 ] && exit 0
  exec kelvane-seg "${opts[@]}" -j "${SLURM_CPUS_PER_TASK:-1}" -- "${mine[@]}"
fi

if [ -n "$numbers" ]; then
  echo "kelvane-slurm: with -o, -l and -p would number every part from 1; use kelvane-dask -o" >&2
  exit 2
fi
# Consecutive files, so that the parts joined in order keep argument order.
first=$((task * ${#files[@]} / count))
end=$(((task + 1) * ${#files[@]} / count))
part=$(printf '%s.part-%04d-of-%04d' "$out" "$task" "$count")
if [ "$end" -eq "$first" ]; then
  : >"$part" # more tasks than files; kelvane-seg without files would read standard input
  exit 0
fi
exec kelvane-seg "${opts[@]}" -o "$part" -- "${files[@]:first:end-first}"
