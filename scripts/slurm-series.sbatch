#!/bin/sh
# A series processed as a Slurm array job: task K runs part K of the image
# range that split-series cuts into PARTS parts, each part writing its own
# output (the output name with the part's first image number).
#
#   sbatch --array=1-PARTS scripts/slurm-series.sbatch PARTS PROGRAM [OPTION...] -- I1NAM I2NAM ONAM I1FST I1LST [WORD...]
#
# for example, 10000 frames in 20 parts, at most 8 at a time:
#
#   sbatch --array=1-20%8 scripts/slurm-series.sbatch 20 bandplus -row1 10 -row2 20 -- \
#       frames.ryl dark.ryl out.ryl 1 10000
#
# PARTS is given on its own rather than taken from the array, so that a
# failed part can be run again alone: sbatch --array=7 ... 20 bandplus ...
# Every task runs in the submission directory (relative names work) and
# finds split-series through $SPLIT_SERIES, else on PATH; sbatch passes
# the submitting shell's environment on. Gather the outputs afterwards
# with rylcat (docs/cluster.md).
#
#SBATCH --job-name=band-series
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=band-series-%A_%a.log
set -eu

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "slurm-series: submit as an array job: sbatch --array=1-PARTS $0 PARTS PROGRAM ..." >&2
  exit 2
fi
if [ $# -lt 2 ]; then
  echo "slurm-series: PARTS PROGRAM [OPTION...] -- WORDS... expected" >&2
  exit 2
fi
parts=$1
shift
# split-series checks the words and prints the part's command quoted for sh.
cmd=$("${SPLIT_SERIES:-split-series}" -p "$SLURM_ARRAY_TASK_ID" "$parts" "$@") || exit 2
if [ -z "$cmd" ]; then
  echo "slurm-series: part $SLURM_ARRAY_TASK_ID of $parts holds no image"
  exit 0
fi
echo "slurm-series: part $SLURM_ARRAY_TASK_ID of $parts on $(hostname): $cmd"
eval "exec $cmd"
