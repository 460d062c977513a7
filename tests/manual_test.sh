#!/usr/bin/env bash
# The man pages render without a warning and carry the programs' help; the
# completion offers adptool's commands, each command's options, and leaves
# file names to bash.
#
# Usage: tests/manual_test.sh MANUAL_FOLDER
set -euo pipefail
manual=$1
fail() {
  echo "FAILED: $1" >&2
  exit 1
}
command -v groff >/dev/null || {
  echo "skipped: no groff to render the pages"
  exit 77
}
for page in adptool adp2wav wavsquash chanmerge; do
  warnings=$(groff -man -Tutf8 -ww -z "$manual/$page.1" 2>&1)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done
rendered=$(groff -man -Tutf8 -P-cbou "$manual/adptool.1")
for line in "--swap-channels Needs: --stereo" "--force-layout" "--reference TEXT" "files TEXT ... REQUIRED"; do
  grep -qF -- "$line" <<<"$rendered" || fail "adptool.1 lacks '$line'"
done

complete_words() { # the words typed, the last one being completed
  bash -c 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _adptool; echo "${COMPREPLY[*]}"' \
    "$manual/adptool.bash" "$@"
}
check() { # what completing should give, then the words
  local want=$1 && shift
  local got
  got=$(complete_words "$@")
  [ "$got" = "$want" ] || fail "completing '$*' gave '$got', not '$want'"
}
check "encode" adptool enc
check "decode downmix" adptool d
check "--swap-channels" adptool encode -q --sw
check "--force-layout" adptool downmix in.adp --force-
check "--help --json" adptool info --
check "" adptool encode voi
echo "man pages and completion: as the programs' help says"
