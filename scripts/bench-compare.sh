#!/usr/bin/env bash
# Times the same storms of GL ES calls as plain programs: bench/gl2_storm.cpp (glClearColor,
# glBlendColor, glUniform4f, glDrawArrays of one point, then 4 MB glBufferSubData and 1024x1024
# glTexSubImage2D uploads beside a memcpy of the same bytes) and bench/gl1_storm.cpp (GL ES 1:
# glColor4f, glTranslatef, glDrawArrays of one point), each in one run:
#   driver alone      the program on Mesa directly
#   library idle      through the launcher on the stand-in drivers with the tools library loaded,
#                     no profiler attached
#   capturing         the same, with the capture client attached, the layer connected and API
#                     tokens on (GL ES 2/3: buffer and texture capture on too, the uploads' bytes
#                     in their tokens, the objects' contents after them), every storm frame over
#                     TCP; for GL ES 1 only when y3dcapture sends GL ES 1 requests (--gl1)
#   apitrace          under "apitrace trace" (a public GL tracer, for comparison; not part of CI)
# and prints, per storm, a table of ns per call and ns added per call against the driver alone,
# and for GL ES 2 one of the uploads' bandwidth.
#
#   scripts/bench-compare.sh [--calls N] [--frames F] [--install]
#
# It builds in build/default (the default preset), or in the directory Y3D_BUILD_DIR names.
# --install installs apitrace (Debian package) when it is missing; without it that column is
# left out when apitrace is not there.
set -euo pipefail
cd "$(dirname "$0")/.."

calls=100000
frames=5
install=0
while [ $# -gt 0 ]; do
  case "$1" in
    --calls) calls="$2"; shift 2 ;;
    --frames) frames="$2"; shift 2 ;;
    --install) install=1; shift ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench-compare: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$calls$frames" in *[!0-9]*) echo "bench-compare: --calls and --frames take numbers" >&2; exit 2 ;; esac

