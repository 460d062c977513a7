#!/usr/bin/env bash
# The Debian package as a user meets it: made by CPack from this build,
# installed with apt, each program run from the PATH, removed, nothing left.
#
# Usage: tests/package_test.sh BUILD_FOLDER VERSION
#
# It installs into the machine itself, so it runs only as root and only when
# asked (CI, or ADPTOOLS_TEST_PACKAGE=1); otherwise it is skipped (status 77).
set -euo pipefail
build=$1 version=$2
skip() {
  echo "skipped: $1"
  exit 77
}
[ -n "${CI:-}${ADPTOOLS_TEST_PACKAGE:-}" ] || skip "installs a package into the machine: runs under CI or with ADPTOOLS_TEST_PACKAGE=1"
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null && command -v dpkg-shlibdeps >/dev/null || skip "needs apt-get and dpkg-dev"
if dpkg-query -W -f='${Status}' adp-tools 2>/dev/null | grep -q "install ok installed"; then
  skip "adp-tools is installed on this machine already; this test would remove it"
fi

work=$(mktemp -d)
trap 'apt-get purge -y -qq adp-tools >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $1" >&2
  exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(tail -n 5 "$work/cpack.log")"
deb=$(ls "$work/package"/adp-tools_*.deb)
[ "$(basename "$deb")" = "adp-tools_${version}_$(dpkg --print-architecture).deb" ] || fail "package named $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"
files=$(dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' | grep -v '/$')

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
  fail "apt-get install: $(tail -n 5 "$work/apt.log")"

# From the PATH, as a user types them, in a folder of their own.
cd "$work"
for program in adptool adp2wav wavsquash chanmerge; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
  man -w "$program" >/dev/null 2>&1 || fail "no man page for $program"
done
[ "$(adptool --version)" = "adptool $version" ] || fail "adptool --version says $(adptool --version)"
[ "$(adp2wav --version)" = "adp2wav $version" ] || fail "adp2wav --version says $(adp2wav --version)"
wavsquash | grep -q "Usage:" || fail "wavsquash printed no usage"
# A 22050 Hz mono WAV: a header, then 1000 samples of a ramp.
{
  printf 'RIFF\x04\x08\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x22\x56\x00\x00\x44\xac\x00\x00\x02\x00\x10\x00data\xd0\x07\x00\x00'
  for i in $(seq 0 999); do printf "\\x$(printf %02x $((i % 256)))\\x00"; done
} >ramp.wav
wavsquash ramp.wav ramp.adp >/dev/null || fail "wavsquash could not encode"
adptool encode -q ramp.wav -o tool.adp || fail "adptool could not encode"
adp2wav --reference ramp.wav tool.adp back.wav >/dev/null || fail "adp2wav could not decode"
cp ramp.adp 2.adp && chanmerge </dev/null >/dev/null && [ -s 2m.ADP ] || fail "chanmerge made no 2m.ADP"
# The licences: the project's, and those of the libraries built in.
[ -r /usr/share/doc/adp-tools/copyright ] && grep -q "MIT License" /usr/share/doc/adp-tools/copyright || fail "no copyright file"
[ -r /usr/share/doc/adp-tools/licences/libsndfile.txt ] || fail "no licence of libsndfile"
[ -r /usr/share/bash-completion/completions/adptool ] || fail "no bash completion"
completed=$(bash -c 'source /usr/share/bash-completion/completions/adptool
  COMP_WORDS=(adptool enc); COMP_CWORD=1; _adptool; echo "${COMPREPLY[*]}"')
[ "$completed" = encode ] || fail "completing 'adptool enc' gave '$completed'"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq adp-tools >"$work/apt.log" 2>&1 ||
  fail "apt-get purge: $(tail -n 5 "$work/apt.log")"
! dpkg-query -W -f='${Status}' adp-tools 2>/dev/null | grep -q "installed" || fail "still installed after purge"
for file in $files; do
  [ ! -e "$file" ] || fail "$file is left after the package was removed"
done
echo "package: adp-tools $version made, installed, run from the PATH and removed, nothing left"
