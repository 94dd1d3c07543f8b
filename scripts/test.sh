#!/usr/bin/env bash
# Sets up the machine, builds Tessaryn with warnings as errors and runs the whole test suite; then
# the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer, and every fuzz target
# on its seed corpus for a short while. Each stage is a workflow preset (CMakePresets.json); a
# workflow uses one configure preset, so the three builds are three workflows.
set -euo pipefail
cd "$(dirname "$0")/.."
# The fuzz stage needs clang-19 and its sanitizer run-times.
TESSARYN_SETUP_FUZZ=1 bash scripts/setup.sh
# Developer build; every test but the fuzz and soak labels, two at a time.
cmake --workflow --preset ci
# The asan test preset runs the unit label, so only the unit test programs are built, with line
# tables (-g1): all the sanitizers' reports need, and a quarter faster to build than full -g.
cmake --workflow --preset ci-asan
# A developer's run gives each target 30 s; here 10 s is enough to replay the corpus and explore.
TESSARYN_FUZZ_SECONDS="${TESSARYN_FUZZ_SECONDS:-10}" cmake --workflow --preset ci-fuzz
