#!/bin/sh
# Runs a Windows program under Wine, for CTest and the test discovery.
#
# Wine makes its prefix on first use, and a program started while another
# process is making it can fail before it runs ("could not load
# kernel32.dll"), as parallel tests on a new machine do: the first caller
# makes the prefix under a lock and the others wait.
#
# In CI, now and then (2 of some 400 runs of the Windows suite's tests) a
# run failed within milliseconds with no output at all, before the program
# could have started: Wine itself takes over 10 ms to fail on a missing
# program and 70 ms to start one. What does it is not known. Such a start
# is tried once more, and said so on standard error.
prefix=${WINEPREFIX:-$HOME/.wine}
if [ ! -f "$prefix/.update-timestamp" ]; then
  flock "$0" sh -c '[ -f "$1/.update-timestamp" ] || wine wineboot --init >/dev/null 2>&1' sh "$prefix"
fi
milliseconds() { echo $(($(date +%s%N) / 1000000)); }
started=$(milliseconds)
wine "$@"
status=$?
if [ "$status" -ne 0 ] && [ $(($(milliseconds) - started)) -lt 8 ]; then
  echo "wine.sh: Wine ended with status $status before the program started; starting it once more" >&2
  wine "$@"
  status=$?
fi
exit "$status"
