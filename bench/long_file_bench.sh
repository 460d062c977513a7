#!/usr/bin/env bash
# adptool encode --fast against wavsquash on one long real file: an hour of
# supertux-data's music (its tracks joined in name order, made 22050 Hz
# mono 16-bit by bench/join_sounds and ffmpeg), in the page
# cache, runs of each interleaved, medians and their ratio.
# Usage: bench/long_file_bench.sh [runs]   (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
bash bench/build.sh supertux-data ffmpeg
bin=build/bench
data=$bin/data
mkdir -p "$data"
hour=$data/music-hour-22k-mono.wav
if [ ! -f "$hour" ]; then
  mapfile -t tracks < <(find /usr/share/games/supertux2/music -name '*.ogg' | sort)
  "$bin/bench/join_sounds" "$data/music-hour-44k.wav" 3600 "${tracks[@]}" >/dev/null
  ffmpeg -loglevel error -y -i "$data/music-hour-44k.wav" -ac 1 -ar 22050 -c:a pcm_s16le "$hour"
  rm -f "$data/music-hour-44k.wav"
fi
cat "$hour" >/dev/null  # warm the page cache
source bench/measuring.sh
out=$data/long.adp
wavsquash_times="" adptool_times=""
for ((i = 0; i < runs; i++)); do
  rm -f "$out"
  read -r s _ < <(measure "$bin/wavsquash/wavsquash" "$hour" "$out")
  wavsquash_times+="$s "
  rm -f "$out"
  read -r s _ < <(measure "$bin/adptool/adptool" encode --fast -q "$hour" -o "$out")
  adptool_times+="$s "
done
w=$(median_of "$wavsquash_times") a=$(median_of "$adptool_times")
awk -v w="$w" -v a="$a" -v runs="$runs" 'BEGIN {
  printf "one hour of real music, 22050 Hz mono 16-bit, medians of %d: wavsquash %.3f s, adptool encode --fast %.3f s\n", runs, w, a
  printf "adptool against wavsquash: %.2fx (target at most 1.5x): %s\n", a / w, a / w <= 1.5 ? "met" : "MISSED" }'
