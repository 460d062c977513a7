#!/usr/bin/env bash
# The layout guess on real sound: Debian's sound-theme-freedesktop (desktop
# effects) and supertux-data (a game's effects, speech and music; 30 s of
# each music track), each encoded by adptool as mono and as stereo at
# --fast and at the default level, whole and cut to its first 0.02, 0.05,
# 0.1 and 0.2 s. Counts the guesses that are right, wrong and undecided.
# Usage: bench/layout_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh sound-theme-freedesktop supertux-data
cmake --preset release >/dev/null
cmake --build --preset release --target adptool >/dev/null
tool=$PWD/build/release/adptool/adptool
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/in"
n=0
for file in /usr/share/sounds/freedesktop/stereo/*.oga /usr/share/games/supertux2/sounds/*.wav \
  /usr/share/games/supertux2/speech/*.ogg /usr/share/games/supertux2/music/*/*.ogg; do
  [ -f "$file" ] || continue
  n=$((n + 1))
  ln -s "$file" "$tmp/in/$n.${file##*.}"
done
for level in --fast ""; do
  name=${level:-default}
  "$tool" encode -q $level "$tmp/in" -o "$tmp/mono-$name" || true
  "$tool" encode -q --stereo $level "$tmp/in" -o "$tmp/stereo-$name" || true
done
# Cuts: the first 0.02 to 0.2 s of each (a mono byte holds two samples, a
# stereo byte one frame), and 30 s at most.
for dir in "$tmp"/mono-* "$tmp"/stereo-*; do
  per_second=$([[ $dir == *mono-* ]] && echo 11025 || echo 22050)
  for file in "$dir"/*.adp; do
    size=$(($(stat -c %s "$file") - 16))
    [ "$size" -gt $((30 * per_second)) ] && truncate -s $((16 + 30 * per_second)) "$file"
    for cut in 0.02 0.05 0.1 0.2; do
      bytes=$(awk -v c="$cut" -v p="$per_second" 'BEGIN { printf "%d", c * p }')
      [ "$bytes" -lt "$size" ] || continue
      # A header of its own, as a file of that length has.
      printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((bytes & 255)) $((bytes >> 8 & 255)) $((bytes >> 16 & 255)) 0)" \
        >"${file%.adp}-cut$cut.adp"
      head -c 12 /dev/zero >>"${file%.adp}-cut$cut.adp"
      head -c $((16 + bytes)) "$file" | tail -c +17 >>"${file%.adp}-cut$cut.adp"
    done
  done
done
for dir in "$tmp"/mono-* "$tmp"/stereo-*; do
  truth=$([[ $dir == *mono-* ]] && echo mono || echo stereo)
  { "$tool" info --json "$dir" || true; } | sed -n 's/.*"layout":"\([a-z]*\)".*/\1/p' | awk -v t="$truth" -v d="$(basename "$dir")" '
    { n++; if ($1 == t) right++; else if ($1 == "undecided") undecided++; else wrong++ }
    END { printf "%-16s %5d files: %5d right, %3d wrong, %4d undecided\n", d, n, right, wrong, undecided }'
done
