#!/usr/bin/env bash
# Configures and builds into build/ (or $1) for Debian's interpreter; extra arguments go to cmake.
# LOWTHRUST_WERROR=ON in the environment turns compiler warnings into errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" --no-warn-unused-cli -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DLOWTHRUST_WERROR="${LOWTHRUST_WERROR:-OFF}" "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
