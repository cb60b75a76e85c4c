#!/usr/bin/env bash
# The README's main job on the data in samples/. Arguments: build folder, output folder.
# Until the batch program and the catalogue exporter exist, it runs the utilities' checks.
set -euo pipefail
BUILD=$1
OUT=$2
echo "Orvane sample run: the batch program is not built yet; running the utilities' checks."
"$BUILD/bin/utilities_tests" --gtest_brief=1 | tee "$OUT/utilities_tests.txt"
echo "Output written to $OUT"
