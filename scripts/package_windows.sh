#!/usr/bin/env bash
# Makes build/adp-tools-VERSION-windows-x64.zip: the four programs for 64-bit
# Windows (statically linked: no DLL beside them) and a short README.txt,
# in one folder to unzip and run from cmd or PowerShell.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev zip
bash scripts/third_party.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows --target adptool wavsquash chanmerge adp2wav
name=adp-tools-$(head -n 1 VERSION)-windows-x64
folder=build/package/$name
rm -rf build/package && mkdir -p "$folder"
# Dated at the commit, as every file in the zip: strip writes that time
# into each program's header (the link leaves it empty).
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
export SOURCE_DATE_EPOCH
for program in adptool/adptool wavsquash/wavsquash chanmerge/chanmerge adp2wav/adp2wav; do
  x86_64-w64-mingw32-strip -o "$folder/$(basename "$program").exe" "build/windows/$program.exe"
done
# Windows line breaks, for Notepad.
sed -e "s/adp-tools-VERSION-page/adp-tools-$(head -n 1 VERSION)-page/" -e 's/$/\r/' >"$folder/README.txt" <<'TEXT'
ADP tools for Windows (64-bit)

adptool.exe    encodes any sound file (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3)
               into the game's ADP files, resampled to 22050 Hz, with a quality
               search; decodes, inspects and mixes down ADP files; whole
               folders at once. "adptool.exe --help" lists what it does.
wavsquash.exe  the game's own encoder: a 22050 Hz 16-bit WAV to ADP.
chanmerge.exe  the game's own stereo-to-mono converter for ADP files.
adp2wav.exe    decodes an ADP file to WAV, with an SNR against a reference.

Without a console: drop sound files, folders of them or ADP files on
adptool.exe. Each sound file becomes an ADP file beside it (at the default
level), and each ADP file a WAV file; nothing that exists is replaced. The
window shows what was done and stays open until a key is pressed.
Double-clicking adptool.exe says the same in its window.

To have it in the right-click menu of Explorer: press Windows+R, type
shell:sendto and press Enter; in the folder that opens, right-drag
adptool.exe in and choose "Create shortcuts here". Then right-click sound
files or a folder, and choose Send to, adptool.

Examples, from cmd or PowerShell in this folder:
  adptool.exe encode C:\Mods\sounds -o C:\Mods\adp
  adptool.exe decode C:\Mods\adp\music.adp -o music.wav

Nothing is installed; no other file is needed. The full README, with every
option and rule, is README.md in the project's source, and the browser
page, which encodes as adptool does with nothing to install, is
adp-tools-VERSION-page.zip beside this zip where the release is published.

licences\ holds the project's licence (MIT) and those of the libraries
built into the programs: libsndfile, libogg, libvorbis, FLAC, Opus, mpg123,
LAME, libsoxr, CLI11 and musl's mathematical functions. libsndfile,
mpg123, LAME and libsoxr are under the GNU LGPL: their sources are Debian's
source packages of the versions named there, and the project's source with
scripts/third_party.sh rebuilds the programs with changed ones.
TEXT
# The licences: the project's, and each library's that the programs carry
# (statically linked), as Debian's source packages state them.
mkdir -p "$folder/licences"
sed 's/$/\r/' LICENSE >"$folder/licences/adp-tools.txt"
for licence in build/third_party/windows/share/licences/*.txt; do
  sed 's/$/\r/' "$licence" >"$folder/licences/$(basename "$licence")"
done
bash scripts/same_zip.sh "build/$name.zip" "$folder"
ls -l "build/$name.zip" "$folder"
