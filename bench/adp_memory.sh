#!/usr/bin/env bash
# Peak memory of adptool info, decode and downmix on a large ADP file: they
# read it a piece at a time, so that what they hold is a few MB in flight
# plus what the output needs (downmix: the mix it encodes, and each
# channel's codes). The file is sparse, all code 0: what is measured is the
# memory, not the sound. decode takes half the size, as a 1 GiB mono file
# decodes to more than a WAV file can hold; its output is /dev/null.
# Usage: bench/adp_memory.sh [MiB]   (default 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-1024}
bash bench/build.sh
bin=$PWD/build/bench
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
make_adp() {  # path, data bytes
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($2 & 255)) $(($2 >> 8 & 255)) $(($2 >> 16 & 255)) $(($2 >> 24 & 255)))" >"$1"
  head -c 12 /dev/zero >>"$1"
  truncate -s $((16 + $2)) "$1"
}
bytes=$((mib << 20))
make_adp "$tmp/large.adp" "$bytes"
make_adp "$tmp/half.adp" $((bytes / 2))
source bench/measuring.sh
peak() { measure "$@" | cut -d' ' -f2; }  # in kilobytes
info=$(peak "$bin/adptool/adptool" info "$tmp/large.adp")
decode=$(peak "$bin/adptool/adptool" decode -q "$tmp/half.adp" -o /dev/null)
# Silence has no layout to guess: it is given.
downmix=$(peak "$bin/adptool/adptool" downmix --fast --force-layout -q "$tmp/large.adp" -o "$tmp/mono.adp")
awk -v mib="$mib" -v i="$info" -v d="$decode" -v m="$downmix" 'BEGIN {
  printf "%-72s %s\n", sprintf("info, %d MiB ADP: peak %.0f MB (target at most 64 MB)", mib, i / 1024), (i <= 65536) ? "met" : "MISSED"
  printf "%-72s %s\n", sprintf("decode, %d MiB ADP: peak %.0f MB (target at most 64 MB)", mib / 2, d / 1024), (d <= 65536) ? "met" : "MISSED"
  ratio = m * 1024 / (mib * 1048576)
  printf "%-72s %s\n", sprintf("downmix, %d MiB ADP: peak %.0f MB, %.2fx the file (target at most 4x)", mib, m / 1024, ratio), (ratio <= 4) ? "met" : "MISSED"
}'
