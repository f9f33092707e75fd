#!/usr/bin/env bash
# test.sh - full set-up (packages, configure, build), then the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TVX_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh" "$build" -DTVX_BENCH=OFF
cd "$build"
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" --timeout 600
