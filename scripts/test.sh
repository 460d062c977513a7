#!/usr/bin/env bash
# Builds everything, the browser page included, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh emscripten esbuild chromium fonts-dejavu-core strace dpkg-dev sound-theme-freedesktop libfftw3-dev
# The page's libsndfile (with its codecs) and libsoxr, built from Debian's
# sources for WebAssembly; cached after the first time.
bash scripts/third_party.sh web
cmake --preset web
cmake --build --preset web
(cd web/test && npm ci --no-audit --no-fund)
# adptool's libraries for Linux, from the same sources with the same options
# as the page's and the Windows build's (cached too).
bash scripts/third_party.sh linux
cmake --preset release
cmake --build --preset release
ctest --preset release -j "$(nproc)"
