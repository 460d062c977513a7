#!/usr/bin/env bash
# Stereo material, four kinds at 22050 Hz (speech left and music right, the
# same speech in both, a panned sweep, independent noise): the SNR against
# the true mono mix of the original PCM of
#   (a) chanmerge on the stereo ADP file that adptool encode --stereo writes,
#   (b) adptool downmix of that file,
#   (c) adptool encode of the original stereo file straight to mono;
# and the layout guess of adptool info on the stereo and the mono ADP file.
# Usage: bench/stereo_bench.sh [seconds]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
cmake --preset release >/dev/null
cmake --build --preset release --target adptool chanmerge adp2wav makesound >/dev/null
bin=$PWD/build/release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
snr() {  # the SNR adp2wav measures of $1 against $2
  "$bin/adp2wav/adp2wav" --reference "$2" "$1" decoded.wav | sed -n 's/.*: \(.*\) dB over.*/\1/p'
}
layout() {  # the layout guess and its margin
  "$bin/adptool/adptool" info --json "$1" | sed -n 's/.*"layout":"\([a-z]*\)","louder_by":\([0-9.]*\).*/\1 (\2x)/p'
}
printf '| material | (a) chanmerge | (b) downmix of encode --stereo | (c) encode straight to mono | guess on the stereo file | on the mono file |\n'
printf '|---|---|---|---|---|---|\n'
for kind in speech-music same-speech sweep noise; do
  "$bin/tools/makesound" "$kind.wav" "$seconds" 22050 2 "$kind"
  "$bin/tools/makesound" "$kind-mix.wav" "$seconds" 22050 1 "$kind"
  "$bin/adptool/adptool" encode -q --force --stereo "$kind.wav" -o "$kind-stereo.adp" >/dev/null
  mkdir -p "merge-$kind" && cp "$kind-stereo.adp" "merge-$kind/2.adp"
  (cd "merge-$kind" && "$bin/chanmerge/chanmerge" >/dev/null)
  "$bin/adptool/adptool" downmix -q --force "$kind-stereo.adp" -o "$kind-downmix.adp" >/dev/null
  "$bin/adptool/adptool" encode -q --force "$kind.wav" -o "$kind-mono.adp" >/dev/null
  printf '| %s | %s dB | %s dB | %s dB | %s | %s |\n' "$kind" "$(snr "merge-$kind/2m.ADP" "$kind-mix.wav")" \
    "$(snr "$kind-downmix.adp" "$kind-mix.wav")" "$(snr "$kind-mono.adp" "$kind-mix.wav")" \
    "$(layout "$kind-stereo.adp")" "$(layout "$kind-mono.adp")"
done
