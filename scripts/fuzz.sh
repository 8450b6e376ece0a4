#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, the library under AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each named target for a number of seconds on a copy of its corpus:
#
#   bash scripts/fuzz.sh reader 60       # the problem-file reader
#   bash scripts/fuzz.sh numeric 60      # the shooting residual and a short propagation
#   bash scripts/fuzz.sh writers 60      # the trajectory file and the XML and JSON reports
#   bash scripts/fuzz.sh all 60          # the three, one after the other (CI)
#
# The corpus in fuzz/corpus/<target> is only read: new inputs go into a work folder
# (LOWTHRUST_FUZZ_WORK, default a temporary folder, removed afterwards unless a target found
# something). The inputs of past findings (fuzz/regressions/<target>) run first. A finding (crash,
# sanitizer report, timeout, memory above the limit) stops the run: the script prints the input
# in base64 and as a hex dump and exits 1. Extra arguments after the seconds go to libFuzzer.
# LOWTHRUST_FUZZ_BUILD names the build folder (default build-fuzz), LOWTHRUST_JOBS the build jobs (2).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  echo "usage: bash scripts/fuzz.sh reader|numeric|writers|all [seconds] [libFuzzer options...]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
case "$1" in
  reader | numeric | writers) targets=("$1") ;;
  all) targets=(reader numeric writers) ;;
  *) usage ;;
esac
seconds=${2:-60}
[[ "$seconds" =~ ^[0-9]+$ ]] || usage
shift $(($# >= 2 ? 2 : 1))

build=${LOWTHRUST_FUZZ_BUILD:-build-fuzz}
cmake -S . -B "$build" --no-warn-unused-cli -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLOWTHRUST_FUZZ=ON -DLOWTHRUST_BUILD_TESTS=OFF -DLOWTHRUST_BUILD_PYTHON=OFF -DLOWTHRUST_BUILD_BENCH=OFF \
  -DLOWTHRUST_WERROR="${LOWTHRUST_WERROR:-OFF}" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
names=()
for t in "${targets[@]}"; do names+=("Fuzz${t^}"); done
cmake --build "$build" -j"${LOWTHRUST_JOBS:-2}" --target "${names[@]}"

if [ -n "${LOWTHRUST_FUZZ_WORK:-}" ]; then
  work=$LOWTHRUST_FUZZ_WORK
  mkdir -p "$work"
  keep=1
else
  work=$(mktemp -d /tmp/lowthrust-fuzz.XXXXXX)
  keep=0
fi

status=0
for t in "${targets[@]}"; do
  dir="$work/$t"
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  cp -r "fuzz/corpus/$t/." "$dir/corpus/"
  seeds=()
  [ -d "fuzz/regressions/$t" ] && seeds+=("$root/fuzz/regressions/$t")
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$dir/")
  [ "$t" = reader ] && options+=(-dict="$root/fuzz/corpus/xml.dict")
  echo "== fuzzing $t for $seconds s"
  set +e
  (cd "$dir" && "$root/$build/fuzz/Fuzz${t^}" "${options[@]}" "$@" "$dir/corpus" "${seeds[@]}") >"$dir/log" 2>&1
  code=$?
  set -e
  grep -E '^(stat::|#[0-9]+[[:space:]]+DONE)' "$dir/log" || true
  found=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
    -o -name 'leak-*' -o -name 'slow-unit-*' \) | sort)
  if [ "$code" -ne 0 ] || [ -n "$found" ]; then
    status=1
    echo "== $t: FINDING (libFuzzer exit $code); the end of its log:"
    grep -v -E '^#[0-9]+[[:space:]]' "$dir/log" | tail -n 60
    for f in $found; do
      echo "== input $(basename "$f") ($(wc -c <"$f") bytes), base64:"
      base64 "$f"
      echo "== hex:"
      od -A x -t x1z -v "$f" | head -n 64
    done
    keep=1
  fi
done

if [ "$keep" -eq 1 ]; then
  echo "== work folder kept: $work"
else
  rm -rf "$work"
fi
exit "$status"
