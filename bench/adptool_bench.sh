#!/usr/bin/env bash
# adptool on a batch of 1,000 generated files of 1 to 6 seconds (speech-like
# and music-like; 44.1 kHz stereo 16-bit WAV, 48 kHz 24-bit WAV, FLAC and
# MP3, all written by libsndfile), all processors, --fast:
# - against the work no encoder can avoid (batch_floor: read, decode, mix,
#   resample and round every file, write outputs of the same size), side by
#   side in this run;
# - against a per-file loop of a general converter (sox) and wavsquash,
#   where sox is installed;
# - a run with --update over the tree it has just made, against a full run;
# - and on one hour of 44.1 kHz stereo: time and peak memory.
# Usage: bench/adptool_bench.sh [runs] [files] [no-hour]   (default 5 runs, 1000 files; medians)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
count=${2:-1000}
bash bench/build.sh
bin=$PWD/build/bench
data=$bin/data
batch=$data/batch-$count
if [ ! -d "$batch" ]; then
  mkdir -p "$batch.partial"
  kinds=("wav 44100 2 pcm16" "wav 48000 1 pcm24" "flac 44100 2 pcm16" "mp3 44100 2 mp3")
  for ((i = 0; i < count; i++)); do
    read -r extension rate channels subtype <<<"${kinds[i % 4]}"
    signal=$([ $((i / 4 % 2)) -eq 0 ] && echo speech || echo music)
    seconds=$((1 + i * 7 % 6))
    echo "$batch.partial/$((i / 100))/file$i.$extension $seconds $rate $channels $signal $subtype $i"
  done | while read -r path rest; do mkdir -p "$(dirname "$path")"; echo "$path $rest"; done |
    xargs -P "$(nproc)" -L 1 "$bin/tools/makesound"
  mv "$batch.partial" "$batch"
fi

source bench/measuring.sh
out=$data/batch-out
tool_s="" tool_k="" floor_s="" floor_k=""
for ((r = 0; r < runs; r++)); do  # side by side, alternating
  rm -rf "$out"
  read -r s k < <(measure "$bin/adptool/adptool" encode --fast -q "$batch" -o "$out")
  tool_s+="$s "; tool_k+="$k "
  rm -rf "$out"
  read -r s k < <(measure "$bin/bench/batch_floor" "$batch" "$out")
  floor_s+="$s "; floor_k+="$k "
done
t_tool=$(median_of "$tool_s"); t_floor=$(median_of "$floor_s"); k_tool=$(median_of "$tool_k")
echo "batch: $count files in $batch, $(nproc) processors"
printf '%-52s %8s s  %6s MB peak\n' "adptool encode --fast, all processors" "$t_tool" "$((k_tool / 1024))"
printf '%-52s %8s s\n' "unavoidable work alone (batch_floor)" "$t_floor"
awk -v t="$t_tool" -v f="$t_floor" 'BEGIN {
  printf "%-72s %s\n", sprintf("adptool vs its unavoidable work: %.2fx (target at most 1.3x)", t / f), (t / f <= 1.3) ? "met" : "MISSED" }'

# The modder's loop: a second run over the same tree with --update, every
# output up to date, against the full run above (default level: what a
# modder runs).
rm -rf "$out"
read -r t_full _ < <(measure "$bin/adptool/adptool" encode -q "$batch" -o "$out")
update_s=""
for ((r = 0; r < runs; r++)); do
  read -r s _ < <(measure "$bin/adptool/adptool" encode -q --update "$batch" -o "$out")
  update_s+="$s "
done
t_update=$(median_of "$update_s")
printf '%-52s %8s s  (a full run at the default level: %s s)\n' "adptool encode --update, all up to date" "$t_update" "$t_full"
awk -v u="$t_update" -v f="$t_full" 'BEGIN {
  printf "%-72s %s\n", sprintf("an up-to-date run vs a full one: %.1f%% (target under 5%%)", 100 * u / f), (u / f < 0.05) ? "met" : "MISSED" }'

if command -v sox >/dev/null; then
  loop() {
    local tmp failed=0
    tmp=$(mktemp -d)
    while read -r file; do
      sox "$file" -r 22050 -c 1 -b 16 "$tmp/in.wav" 2>/dev/null && "$bin/wavsquash/wavsquash" "$tmp/in.wav" "$tmp/out.adp" >/dev/null ||
        failed=$((failed + 1))
    done < <(find "$batch" -type f | sort)
    rm -rf "$tmp"
    echo "$failed" >"$data/loop-failed"
  }
  export -f loop
  export batch bin data
  read -r t_loop _ < <(measure bash -c loop)
  printf '%-52s %8s s  (%s files sox could not read)\n' "a loop of sox and wavsquash, file by file" "$t_loop" "$(cat "$data/loop-failed")"
  awk -v t="$t_tool" -v l="$t_loop" 'BEGIN {
    printf "%-72s %s\n", sprintf("adptool vs the loop: %.1fx faster (target at least 20x)", l / t), (l / t >= 20) ? "met" : "MISSED" }'
else
  echo "no general converter (sox) here: the loop's row is left out"
fi

[ "${3:-}" = "no-hour" ] && exit 0
hour=$data/hour-44k-stereo.wav
[ -f "$hour" ] || "$bin/tools/makesound" "$hour" 3600 44100 2 music
rm -f "$data/hour.adp"
read -r t_hour k_hour < <(measure "$bin/adptool/adptool" encode --fast --force -q "$hour" -o "$data/hour.adp")
printf '%-52s %8s s  %6s MB peak\n' "one hour of 44.1 kHz stereo" "$t_hour" "$((k_hour / 1024))"
awk -v k="$k_hour" 'BEGIN { mono = 3600 * 22050 * 2; printf "%-72s %s\n",
  sprintf("its peak memory vs the 22050 Hz mono signal: %.2fx (target at most 2x)", k * 1024 / mono), (k * 1024 / mono <= 2) ? "met" : "MISSED" }'
