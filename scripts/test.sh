#!/usr/bin/env bash
# Builds and runs the tests of one preset (default: "default").
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/install-deps.sh
cmake --preset "$preset" ${Y3D_CMAKE_ARGS:-}
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset"