scripts/install-deps.sh >/dev/null
if ! command -v apitrace >/dev/null 2>&1 && [ "$install" = 1 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends apitrace >/dev/null
fi

# The build directory: the default preset's, or Y3D_BUILD_DIR.
build=$(realpath -m "${Y3D_BUILD_DIR:-build/default}")
log=$(mktemp /tmp/y3d_bench_compare_build.XXXXXX)
if ! { cmake --preset default -B "$build" -DY3D_VENDOR_LIB_DIR="$build/vendor/lib" ${Y3D_CMAKE_ARGS:-} &&
       cmake --build "$build" -j "$(nproc)" --target y3dtools_ombrel EGL_ombrel GLESv2_ombrel GLESv2S3D_ombrel \
         y3d_launch y3dcapture gl2_storm gl1_storm GLESv1_CM_ombrel; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "bench-compare: the build failed (whole log: $log)" >&2
  exit 1
fi
rm -f "$log"
bin="$build/bin"
work=$(mktemp -d /tmp/y3d_bench_compare.XXXXXX)
app=""
cleanup() {
  if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export EGL_PLATFORM=surfaceless
# "storm NAME NS" lines of a run -> NAME NS
results() { awk '$1 == "storm" { print $2, $3 }' "$1"; }

echo "bench-compare: $calls calls of each kind per frame, $frames frames, medians over the frames"

# run_storm PROGRAM AIMS REQUESTS...: the program's storm in every setup, into $work/PROGRAM.*.txt,
# and its table. AIMS names the aims column ("gl2" or "gl1"); REQUESTS are the capture client's
# layer requests (none: no capturing column).
run_storm() {
  local program=$1 aims=$2
  shift 2
  local out="$work/$program"
  local storm=("$bin/$program" --calls "$calls" --frames "$frames")
  echo
  echo "$program:"
  echo "  driver alone ..."
  "${storm[@]}" >"$out.driver.txt"

  echo "  library idle ..."
  env debug.egl.profiler=0 "$bin/y3d_launch" -- "${storm[@]}" >"$out.idle.txt"

  local have_capture=0 captured=""
  if [ $# -gt 0 ]; then
    echo "  capturing ..."
    # The program draws idle frames until the capture has begun, then the storm frames, then idle
    # frames until the capture client is done.
    local wait_file="$work/go"
    env debug.egl.profiler=1 "$bin/y3d_launch" -- "${storm[@]}" --wait-file "$wait_file" >"$out.capturing.txt" \
      2>"$out.capturing.err" &
    app=$!
    "$bin/y3dcapture" --frames $((frames + 200)) --timeout 120 --out "$out.ystream" "$@" \
      --command 0x02020003:01000000 >"$out.client.txt" 2>&1 &
    local client=$!
    for _ in $(seq 600); do
      grep -q '^frame ' "$out.client.txt" 2>/dev/null && break
      kill -0 "$client" 2>/dev/null || break
      sleep 0.1
    done
    touch "$wait_file"
    local capture_status=0
    wait "$client" || capture_status=$?
    rm -f "$wait_file"
    wait "$app" || true
    app=""
    if [ "$capture_status" -ne 0 ] || ! grep -q '^storm ' "$out.capturing.txt"; then
      echo "bench-compare: the capture did not complete (status $capture_status):" >&2
      cat "$out.client.txt" "$out.capturing.err" >&2
      exit 1
    fi
    # Every storm frame must be in the capture: the frames with at least one token per call of
    # the three recorded kinds.
    local storm_frames
    storm_frames=$(awk -v c="$calls" '/^frame / && $3 + 0 >= 3 * c { ++n } END { print n + 0 }' "$out.client.txt")
    if [ "$storm_frames" -ne "$frames" ]; then
      echo "bench-compare: $storm_frames of the $frames storm frames are in the capture:" >&2
      cat "$out.client.txt" >&2
      exit 1
    fi
    captured=$(tail -n1 "$out.client.txt")
    have_capture=1
  else
    echo "  capturing: y3dcapture sends no requests to this layer yet"
  fi

  have_apitrace=0
  if command -v apitrace >/dev/null 2>&1; then
    echo "  apitrace ..."
    if apitrace trace --api egl --output "$out.trace" "${storm[@]}" >"$out.apitrace.txt" 2>"$out.apitrace.err" &&
       grep -q '^storm ' "$out.apitrace.txt"; then
      have_apitrace=1
    else
      echo "bench-compare: the run under apitrace failed:" >&2
      cat "$out.apitrace.err" >&2
    fi
  else
    echo "  apitrace: not installed (run with --install to install the Debian package)"
  fi

  echo
  printf '%-14s %10s %18s' "ns per call" "driver" "library idle"
  [ "$have_capture" = 1 ] && printf ' %18s' "capturing"
  [ "$have_apitrace" = 1 ] && printf ' %18s' "apitrace"
  if [ "$aims" = gl2 ]; then
    printf '  %s\n' "aims (idle +10; capturing +50, draws +100)"
  else
    printf '  %s\n' "aims (idle +15; capturing +100)"
  fi
  while read -r name driver; do
    row() {  # the setup's ns for this call, and the ns it adds to the driver alone
      local ns
      ns=$(results "$1" | awk -v n="$name" '$1 == n { print $2 }')
      awk -v a="$ns" -v d="$driver" 'BEGIN { printf "%8.1f (%+7.1f)", a, a - d }'
    }
    printf '%-14s %10.1f %18s' "$name" "$driver" "$(row "$out.idle.txt")"
    [ "$have_capture" = 1 ] && printf ' %18s' "$(row "$out.capturing.txt")"
    [ "$have_apitrace" = 1 ] && printf ' %18s' "$(row "$out.apitrace.txt")"
    added() { [ -f "$1" ] && results "$1" | awk -v n="$name" -v d="$driver" '$1 == n { print $2 - d }'; }
    awk -v i="$(added "$out.idle.txt")" -v c="$(added "$out.capturing.txt")" -v n="$name" -v a="$aims" \
      -v captured="$have_capture" 'BEGIN {
      idle = a == "gl2" ? 10 : 15
      cap = a == "gl1" ? 100 : n == "glDrawArrays" ? 100 : 50
      printf "  idle %s", i <= idle ? "met" : "missed"
      if (captured == 1) printf ", capturing %s", c <= cap ? "met" : "missed"
      printf "\n" }'
  done < <(results "$out.driver.txt")
  [ "$have_capture" = 1 ] && echo "capturing: $captured"
  return 0
}

# "upload NAME NS BYTES" lines of a run -> MB/s
bandwidth() {
  [ -f "$1" ] && awk -v n="$2" '$1 == "upload" && $2 == n { printf "%10.0f", $4 / $3 * 1000 }' "$1"
}
# The uploads of the GL ES 2 storm, after its run.
uploads_table() {
  local out="$work/gl2_storm"
  echo
  printf '%-16s %10s %12s %12s' "upload MB/s" "driver" "library idle" "capturing"
  [ "$have_apitrace" = 1 ] && printf ' %12s' "apitrace"
  printf '\n'
  for name in glBufferSubData glTexSubImage2D memcpy; do
    printf '%-16s %10s %12s %12s' "$name" "$(bandwidth "$out.driver.txt" "$name")" \
      "$(bandwidth "$out.idle.txt" "$name")" "$(bandwidth "$out.capturing.txt" "$name")"
    [ "$have_apitrace" = 1 ] && printf ' %12s' "$(bandwidth "$out.apitrace.txt" "$name")"
    printf '\n'
  done
  return 0
}

run_storm gl2_storm gl2 \
  --gl2 0x04020001:01000000 --gl2 0x04020003:01000000 --gl2 0x04020005:01000000 --gl2 0x04020007:01000000
uploads_table
# GL ES 1: connect and API log.
if "$bin/y3dcapture" --help 2>&1 | grep -q -- '--gl1'; then
  run_storm gl1_storm gl1 --gl1 0x03020002:01000000 --gl1 0x03020003:01000000
else
  run_storm gl1_storm gl1
fi
