#!/usr/bin/env bash
# Builds the tools, generates a 3-second 44.1 kHz stereo WAV, encodes it with
# adptool and decodes it back; then the same for wavsquash and adp2wav on a
# 22050 Hz mono WAV, as the game's own tools take it, and adptool on that WAV
# too, with a line that says why the two SNRs differ.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh dpkg-dev
bash scripts/third_party.sh linux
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
first=$(od -An -t d2 -j 44 -N 2 sample.wav | tr -d ' ')
echo "Why lower: wavsquash picks each code alone, from the WAV's first sample ($first, not stored in the file); adptool searches ahead from the decoder's own start. The same WAV with adptool:"
"$bin/adptool/adptool" encode --force sample.wav -o sample-adptool.adp
echo "build/demo/stereo.adp: $(wc -c < stereo.adp) bytes from $(wc -c < stereo.wav) bytes of 44.1 kHz stereo WAV"
