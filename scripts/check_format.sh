#!/usr/bin/env bash
# Fails when a C++ file is not laid out as .clang-format says; with --fix,
# lays them out.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--fix" ]; then
  git ls-files '*.cpp' '*.hpp' | xargs clang-format -i
else
  git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror
fi
