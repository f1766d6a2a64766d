#!/usr/bin/env bash
# The main job: builds the tools library and the stand-in drivers, runs our GL ES 2 sample program
# under them, attaches the capture client over TCP, captures N frames (default 5) of its EGL and
# GL ES calls to a token file, prints the file as a text listing and checks that every frame holds
# both; then the same for our GL ES 1 sample program with its GL ES 1 calls and client data. Then it
# captures our OpenCL sample with report flags 0, 2, 3, 4 and 7 and two counters selected, and
# checks that its object creations and launches were recorded with the reports they bring and the
# counter samples. It builds in build/default (the default preset), or in
# the directory Y3D_BUILD_DIR names.
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-5}"
scripts/install-deps.sh
build=$(realpath -m "${Y3D_BUILD_DIR:-build/default}")
cmake --preset default -B "$build" -DY3D_VENDOR_LIB_DIR="$build/vendor/lib" ${Y3D_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" --target y3dtools_ombrel EGL_ombrel GLESv2_ombrel GLESv2S3D_ombrel \
  GLESv1_CM_ombrel y3d_launch y3d_gles2_sample y3d_gles1_sample y3dcapture y3d_list OpenCL_ombrel y3d_cl_sample
bin="$build/bin"
out="$build/demo.ystream"

# check_frames LISTING FAMILY_PREFIX WHAT: every one of the $frames frames of the listing holds the
# program's EGL calls (API tokens 0x0205....) and its calls of the family (0x0405.... GL ES 2/3,
# 0x0305.... GL ES 1).
check_frames() {
  awk -v want="$frames" -v family="$2" -v what="$3" '
    / frame start / { inFrame = 1; egl = 0; gl = 0; number = $NF; for (i = 1; i <= NF; ++i) if ($i == "frame") number = $(i + 1) }
    inFrame && $2 ~ /^0x0205/ { ++egl }
    inFrame && index($2, family) == 1 { ++gl }
    / frame stop / && inFrame {
      inFrame = 0; ++frames
      printf "frame %s: %d EGL calls, %d %s calls\n", number, egl, gl, what
      if (egl == 0 || gl == 0) bad = 1
    }
    END {
      if (frames != want) { printf "demo: %d frames in the capture, not %d\n", frames, want; exit 1 }
      if (bad) { printf "demo: a frame without EGL or %s calls\n", what; exit 1 }
      printf "demo: every frame holds the program'"'"'s EGL and %s calls\n", what
    }' "$1"
}

# capture_sample PROGRAM OUT REQUESTS...: runs the program under the launcher until it is stopped,
# captures $frames frames of it with the capture client (EGL API logging on: command 0x02020003
# with the value 1, and the requests given), and lists the token file to OUT.txt.
capture_sample() {
  local program="$1" file="$2"
  shift 2
  "$bin/y3d_launch" -- "$bin/$program" --pbuffer --frames 100000 >/dev/null &
  app=$!
  trap 'kill $app 2>/dev/null || true' EXIT
  "$bin/y3dcapture" --frames "$frames" --out "$file" --timeout 20 --command 0x02020003:01000000 "$@"
  kill $app 2>/dev/null || true
  wait $app 2>/dev/null || true
  trap - EXIT
  echo
  echo "Token file: $file"
  "$bin/y3d_list" "$file" | tee "$file.txt"
  echo
}

# The GL ES 2 sample: the capture client connects the GL ES 2/3 layer of the program's context
# (request 0x04020001: its calls go through the layer's shims) with GL ES API tokens on (request
# 0x04020003).
capture_sample y3d_gles2_sample "$out" --gl2 0x04020001:01000000 --gl2 0x04020003:01000000
check_frames "$out.txt" 0x0405 "GL ES"

# The GL ES 1 sample the same way: the capture client connects the GL ES 1 layer of each GL ES 1
# context as its init report arrives (request 0x03020002), with API tokens (0x03020003) and the
# client arrays and buffer bytes of its draws and uploads (0x03020006) on.
out1="$build/demo_gl1.ystream"
capture_sample y3d_gles1_sample "$out1" --gl1 0x03020002:01000000 --gl1 0x03020003:01000000 \
  --gl1 0x03020006:01000000
check_frames "$out1.txt" 0x0305 "GL ES 1"

# The OpenCL sample, waiting (blocking start) until the capture client has begun an OpenCL capture
# with report flags 0 (API calls), 2 (buffer contents), 3 (image contents), 4 (program sources,
# build statistics and kernels) and 7 (image formats), and the stand-in's counters 1:1 and 1:2
# sampled around every launch; the capture ends at the program's exit (flag 1 would end it at the
# sample's first context release).
clout="$build/demo_cl.ystream"
echo
OMBREL_PROFILER_ENABLE_BLOCKING=1 "$bin/y3d_launch" -- "$bin/y3d_cl_sample" --iterations 2 >"$build/demo_cl.out" 2>&1 &
app=$!
trap 'kill $app 2>/dev/null || true' EXIT
"$bin/y3dcapture" --cl --cl-reports 0,2,3,4,7 --cl-counter 1:1 --cl-counter 1:2 --out "$clout" --timeout 60
wait $app
trap - EXIT
grep checksum "$build/demo_cl.out" | tail -1
"$bin/y3d_list" "$clout" >"$clout.txt"
echo "Token file: $clout (listing in $clout.txt)"

# Each kind of creation is recorded, and each brings its report.
awk '
  BEGIN {
    n = split("0x08050006 clCreateContext,0x0805000b clCreateCommandQueue,0x08050010 clCreateBuffer," \
              "0x0805001e clCreateProgramWithSource,0x08050022 clBuildProgram,0x08050026 clCreateKernel," \
              "0x08030001 image formats,0x08010009 queue record,0x08040003 initial buffer contents," \
              "0x08040001 program source,0x08040002 build statistics,0x08030002 kernel record," \
              "0x08050045 clEnqueueNDRangeKernel,0x08060001 event profiling," \
              "0x0102000b counter sample,0x01020017 counter batch end", want, ",")
  }
  { ++count[tolower($2)] }
  END {
    for (i = 1; i <= n; ++i) {
      split(want[i], w, " ")
      name = substr(want[i], length(w[1]) + 2)
      printf "%-26s %s: %d\n", name, w[1], count[w[1]]
      if (!count[w[1]]) bad = 1
    }
    if (bad) { print "demo: a creation, launch or report is missing from the OpenCL capture"; exit 1 }
    print "demo: the OpenCL sample'"'"'s creations and launches are recorded with their reports and counter samples"
  }' "$clout.txt"
