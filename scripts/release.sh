#!/usr/bin/env bash
# Makes the release's files in build/release-files/: the Debian package, the
# Windows zip and the browser page's zip, each named with the version from
# VERSION, and SHA256SUMS over them (check with sha256sum -c SHA256SUMS).
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(head -n 1 VERSION)
bash scripts/deps.sh dpkg-dev
bash scripts/third_party.sh linux
cmake --preset release >/dev/null
cmake --build --preset release
bash scripts/package_windows.sh
bash scripts/package_web.sh
out=build/release-files
rm -rf "$out" && mkdir -p "$out"
cpack -G DEB --config build/release/CPackConfig.cmake -B build/release-deb >/dev/null
cp build/release-deb/adp-tools_"$version"_*.deb "$out/"
cp "build/adp-tools-$version-windows-x64.zip" "build/adp-tools-$version-page.zip" "$out/"
(cd "$out" && sha256sum -- * >SHA256SUMS)
cat "$out/SHA256SUMS"
