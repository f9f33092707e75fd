#!/usr/bin/env bash
# run.sh - full set-up (packages, configure, build), then the main job: the centerline graph of the
# built-in vessel phantom (or of the NIfTI label image given as argument), with its summary, and a
# picture of the graph coloured by diameter with its legend.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TVX_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh" "$build" -DTVX_BENCH=ON
graph="$build/centerlines.graphml"
picture="$build/centerlines.png"
if [ "$#" -gt 0 ] && [[ "$1" == *.nii || "$1" == *.nii.gz ]]; then
  label="$1"
  "$build/host/tervanix" extract -o "$graph" "$@"
else
  label="$build/phantom-label.nii.gz"
  "$build/host/tervanix" extract -o "$graph" --save-phantom "$label" "$@"
fi
# The picture needs an OpenGL context (Mesa's llvmpipe works headless); the graph is the main result.
if "$build/host/tervanix" render "$graph" --label "$label" --colour-by diameter --view 3d,axial -o "$picture"; then
  echo "Picture of the graph (3-D view and the label's axial slice through it, coloured by diameter): $picture"
fi
