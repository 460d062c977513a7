#!/usr/bin/env bash
# Whole-program time and peak memory of wavsquash on one hour of generated
# 22050 Hz mono audio (speech-like with noise), beside the I/O floor (read
# the file, write a quarter of its size) and the exhaustive reference.
# Usage: bench/wavsquash_bench.sh [runs]   (default 5; medians are shown)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bash bench/build.sh
bin=build/bench
data=$bin/data
mkdir -p "$data"
wav=$data/hour.wav
[ -f "$wav" ] || "$bin/tools/makewav" "$wav" 3600
size=$(stat -c %s "$wav")
out=$data/out.adp
cat "$wav" >/dev/null  # warm the page cache

source bench/measuring.sh
floor_io() {
  dd if="$wav" of=/dev/null bs=1M status=none
  dd if=/dev/zero of="$out" bs=1M count="$((size / 4))" iflag=count_bytes status=none
}
export -f floor_io
export wav out size

# Each command runs in a block of its own: a run disturbs the next (freed
# memory, dirty pages), so alternating them would blur the figures.
declare -A seconds kilobytes
run_block() {  # name command...
  local name=$1 s k
  shift
  seconds[$name]=""
  kilobytes[$name]=""
  for ((i = 0; i < runs; i++)); do
    rm -f "$out"
    read -r s k < <(measure "$@")
    seconds[$name]+="$s "
    kilobytes[$name]+="$k "
  done
}
run_block floor bash -c floor_io
run_block threads "$bin/wavsquash/wavsquash" "$wav" "$out"
run_block single taskset -c 0 "$bin/wavsquash/wavsquash" "$wav" "$out"
# Decoding the result back: the output is four times the size of the input.
adp=$data/hour.adp
"$bin/wavsquash/wavsquash" "$wav" "$adp" >/dev/null
decoded=$data/decoded.wav
decode_floor() {
  dd if="$adp" of=/dev/null bs=1M status=none
  dd if=/dev/zero of="$decoded" bs=1M count="$((4 * $(stat -c %s "$adp")))" iflag=count_bytes status=none
}
export -f decode_floor
export adp decoded
out=$decoded
run_block decode "$bin/adp2wav/adp2wav" "$adp" "$decoded"
run_block decode_single taskset -c 0 "$bin/adp2wav/adp2wav" "$adp" "$decoded"
run_block decode_floor bash -c decode_floor
out=$data/out.adp
rm -f "$out"
read -r reference_s reference_k < <(measure "$bin/bench/reference_wavsquash" "$wav" "$out")

t_threads=$(median_of "${seconds[threads]}"); t_single=$(median_of "${seconds[single]}"); t_floor=$(median_of "${seconds[floor]}")
k_threads=$(median_of "${kilobytes[threads]}"); k_single=$(median_of "${kilobytes[single]}")
t_decode=$(median_of "${seconds[decode]}"); t_decode_floor=$(median_of "${seconds[decode_floor]}")
t_decode_single=$(median_of "${seconds[decode_single]}")

echo "input: $wav, $size bytes ($((size / 2 / 22050)) s of audio), $(nproc) processors"
printf '%-34s %8s s  %8s MB\n' "exhaustive reference (1 thread)" "$reference_s" "$((reference_k / 1024))"
printf '%-34s %8s s  %8s MB\n' "wavsquash, 1 thread (taskset)" "$t_single" "$((k_single / 1024))"
printf '%-34s %8s s  %8s MB\n' "wavsquash, all processors" "$t_threads" "$((k_threads / 1024))"
printf '%-34s %8s s\n' "I/O floor (dd read + write 1/4)" "$t_floor"
printf '%-34s %8s s\n' "adp2wav, 1 thread (taskset)" "$t_decode_single"
printf '%-34s %8s s\n' "adp2wav, all processors" "$t_decode"
printf '%-34s %8s s\n' "its I/O floor (read, write 4x)" "$t_decode_floor"
# Ratios of one run of this script: on a quieter machine every time falls,
# the floor most, so absolute times say little from one run to the next.
awk -v r="$reference_s" -v s="$t_single" -v t="$t_threads" -v f="$t_floor" -v k="$k_threads" -v z="$size" \
    -v d="$t_decode" -v g="$t_decode_floor" -v ds="$t_decode_single" 'BEGIN {
  verdict(r / s >= 8, sprintf("single thread vs reference: %.1fx faster (target at least 8x)", r / s))
  verdict(t / f <= 2, sprintf("all processors vs floor:    %.2fx the floor (target at most 2x)", t / f))
  verdict(k * 1024 / z <= 1.3, sprintf("peak memory vs input:       %.2fx (target at most 1.3x)", k * 1024 / z))
  verdict(ds <= s, sprintf("adp2wav vs wavsquash, 1 thread: %.2fx the time (target at most 1x)", ds / s))
  printf "adp2wav vs wavsquash, all:  %.2fx the time; adp2wav vs its own I/O floor %.2fx\n", d / t, d / g
}
function verdict(ok, text) { printf "%-72s %s\n", text, ok ? "met" : "MISSED" }'
