#!/usr/bin/env bash
# The layout guess on real sound: Debian's sound-theme-freedesktop (desktop
# effects) and supertux-data (a game's effects, speech and music; 30 s of
# each music track), each encoded by adptool as mono and as stereo at every
# level, whole and cut to its first 0.02, 0.05, 0.1 and 0.2 s. Counts the
# guesses that are right, wrong and undecided, by layout, level and length.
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
for level in --fast "" --best; do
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
# By length: the whole files (30 s at most) in four classes, and the cuts.
printf '%-16s %-18s %6s %6s %6s %10s\n' encoded length files right wrong undecided
for dir in "$tmp"/mono-* "$tmp"/stereo-*; do
  truth=$([[ $dir == *mono-* ]] && echo mono || echo stereo)
  { "$tool" info --json "$dir" || true; } | awk -v t="$truth" -v d="$(basename "$dir")" '
    /"summary"/ { next }
    {
      match($0, /"input":"[^"]*"/); name = substr($0, RSTART, RLENGTH)
      match($0, /"layout":"[a-z]*"/); layout = substr($0, RSTART + 10, RLENGTH - 11)
      match($0, /"(mono|stereo)_seconds":[0-9.]*/)
      key = t "_seconds"; match($0, "\"" key "\":[0-9.]*"); seconds = substr($0, RSTART + length(key) + 3, RLENGTH - length(key) - 3) + 0
      if (name ~ /-cut0.0[25]\.adp/) c = "5: cut, 0.02-0.05 s"
      else if (name ~ /-cut0.[12]\.adp/) c = "6: cut, 0.1-0.2 s"
      else if (seconds < 0.1) c = "1: under 0.1 s"
      else if (seconds < 1) c = "2: 0.1-1 s"
      else if (seconds < 10) c = "3: 1-10 s"
      else c = "4: 10-30 s"
      n[c]++; if (layout == t) right[c]++; else if (layout == "undecided") undecided[c]++; else wrong[c]++
    }
    END {
      for (c in n) printf "%-16s %-18s %6d %6d %6d %5d %4.1f%%\n", d, substr(c, 4), n[c], right[c], wrong[c], undecided[c], 100 * undecided[c] / n[c] | "sort -k1,1 -k2,2"
    }'
done
