#!/usr/bin/env bash
# Makes build/adp-tools-VERSION-windows-x64.zip: the four programs for 64-bit
# Windows (statically linked: no DLL beside them) and a short README.txt,
# in one folder to unzip and run from cmd or PowerShell.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev
bash scripts/third_party.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows --target adptool wavsquash chanmerge adp2wav
name=adp-tools-$(head -n 1 VERSION)-windows-x64
folder=build/package/$name
rm -rf build/package && mkdir -p "$folder"
for program in adptool/adptool wavsquash/wavsquash chanmerge/chanmerge adp2wav/adp2wav; do
  x86_64-w64-mingw32-strip -o "$folder/$(basename "$program").exe" "build/windows/$program.exe"
done
# Windows line breaks, for Notepad.
sed 's/$/\r/' >"$folder/README.txt" <<'TEXT'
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
option and rule, is README.md in the project's source.
TEXT
rm -f "build/$name.zip"
(cd build/package && cmake -E tar cf "../$name.zip" --format=zip "$name")
ls -l "build/$name.zip" "$folder"
