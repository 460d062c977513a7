#!/usr/bin/env bash
# Zips FOLDER (as one folder in the archive) into OUTPUT.zip so that two
# builds of one commit give the same bytes: every entry dated at the
# commit's time (or SOURCE_DATE_EPOCH), in name order, with plain modes and
# no owner or access-time fields.
# Usage: scripts/same_zip.sh OUTPUT.zip FOLDER
set -euo pipefail
output=$(realpath -m "$1")
folder=$2
root=$(cd "$(dirname "$0")/.." && pwd)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
cd "$(dirname "$folder")"
name=$(basename "$folder")
find "$name" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
find "$name" -type f -name '*.exe' -exec chmod 755 {} +
find "$name" -exec touch -h -d "@$epoch" {} +
rm -f "$output"
find "$name" -print | LC_ALL=C sort | TZ=UTC zip -qX -D "$output" -@
