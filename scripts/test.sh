#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: C++ under ctest, Python under pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test
bash scripts/build.sh build -DLOWTHRUST_BUILD_TESTS=ON -DLOWTHRUST_BUILD_BENCH=ON
(cd build && ctest --output-on-failure -j"$(nproc)")
if [ -d tests/python ] && ls tests/python/test_*.py >/dev/null 2>&1; then
  PYTHONPATH="$PWD/build/python" /usr/bin/python3 -m pytest -q tests/python
fi
