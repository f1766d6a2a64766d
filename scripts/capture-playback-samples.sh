#!/usr/bin/env bash
# Regenerates the small token files of the playback tests (tests/data/playback): our sample program
# on a pbuffer, captured with y3dcapture with EGL and GL ES 2/3 API tokens on, for 1 and 3 frames.
# It builds in build/default (or the directory Y3D_BUILD_DIR names) and opens the profiler's port,
# so it runs under the port's lock when one is given in Y3D_PORT_LOCK.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${Y3D_BUILD_DIR:-build/default}")
cmake --build "$build" -j 6 --target y3dtools_ombrel EGL_ombrel GLESv2_ombrel GLESv2S3D_ombrel y3d_launch \
  y3d_gles2_sample y3dcapture
bin="$build/bin"
out=tests/data/playback

capture() {  # frames file
  DISPLAY= "$bin/y3d_launch" -- "$bin/y3d_gles2_sample" --pbuffer --frames 100000 >/dev/null &
  local app=$!
  "$bin/y3dcapture" --frames "$1" --out "$2" --timeout 30 --command 0x02020003:01000000 \
    --gl2 0x04020001:01000000 --gl2 0x04020003:01000000
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}

run() {
  capture 1 "$out/sample_pbuffer_1frame.ystream"
  capture 3 "$out/sample_pbuffer_3frames.ystream"
}
if [ -n "${Y3D_PORT_LOCK:-}" ]; then
  exec 9>"$Y3D_PORT_LOCK"
  flock 9
fi
run
