#!/usr/bin/env bash
# adptool.exe under Wine against the Linux build, side by side, at every
# level, all processors, on real recordings nobody here made:
# - a batch of CLIPS short WAV files of 1 to 6 s cut from supertux-data's
#   music (/usr/share/games/supertux2/music/*/*.ogg; bench/cut_sounds), as
#   a game's effects and voices are;
# - one file of MINUTES of that music joined (44.1 kHz stereo WAV;
#   bench/join_sounds).
# Wine adds its own cost to every process, file and thread, so the ratios
# are upper bounds for Windows itself. The first row is that cost alone:
# batch_floor, the work no encoder avoids (every file read, decoded,
# resampled and an output of its size written), on both. Needs build/windows
# (the Windows cross build: scripts/package_windows.sh or cmake --build
# --preset windows); batch_floor.exe is built here.
# Usage: bench/windows_bench.sh [clips] [minutes] [runs]   (default 500 clips,
# 30 minutes, 3 runs: the median of each, Linux's and Wine's taking turns,
# since a batch's thousand small writes and syncs vary from run to run)
set -euo pipefail
cd "$(dirname "$0")/.."
clips=${1:-500}
minutes=${2:-30}
runs=${3:-3}
bash bench/build.sh supertux-data wine wine64
bin=$PWD/build/bench
windows=$PWD/build/windows/adptool/adptool.exe
[ -x "$windows" ] || { echo "no $windows: build the Windows programs first" >&2; exit 1; }
cmake --build --preset windows --target batch_floor >/dev/null
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
music=(/usr/share/games/supertux2/music/*/*.ogg)
mkdir -p "$work/clips"
"$bin/bench/cut_sounds" "$work/clips" "$clips" "${music[@]}"
"$bin/bench/join_sounds" "$work/long.wav" $((minutes * 60)) "${music[@]}"
sync  # the inputs on the disk, so that no writing back runs beside the timing
wine "$windows" --version >/dev/null  # Wine's prefix made before any timing

source bench/measuring.sh
echo "$clips clips of 1 to 6 s and $minutes minutes of supertux-data's music, $(nproc) processors, medians of $runs runs"
printf '| input | level | Linux | Wine | Wine / Linux | Wine / Wine'"'"'s floor |\n|---|---|---|---|---|---|\n'
# The medians of `runs` runs of each command, taking turns: "first second".
medians() { # first command... -- second command...
  local split first=() second=() a="" b="" t
  for split in "$@"; do [ "$split" = -- ] && break; first+=("$split"); done
  second=("${@:${#first[@]}+2}")
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    read -r t _ < <(measure "${first[@]}")
    a+=" $t"
    rm -rf "$work/out"
    read -r t _ < <(measure "${second[@]}")
    b+=" $t"
  done
  echo "$(median_of "$a") $(median_of "$b")"
}
row() { # label, level, input, whether it is the clips
  local native wine
  read -r native wine < <(medians "$bin/adptool/adptool" encode $2 -q "$3" -o "$work/out" -- \
    wine "$windows" encode $2 -q "$3" -o "$work/out")
  # Against Wine's floor too, where the input is the clips it was measured on.
  awk -v l="$1" -v v="${2:-default}" -v n="$native" -v w="$wine" -v f="$wine_floor" -v clips="$4" \
    'BEGIN { verdict = w / n <= 1.5 ? "" : clips && f / n > 1.5 ? " (target 1.5x: missed; Wine'"'"'s floor alone is above it)" : " (target 1.5x: missed)"
             printf "| %s | %s | %.2f s | %.2f s | %.2fx%s | %s |\n", l, v, n, w, w / n, verdict, clips ? sprintf("%.2fx", w / f) : "" }'
}
read -r native_floor wine_floor < <(medians "$bin/bench/batch_floor" "$work/clips" "$work/out" -- \
  wine "$PWD/build/windows/bench/batch_floor.exe" "$work/clips" "$work/out")
awk -v n="$native_floor" -v w="$wine_floor" -v c="$clips" \
  'BEGIN { printf "| %d clips | the work no encoder avoids (batch_floor) | %.2f s | %.2f s | %.2fx | 1.00x |\n", c, n, w, w / n }'
for level in --fast "" --best; do
  row "$clips clips" "$level" "$work/clips" 1
  row "$minutes minutes" "$level" "$work/long.wav" ""
done
