#!/usr/bin/env bash
# Two builds of one commit give the same Windows zip: this checkout's
# (scripts/package_windows.sh, run before) against a clone's in another
# folder, byte for byte; and neither's programs name the folder they were
# built in.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
zip=build/adp-tools-$(head -n 1 "$here/VERSION")-windows-x64.zip
[ -r "$here/$zip" ] || { echo "no $zip here: run scripts/package_windows.sh first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q --no-hardlinks "$here" "$work/elsewhere"
(cd "$work/elsewhere" && bash scripts/package_windows.sh >/dev/null)
for folder in "$here" "$work/elsewhere"; do
  if grep -rlF -- "$folder" "$folder/build/package" >/dev/null; then
    echo "a program in $folder/build/package names its build folder $folder" >&2
    exit 1
  fi
done
if ! cmp "$here/$zip" "$work/elsewhere/$zip"; then
  echo "two builds of this commit made different zips" >&2
  exit 1
fi
echo "the Windows zip is the same from two checkouts: $(sha256sum "$here/$zip" | cut -c1-16)"
