#!/usr/bin/env bash
# Static checks on a configured build tree (default build/): clang-format and clang-tidy over the
# C++ tree, flake8 and mypy over the Python package. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
echo "== clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "== flake8"
/usr/bin/python3 -m flake8 python/lowthrust
echo "== mypy"
/usr/bin/python3 -m mypy python/lowthrust
echo "== clang-tidy (library sources)"
run-clang-tidy -p "$dir" -quiet -use-color=false -j"$(nproc)" "$PWD/src/" > "$dir/clang-tidy.log" 2>&1 || true
if grep -E "(warning|error): " "$dir/clang-tidy.log"; then
  echo "clang-tidy: findings above (configuration in .clang-tidy)"
  exit 1
fi
echo "clang-tidy: no findings"
