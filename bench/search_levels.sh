#!/usr/bin/env bash
# The quality search's levels on real recordings: installs Debian's
# sound-theme-freedesktop and supertux-data, builds the benchmarks and runs
# search_levels (see bench/search_levels.cpp).
# Usage: bench/search_levels.sh [quick | limit [width] | nmr [quick]]
set -euo pipefail
cd "$(dirname "$0")/.."
bash bench/build.sh sound-theme-freedesktop supertux-data
build/bench/bench/search_levels "$@"
