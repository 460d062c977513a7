#!/usr/bin/env bash
# Builds the tools, generates a short speech-like WAV, encodes it and
# decodes it back with its SNR.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target wavsquash chanmerge adp2wav makewav >/dev/null
mkdir -p build/demo
cd build/demo
../release/tools/makewav sample.wav 3
../release/encoder/wavsquash sample.wav sample.adp
echo
../release/decoder/adp2wav --reference sample.wav sample.adp decoded.wav
echo "build/demo/sample.adp: $(wc -c < sample.adp) bytes from $(wc -c < sample.wav) bytes of WAV"
