#!/usr/bin/env bash
# The main job: builds the tools library and the stand-in drivers, runs our GL ES sample program
# under them, attaches the capture client over TCP, captures N frames (default 5) to a token file
# and prints the file as a text listing.
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-5}"
scripts/install-deps.sh
cmake --preset default ${Y3D_CMAKE_ARGS:-} >/dev/null
cmake --build --preset default -j "$(nproc)" --target y3dtools_ombrel EGL_ombrel GLESv2_ombrel GLESv2S3D_ombrel \
  y3d_launch y3d_gles2_sample y3dcapture y3d_list
bin=build/default/bin
out=build/default/demo.ystream

# The program draws until it is stopped; the capture client attaches, turns EGL API logging on
# (command 0x02020003 with the value 1) and captures the frames.
"$bin/y3d_launch" -- "$bin/y3d_gles2_sample" --pbuffer --frames 100000 >/dev/null &
app=$!
trap 'kill $app 2>/dev/null || true' EXIT
"$bin/y3dcapture" --frames "$frames" --out "$out" --timeout 20 --command 0x02020003:01000000
kill $app 2>/dev/null || true
wait $app 2>/dev/null || true
trap - EXIT
echo
echo "Token file: $out"
"$bin/y3d_list" "$out"
