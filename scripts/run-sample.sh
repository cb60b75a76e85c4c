#!/usr/bin/env bash
# Installs what is missing, builds Orvane and runs the sample job of samples/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

BUILD_DIR=${ORVANE_BUILD_DIR:-build}
OUT=${ORVANE_SAMPLE_OUT:-${TMPDIR:-/tmp}/orvane-sample}
mkdir -p "$OUT"
bash samples/run.sh "$PWD/$BUILD_DIR" "$OUT"
