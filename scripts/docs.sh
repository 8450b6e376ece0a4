#!/usr/bin/env bash
# Builds the user guide (docs/) with Sphinx into build/docs/html, warnings as errors, and runs its
# code blocks (tests/python/guide_blocks.py), both against the existing build tree: the guide reads
# the package's docstrings and argument parsers from build/python. Never builds the C++.
#   bash scripts/docs.sh              build the guide and run its code blocks
#   bash scripts/docs.sh --build-only build the guide only
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LOWTHRUST_BUILD_DIR:-build}
if ! ls "$build"/python/lowthrust/_main*.so >/dev/null 2>&1; then
  echo "docs: no extension module in $build/python; build it first (bash scripts/build.sh build)" >&2
  exit 1
fi
for module in sphinx myst_parser; do
  if ! /usr/bin/python3 -c "import $module" 2>/dev/null; then
    echo "docs: Python module $module missing; install the tools with: bash scripts/setup.sh --test" >&2
    exit 1
  fi
done
export PYTHONPATH="$PWD/$build/python${PYTHONPATH:+:$PYTHONPATH}"
export MPLBACKEND=Agg
echo "== the guide: sphinx-build into $build/docs/html"
/usr/bin/python3 -m sphinx -b html -W --keep-going -q -d "$build/docs/doctrees" docs "$build/docs/html"
if [ "${1:-}" != "--build-only" ]; then
  echo "== the guide's code blocks"
  /usr/bin/python3 -m pytest -q tests/python/guide_blocks.py
fi
echo "docs: $build/docs/html/index.html"
