#!/usr/bin/env bash
# Builds the fuzzers with clang, makes their seed corpus, and runs each for a
# bounded time. Fails on any finding; the input that caused it is kept in
# build/fuzz/findings/.
# Usage: fuzz/run.sh [seconds per fuzzer]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/deps.sh clang libclang-rt-14-dev sound-theme-freedesktop
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bin=build/fuzz
rm -rf "$bin/corpus"
mkdir -p "$bin/corpus/encoder" "$bin/corpus/converter" "$bin/corpus/sound_files" "$bin/corpus/adp_files" \
  "$bin/findings"
"$bin/fuzz/make_corpus" "$bin/corpus/encoder" "$bin/corpus/converter" "$bin/corpus/sound_files" \
  "$bin/corpus/adp_files"
cp -r "$bin/corpus/encoder" "$bin/corpus/search"  # samples, with the first byte as the settings
# Real recordings: the smallest of the desktop sounds, as they are and
# encoded by adptool (mono and stereo); the first byte is the choice.
real=$(ls -S /usr/share/sounds/freedesktop/stereo/*.oga | tail -n 4)
for sound in $real; do
  name=$(basename "$sound" .oga)
  { printf '\0'; cat "$sound"; } >"$bin/corpus/sound_files/real-$name"
  "$bin/adptool/adptool" encode -q --fast "$sound" -o "$bin/corpus/$name.adp"
  "$bin/adptool/adptool" encode -q --fast --stereo "$sound" -o "$bin/corpus/$name-stereo.adp"
  { printf '\0'; cat "$bin/corpus/$name.adp"; } >"$bin/corpus/adp_files/real-$name"
  { printf '\020'; cat "$bin/corpus/$name-stereo.adp"; } >"$bin/corpus/adp_files/real-$name-stereo"
done
for fuzzer in encoder converter search sound_files adp_files; do
  echo "== ${fuzzer}_fuzz for ${seconds} s"
  "$bin/fuzz/${fuzzer}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$bin/findings/${fuzzer}-" "$bin/corpus/$fuzzer" 2>&1 | tail -n 12
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "${fuzzer}_fuzz found a failure: see $bin/findings"; exit 1; }
done
