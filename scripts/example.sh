#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the main job on a bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
./build/lowthrust_demo
