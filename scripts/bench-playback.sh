#!/usr/bin/env bash
# Times the playback side on a big token file, in one run:
#   index             the token file index over a capture of the GL ES call storm
#                     (bench/gl2_storm.cpp) whose frames are repeated to at least --min-bytes
#                     bytes (default 1 GiB), warm in the page cache: bytes and tokens per second
#   sequential read   a plain read of the same file, for the bound
#   apitrace info     apitrace's own reader on its trace of the same storm (a public GL tracer, for
#                     comparison; left out when apitrace is not installed): calls per second
#
#   scripts/bench-playback.sh [--calls N] [--frames F] [--min-bytes B]
#
# It builds in build/default (or the directory Y3D_BUILD_DIR names). The capture opens the
# profiler's port; give Y3D_PORT_LOCK (a lock file) to hold the port's lock while it runs.
set -euo pipefail
cd "$(dirname "$0")/.."

calls=20000
frames=3
min_bytes=$((1 << 30))
while [ $# -gt 0 ]; do
  case "$1" in
    --calls) calls="$2"; shift 2 ;;
    --frames) frames="$2"; shift 2 ;;
    --min-bytes) min_bytes="$2"; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench-playback: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$calls$frames$min_bytes" in *[!0-9]*) echo "bench-playback: the options take numbers" >&2; exit 2 ;; esac

build=$(realpath -m "${Y3D_BUILD_DIR:-build/default}")
cmake --build "$build" -j 6 --target y3dtools_ombrel EGL_ombrel GLESv2_ombrel GLESv2S3D_ombrel y3d_launch y3dcapture \
  gl2_storm bench_playback_index >/dev/null
storm=("$build/bin/gl2_storm" --calls "$calls" --frames "$frames")
bin="$build/bin"
export EGL_PLATFORM=surfaceless
# The storm program while it runs, and the work directory: both go at exit.
work=$(mktemp -d /tmp/y3d_bench_playback.XXXXXX)
app=""
trap '[ -z "$app" ] || kill "$app" 2>/dev/null || true; rm -rf "$work"' EXIT

echo "bench-playback: a capture of $frames storm frames of $calls calls of each kind ..."
capture() {
  # The program draws idle frames until the capture has begun, then the storm, then idle frames
  # until the capture client is done.
  env debug.egl.profiler=1 "$bin/y3d_launch" -- "${storm[@]}" --wait-file "$work/go" >"$work/storm.txt" 2>&1 &
  app=$!
  "$bin/y3dcapture" --frames $((frames + 200)) --timeout 120 --out "$work/capture.ystream" \
    --gl2 0x04020001:01000000 --gl2 0x04020003:01000000 --command 0x02020003:01000000 >"$work/client.txt" 2>&1 &
  local client=$!
  # The storm starts once the first frame is in (or the client is gone, or after 60 s).
  local waited=0
  until grep -q '^frame ' "$work/client.txt" 2>/dev/null || ! kill -0 "$client" 2>/dev/null || [ $((waited++)) -ge 600 ]; do
    sleep 0.1
  done
  touch "$work/go"
  local status=0
  wait "$client" || status=$?
  rm -f "$work/go"
  wait "$app" || true
  app=""
  if [ "$status" -ne 0 ]; then
    echo "bench-playback: the capture did not complete (status $status):" >&2
    cat "$work/client.txt" "$work/storm.txt" >&2
    exit 1
  fi
}
if [ -n "${Y3D_PORT_LOCK:-}" ]; then
  exec 9>"$Y3D_PORT_LOCK"
  flock 9
  capture
  flock -u 9
else
  capture
fi
tail -n1 "$work/client.txt"

echo "bench-playback: indexing (frames repeated to at least $min_bytes bytes, warm in the page cache) ..."
"$bin/bench_playback_index" --capture "$work/capture.ystream" --out "$work/big.ystream" --min-bytes "$min_bytes" \
  --benchmark_format=console 2>&1 | grep -E 'bench_playback_index:|^BM_'
rm -f "$work/big.ystream"

if command -v apitrace >/dev/null 2>&1; then
  echo "bench-playback: apitrace info on apitrace's trace of the same storm ..."
  apitrace trace --api egl --output "$work/storm.trace" "${storm[@]}" >/dev/null 2>"$work/apitrace.err" || {
    echo "bench-playback: the run under apitrace failed:" >&2
    cat "$work/apitrace.err" >&2
    exit 1
  }
  trace_calls=$(apitrace dump --color=never "$work/storm.trace" | grep -c '^[0-9]' || true)
  start=$(date +%s%N)
  apitrace info "$work/storm.trace" >/dev/null
  end=$(date +%s%N)
  awk -v calls="$trace_calls" -v ns=$((end - start)) -v bytes="$(stat -c %s "$work/storm.trace")" 'BEGIN {
    printf "apitrace info: %d calls, %d bytes in %.1f ms: %.2fM calls/s\n", calls, bytes, ns / 1e6, calls / (ns / 1e9) / 1e6 }'
else
  echo "bench-playback: apitrace is not installed: its column is left out"
fi
