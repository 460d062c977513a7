#!/usr/bin/env bash
# Makes build/adp-tools-VERSION-page.zip: the browser page's files in one folder, to unzip
# and serve with any static file server (python3 -m http.server in it), and
# the page in one file, adp-page.html, which works opened from disk, with a
# README.txt that says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh emscripten esbuild dpkg-dev zip
bash scripts/third_party.sh web
cmake --preset web >/dev/null
cmake --build --preset web
folder=build/web-package/adp-page
rm -rf build/web-package && mkdir -p "$folder"
# What the build made for the page, by its own list (the folder may hold
# files of older builds).
for name in offline_files.js $(grep -o "'[^']*'" build/web/site/offline_files.js | tr -d "'" | grep -v '^\./$'); do
  cp "build/web/site/$name" "$folder/"
done
cp build/web/single/adp-page.html "$folder/"
cat >"$folder/README.txt" <<'TEXT'
ADP encoder, the browser page

Sound files to the game's ADP format and back, in the browser: nothing is
uploaded. Double-click adp-page.html: the page in one file, it works opened
from disk and needs nothing beside it.

Or serve this folder with any static file server and open it, e.g.

  python3 -m http.server --bind 127.0.0.1 8000

in this folder, then http://127.0.0.1:8000/ in the browser. (Opened as a
file, index.html cannot load its scripts: browsers do not allow it.) Served,
the page loads faster, works offline once opened and can be installed as
an app.
TEXT
zip=build/adp-tools-$(head -n 1 VERSION)-page.zip
rm -f "$zip"
bash scripts/same_zip.sh "$zip" build/web-package/adp-page
echo "$zip"
