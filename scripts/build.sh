#!/usr/bin/env bash
# Configures and builds Orvane into ./build (Release with debug info, Ninja, ccache when present).
# ORVANE_BUILD_DIR, ORVANE_BUILD_TYPE and ORVANE_JOBS change the folder, type and parallel jobs;
# ORVANE_BUILD_TARGETS (blank-separated) builds only those targets. Arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${ORVANE_BUILD_DIR:-build}
BUILD_TYPE=${ORVANE_BUILD_TYPE:-RelWithDebInfo}
JOBS=${ORVANE_JOBS:-$(nproc)}

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$PWD"
    export CCACHE_NOHASHDIR=1
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${launcher[@]}" "$@"
targets=()
for t in ${ORVANE_BUILD_TARGETS:-}; do
    targets+=(--target "$t")
done
cmake --build "$BUILD_DIR" -j "$JOBS" "${targets[@]}"
