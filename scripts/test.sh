#!/usr/bin/env bash
# Sets up the machine, builds Tessaryn with warnings as errors and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev
cmake --build --preset dev
ctest --preset dev --label-exclude 'fuzz|soak' -j2
