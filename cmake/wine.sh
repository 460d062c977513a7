#!/bin/sh
# Runs a Windows program under Wine. Wine makes its prefix on first use, and
# a program started while another process is making it can fail before it
# runs ("could not load kernel32.dll"), as parallel tests on a new machine
# do: the first caller makes the prefix under a lock and the others wait.
prefix=${WINEPREFIX:-$HOME/.wine}
if [ ! -f "$prefix/.update-timestamp" ]; then
  flock "$0" sh -c '[ -f "$1/.update-timestamp" ] || wine wineboot --init >/dev/null 2>&1' sh "$prefix"
fi
exec wine "$@"
