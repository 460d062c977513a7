#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
# Usage: scripts/deps.sh [extra packages...]
set -euo pipefail
wanted=(cmake ninja-build g++ libgtest-dev pkg-config libsndfile1-dev libsoxr-dev libcli11-dev "$@")
# With the browser page's packages, its tests' Node.js and npm too; a Node.js
# from elsewhere than Debian (which brings its own npm) will do.
if [[ " $* " == *" emscripten "* ]] && ! command -v npm >/dev/null; then wanted+=(nodejs npm); fi
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
