#!/usr/bin/env bash
# Sets up the machine, builds Tessaryn with warnings as errors and runs the whole test suite; then
# the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer, and every fuzz target
# on its seed corpus for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
# The fuzz stage needs clang-19 and its sanitizer run-times.
TESSARYN_SETUP_FUZZ=1 bash scripts/setup.sh
cmake --preset dev
cmake --build --preset dev
ctest --preset dev --label-exclude 'fuzz|soak' -j2

# The asan test preset runs the unit label, so only the unit test programs are built. Line tables
# (-g1) are all the sanitizers' reports need, and they build a quarter faster than full -g.
cmake --preset asan -DCMAKE_CXX_FLAGS_DEBUG=-g1
cmake --build --preset asan --target tessaryn_unit_tests
ctest --preset asan -j2

# A developer's run gives each target 30 s; here 10 s is enough to replay the corpus and explore.
cmake --preset fuzz
cmake --build --preset fuzz --target tessaryn_fuzzers
TESSARYN_FUZZ_SECONDS="${TESSARYN_FUZZ_SECONDS:-10}" ctest --test-dir build/fuzz -L fuzz -j2 \
  --output-on-failure
