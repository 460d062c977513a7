#!/usr/bin/env bash
# Fails when a C++ file is not laid out as .clang-format says, or a
# JavaScript file not as .prettierrc.json says (the same 120 columns); with
# --fix, lays them out. Prettier comes from web/test's npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."
prettier=web/test/node_modules/.bin/prettier
[ -x "$prettier" ] || (cd web/test && npm ci --no-audit --no-fund >/dev/null)
if [ "${1:-}" = "--fix" ]; then
  git ls-files '*.cpp' '*.hpp' | xargs clang-format -i
  git ls-files '*.js' '*.mjs' | xargs "$prettier" --log-level warn --write
else
  git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror
  git ls-files '*.js' '*.mjs' | xargs "$prettier" --log-level warn --check
fi
