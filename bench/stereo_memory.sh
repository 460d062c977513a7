#!/usr/bin/env bash
# Peak memory of adptool encode --stereo on a long real recording (Debian's
# supertux-data music, /usr/share/games/supertux2/music/*/*.ogg, joined to
# MINUTES at 44.1 kHz stereo), at each level, against its 22050 Hz signal
# (2 channels of 16 bits); then four such files in one batch, with the
# memory budget (half the machine's memory, or ADPTOOL_MEMORY_MB) and with
# a budget of 1.5 files.
# Usage: bench/stereo_memory.sh [minutes]   (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-120}
bash bench/build.sh supertux-data
bin=$PWD/build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=$((minutes * 60))
"$bin/bench/join_sounds" "$work/long.wav" "$seconds" /usr/share/games/supertux2/music/*/*.ogg
signal_mb=$(awk -v s="$seconds" 'BEGIN { printf "%.0f", s * 22050 * 2 * 2 / 1048576 }')
source bench/measuring.sh
echo "$minutes minutes of supertux-data's music, 44.1 kHz stereo: a 22050 Hz signal of $signal_mb MB"
printf '| level | peak | of the signal | time |\n|---|---|---|---|\n'
for level in --fast "" --best; do
  read -r s k < <(measure "$bin/adptool/adptool" encode --stereo $level -q -f "$work/long.wav" -o "$work/long.adp")
  awk -v l="${level:-default}" -v k="$k" -v m="$signal_mb" -v s="$s" \
    'BEGIN { printf "| %s | %.0f MB | %.2fx | %s s |\n", l, k / 1024, k / 1024 / m, s }'
done
mkdir -p "$work/four"
for i in 1 2 3 4; do cp "$work/long.wav" "$work/four/take$i.wav"; done
rm "$work/long.wav"
budget_mb=$((signal_mb * 2 * 3 / 2))
for budget in "" "$budget_mb"; do
  read -r s k < <(ADPTOOL_MEMORY_MB=$budget measure "$bin/adptool/adptool" encode --stereo --fast -q -f "$work/four" -o "$work/out")
  awk -v b="${budget:-half of memory}" -v k="$k" -v m="$signal_mb" -v s="$s" \
    'BEGIN { printf "four at once, budget %s (MB): peak %.0f MB (%.2fx one signal), %s s\n", b, k / 1024, k / 1024 / m, s }'
done
