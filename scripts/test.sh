#!/usr/bin/env bash
# Builds everything, the browser page included, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh emscripten chromium fonts-dejavu-core strace
cmake --preset web
cmake --build --preset web
(cd web/test && npm ci --no-audit --no-fund)
cmake --preset release
cmake --build --preset release
ctest --preset release -j "$(nproc)"
