#!/usr/bin/env bash
# Installs the Debian packages that building and running need (bash scripts/setup.sh) and, with
# --test, those the tests, the static checks, the fuzzing and the user guide need too; quiet and
# quick when all are present.
set -euo pipefail
packages=(cmake g++ make libboost-python-dev libxerces-c-dev libeigen3-dev python3-dev
          python3-numpy python3-matplotlib python3-pandas python3-setuptools python3-distributed python3-tqdm)
if [ "${1:-}" = "--test" ]; then
  packages+=(libgtest-dev libbenchmark-dev python3-pytest flake8 python3-mypy clang-format clang-tidy clang
             libfuzzer-14-dev python3-sphinx python3-myst-parser)
fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
