#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Safe to run again: it
# only calls apt-get when a package is missing.
set -euo pipefail

packages=(
  build-essential g++ clang libclang-rt-14-dev cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3
  # Mesa's EGL and GL ES (llvmpipe) under the stand-in vendor drivers, and their headers
  libegl1 libegl-mesa0 libgles2 libgl1-mesa-dri libegl-dev libgles-dev libx11-dev
  # windows for window surfaces, and unmodified GL ES programs for the end-to-end tests
  xvfb xauth mesa-utils glmark2-es2-x11 libsdl2-tests apitrace apitrace-tracers
  # PoCL's CPU OpenCL under the stand-in OpenCL driver, the system's loader, the headers, and
  # unmodified OpenCL programs
  pocl-opencl-icd ocl-icd-libopencl1 ocl-icd-opencl-dev opencl-c-headers clinfo clpeak
  # Mesa's GL ES 1.1 under the stand-in GL ES 1 driver, and a waffle program that asks for it
  libgles1 waffle-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
