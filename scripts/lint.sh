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
# Findings count in the project's own files only: the analyzer also follows paths into Eigen's
# headers, whose stack-buffer idiom it reports as a leak.
run-clang-tidy -p "$dir" -quiet -j"$(nproc)" "$PWD/src/" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' > "$dir/clang-tidy.log" || true
grep -q "clang-tidy.*src/core/Log.cpp" "$dir/clang-tidy.log" || { echo "clang-tidy did not run"; exit 1; }
if grep -E "^$PWD/(src|tests)/[^:]+:[0-9]+:[0-9]+: (warning|error): " "$dir/clang-tidy.log"; then
  echo "clang-tidy: findings above (configuration in .clang-tidy)"
  exit 1
fi
echo "clang-tidy: no findings"
