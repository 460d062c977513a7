#!/usr/bin/env bash
# A machine that has set up another checkout before: the library cache it
# left must serve a new checkout as well, after the one that used it last is
# gone, and nothing in the new checkout's build may name another checkout.
#
# Two clones of this commit: the first takes the cached libraries and is
# deleted; the second takes them again, configures and builds the page and
# configures the other builds. This checkout, which built the cache, and the
# deleted clone must appear nowhere in the second one's build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git clone -q --no-hardlinks "$here" "$work/first"
(cd "$work/first" && bash scripts/third_party.sh web >/dev/null && cmake --preset web >/dev/null)
rm -rf "$work/first"

git clone -q --no-hardlinks "$here" "$work/second"
cd "$work/second"
bash scripts/third_party.sh web
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
targets=(web)
cache=${ADPTOOLS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/adp-tools}
key=$(sha256sum scripts/third_party.sh | cut -c1-16)  # as that script names its cache
for target in linux windows; do
  [ -r "$cache/third_party-$target-$key.tar.gz" ] || continue
  bash scripts/third_party.sh $target
  targets+=($target)
done
[ ! -d build/third_party/windows ] || cmake --preset windows >/dev/null
cmake --preset release >/dev/null

named=$(grep -rlIF -e "$here/" -e "$work/first" build | head -n 5 || true)
if [ -n "$named" ]; then
  echo "FAILED: a second checkout's build names another checkout:" >&2
  echo "$named" >&2
  exit 1
fi
echo "second checkout: the cached libraries (${targets[*]}) serve it, and its build names no other checkout"
