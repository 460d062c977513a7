#!/usr/bin/env bash
# adptool encode --fast on a batch of short real recordings, on one
# processor (taskset) and on all, interleaved: how far a batch of a game's
# effects and voices scales. The batch: sound-theme-freedesktop's sounds,
# supertux-data's sounds and speech (Ogg Vorbis and WAV, as they come) and
# CLIPS clips of 1 to 6 s cut from supertux-data's music (bench/cut_sounds).
# In FOLDER, by default /dev/shm where there is one: in memory, where each
# output's sync before its rename costs nothing, so that the figure is the
# processors' work; on a disk those syncs bound a batch of short files.
# Usage: bench/batch_scaling.sh [runs] [clips] [folder]   (default 5 runs, 700 clips; medians)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
clips=${2:-700}
bash bench/build.sh sound-theme-freedesktop supertux-data
bin=$PWD/build/bench
folder=${3:-$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d -p "$folder")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/batch/clips"
"$bin/bench/cut_sounds" "$work/batch/clips" "$clips" /usr/share/games/supertux2/music/*/*.ogg
# Folders as they come: some names there differ only in their extension.
cp -r /usr/share/sounds/freedesktop/stereo /usr/share/games/supertux2/sounds /usr/share/games/supertux2/speech \
  "$work/batch/"
find "$work/batch/sounds" -name '*.ogg' -exec sh -c 'mkdir -p "$0/ogg" && mv "$@" "$0/ogg/"' "$work/batch/sounds" {} +
sync  # the batch on the disk first: its writing back would slow the outputs' syncing
files=$(find "$work/batch" -type f | wc -l)
source bench/measuring.sh
one="" all=""
for ((r = 0; r < runs; r++)); do
  rm -rf "$work/out"
  one+="$(measure taskset -c 0 "$bin/adptool/adptool" encode --fast -q "$work/batch" -o "$work/out" | cut -d' ' -f1) "
  rm -rf "$work/out"
  all+="$(measure "$bin/adptool/adptool" encode --fast -q "$work/batch" -o "$work/out" | cut -d' ' -f1) "
done
t_one=$(median_of "$one")
t_all=$(median_of "$all")
echo "$files short real files at --fast in $folder: one processor $t_one s, all $(nproc) $t_all s (medians of $runs)"
awk -v o="$t_one" -v a="$t_all" 'BEGIN {
  printf "%-72s %s\n", sprintf("all processors vs one: %.1fx faster (target at least 8x)", o / a), (o / a >= 8) ? "met" : "MISSED" }'
