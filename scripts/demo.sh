#!/usr/bin/env bash
# The main job: builds the tools library, runs a program under it, attaches the capture client
# over TCP, captures N frames to a token file and prints the file as a text listing.
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-5}"
scripts/install-deps.sh
cmake --preset default ${Y3D_CMAKE_ARGS:-} >/dev/null
cmake --build --preset default -j "$(nproc)" --target y3d_demo y3dcapture y3d_list
bin=build/default/bin
out=build/default/demo.ystream

"$bin/y3d_demo" --seconds 30 &
demo=$!
trap 'kill $demo 2>/dev/null || true' EXIT
"$bin/y3dcapture" --frames "$frames" --out "$out" --timeout 20
kill $demo 2>/dev/null || true
wait $demo 2>/dev/null || true
trap - EXIT
echo
echo "Token file: $out"
"$bin/y3d_list" "$out"
