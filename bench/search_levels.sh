#!/usr/bin/env bash
# The quality search's levels on real recordings: installs Debian's
# sound-theme-freedesktop and supertux-data, builds the benchmarks and runs
# search_levels (see bench/search_levels.cpp). Usage: bench/search_levels.sh [quick]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh libbenchmark-dev sound-theme-freedesktop supertux-data
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
build/bench/bench/search_levels "$@"
