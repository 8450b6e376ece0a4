#!/usr/bin/env bash
# Sets up what is missing, builds, and solves the bundled GTO -> GEO transfer end to end: the
# solver's summary on the console, then the solution report, the trajectory file and its figure
# in out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DLOWTHRUST_BUILD_TESTS=OFF -DLOWTHRUST_BUILD_BENCH=OFF
mkdir -p out
export PYTHONPATH="$PWD/build/python${PYTHONPATH:+:$PYTHONPATH}"
lowthrust() { /usr/bin/python3 -m lowthrust "$@"; }
lowthrust solve examples/gto_geo.xml \
  --report out/gto_geo_report.txt --trajectory out/gto_geo_trajectory.txt
lowthrust plot out/gto_geo_trajectory.txt -o out/gto_geo.png
echo
echo "== out/gto_geo_report.txt"
cat out/gto_geo_report.txt
