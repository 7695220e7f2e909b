#!/usr/bin/env bash
# Builds the whole tree once with clang 14 beside the g++ build of
# scripts/test.sh: every target (the program, the tests, the benchmarks, the
# fuzz seed replays) with the project's warnings as errors, so that code g++
# takes and clang rejects or warns about is caught. Nothing is run: the tests
# run in the g++ builds. Unoptimised, which compiles fastest; clang's
# warnings come from its front end and do not depend on the optimisation.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build build-clang --parallel "$(nproc)"
