#!/usr/bin/env bash
# What every benchmark script starts with: the packages the benchmarks need
# (and any it names), and the bench preset built.
# Usage: bench/build.sh [extra packages...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh libbenchmark-dev libfftw3-dev "$@"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
