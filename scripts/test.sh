#!/usr/bin/env bash
# Installs what is missing, builds Orvane and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

BUILD_DIR=${ORVANE_BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
export NO_PROXY=127.0.0.1,localhost
export no_proxy=$NO_PROXY
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 600
