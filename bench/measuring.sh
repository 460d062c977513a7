# What the benchmark scripts measure with; sourced (after `bin` is set).
# measure: "seconds kilobytes" (wall time, peak resident memory) of one run
# of the command, whose output is thrown away. median_of: the median of the
# numbers among its words.
measure() { "$bin/bench/measure" "$@" 2>&1 >/dev/null | tail -n 1; }
median_of() { tr ' ' '\n' <<<"$*" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
