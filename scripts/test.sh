#!/usr/bin/env bash
# test.sh - full set-up (packages, configure, build), the library, plug-in and host program built
# once more with clang, then the whole test suite (last, so that its summary closes the output).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TVX_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh" "$build" -DTVX_BENCH=OFF

# Only whether clang compiles and links the project, so without optimisation and without the tests:
# the whole clang build with its suite takes longer than the g++ one, too long for CI on two cores.
clang_build="${TVX_CLANG_BUILD_DIR:-$root/build-clang-check}"
cmake -S "$root" -B "$clang_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DTVX_TESTS=OFF -DTVX_BENCH=OFF
cmake --build "$clang_build" -j "$(nproc 2>/dev/null || echo 2)"

cd "$build"
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" --timeout 600
