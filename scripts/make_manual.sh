#!/usr/bin/env bash
# Makes the man pages of the four programs and adptool's bash completion from
# the programs' own help, so that neither can drift from what they print.
#
# Usage: scripts/make_manual.sh OUTPUT_FOLDER ADPTOOL ADP2WAV WAVSQUASH VERSION
#
# adptool's page holds its --help and each command's; adp2wav's its --help;
# wavsquash's the usage it prints when run without arguments. chanmerge takes
# no arguments and prints no help, so its page is written here.
set -euo pipefail
out=$1 adptool=$2 adp2wav=$3 wavsquash=$4 version=$5
mkdir -p "$out"
commands=(encode decode info downmix)

# Help text as roff, kept as printed: backslashes doubled, and a line that
# starts with a dot or a quote guarded.
verbatim() {
  echo ".nf"
  sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
  echo ".fi"
}

header() { # name, one-line description
  printf '.TH %s 1 "" "adp-tools %s" "User Commands"\n.SH NAME\n%s \\- %s\n' "${1^^}" "$version" "$1" "$2"
}

see_also() { # the other pages
  printf '.SH SEE ALSO\n%s\n' "$(printf '.BR %s (1)\n' "$@")"
}

{
  header adptool "turn sound files into the game's ADP files and back"
  echo ".SH SYNOPSIS"
  for command in "${commands[@]}"; do
    "$adptool" "$command" --help | sed -n 's/^Usage: //p'
  done | verbatim
  echo ".SH DESCRIPTION"
  "$adptool" --help | verbatim
  for command in "${commands[@]}"; do
    echo ".SH \"ADPTOOL ${command^^}\""
    "$adptool" "$command" --help | verbatim
  done
  see_also adp2wav wavsquash chanmerge
} >"$out/adptool.1"

{
  header adp2wav "decode an ADP file to a WAV file, with an SNR against the original"
  echo ".SH DESCRIPTION"
  "$adp2wav" --help | verbatim
  see_also adptool wavsquash chanmerge
} >"$out/adp2wav.1"

{
  header wavsquash "the game's encoder: a 16-bit mono WAV file to a mono ADP file"
  echo ".SH DESCRIPTION"
  "$wavsquash" | verbatim
  see_also adptool adp2wav chanmerge
} >"$out/wavsquash.1"

{
  header chanmerge "the game's stereo-to-mono converter for ADP files"
  cat <<'ROFF'
.SH SYNOPSIS
.B chanmerge
.SH DESCRIPTION
Reads the stereo ADP file
.I 2.adp
in the current folder and writes the mono ADP file
.I 2m.ADP
beside it, without decoding: the two codes of each instant are replaced by
their mean. It takes no arguments (any given are ignored). When
.I 2.adp
cannot be opened it says so and waits for a key. Its status is 0 in both
cases.
ROFF
  see_also adptool adp2wav wavsquash
} >"$out/chanmerge.1"

# Completion: the commands, and each command's options from its --help.
options_of() { # the options a help text lists, one line
  sed -nE 's/^  ((-[[:alnum:]],)?--[[:alnum:]-]+).*/\1/p' | tr ',' ' ' | tr '\n' ' ' | sed 's/ $//'
}
{
  echo "# bash completion for adptool, made from its --help by scripts/make_manual.sh"
  echo "_adptool() {"
  echo '  local current=${COMP_WORDS[COMP_CWORD]} command="" word'
  echo '  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do'
  echo "    case \$word in $(
    IFS='|'
    echo "${commands[*]}"
  )) command=\$word && break ;; esac"
  echo "  done"
  echo '  local words'
  echo '  case $command in'
  echo "    \"\") words=\"${commands[*]} $("$adptool" --help | options_of)\" ;;"
  for command in "${commands[@]}"; do
    echo "    $command) words=\"$("$adptool" "$command" --help | options_of)\" ;;"
  done
  echo "  esac"
  echo '  # Options where a dash was typed, commands first; files otherwise.'
  echo '  if [[ -z $command || $current == -* ]]; then'
  echo '    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$current")'
  echo '  fi'
  echo "}"
  echo "complete -o default -F _adptool adptool"
} >"$out/adptool.bash"
