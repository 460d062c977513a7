#!/usr/bin/env bash
# Builds the tools, generates a 3-second 44.1 kHz stereo WAV, encodes it with
# adptool and decodes it back; then the same for wavsquash and adp2wav on a
# 22050 Hz mono WAV, as the game's own tools take it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target adptool wavsquash chanmerge adp2wav makewav makesound >/dev/null
bin=$PWD/build/release
mkdir -p build/demo
cd build/demo
"$bin/tools/makesound" stereo.wav 3 44100 2 speech
"$bin/adptool/adptool" encode --force stereo.wav -o stereo.adp
"$bin/adptool/adptool" info stereo.adp
"$bin/adptool/adptool" decode --force stereo.adp -o stereo-decoded.wav
echo
"$bin/tools/makewav" sample.wav 3
"$bin/wavsquash/wavsquash" sample.wav sample.adp
echo
"$bin/adp2wav/adp2wav" --reference sample.wav sample.adp decoded.wav
echo "build/demo/stereo.adp: $(wc -c < stereo.adp) bytes from $(wc -c < stereo.wav) bytes of 44.1 kHz stereo WAV"
