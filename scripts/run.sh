#!/usr/bin/env bash
# run.sh - full set-up (packages, configure, build), then the main job: the centerline graph of the
# built-in vessel phantom (or of the NIfTI label image given as argument), with its summary.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TVX_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh" "$build" -DTVX_BENCH=ON
"$build/host/tervanix" extract -o "$build/centerlines.graphml" "$@"
