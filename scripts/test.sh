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

# A throw-away PostgreSQL server with PostGIS for the database tests, stopped however they end.
PG_TEST_SERVER=$PWD/tests/support/pg-test-server.sh
pg_server=$(bash "$PG_TEST_SERVER" start)
eval "$pg_server"
trap 'bash "$PG_TEST_SERVER" stop "$ORVANE_TEST_PGDIR"' EXIT

(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 600)

# The script host's tests again under AddressSanitizer and UndefinedBehaviorSanitizer, with leak
# checking: embedded Python and the lifetime of the objects that scripts see. Only that test
# executable is built there.
ASAN_DIR=${ORVANE_ASAN_BUILD_DIR:-build-asan}
ORVANE_BUILD_DIR=$ASAN_DIR ORVANE_BUILD_TYPE=Debug ORVANE_BUILD_TARGETS=scripthost_tests \
    bash scripts/build.sh -DORVANE_SANITIZE=ON -DORVANE_BUILD_BENCH=OFF
(cd "$ASAN_DIR" && ctest -L scripthost --output-on-failure -j "$(nproc)" --timeout 600)

# The image viewer's tests again under the same sanitizers: the reading thread shares the image,
# its buffers and the picture with the GUI thread. Only that test executable is built there.
ORVANE_BUILD_DIR=$ASAN_DIR ORVANE_BUILD_TYPE=Debug ORVANE_BUILD_TARGETS=viewer_tests \
    bash scripts/build.sh -DORVANE_SANITIZE=ON -DORVANE_BUILD_BENCH=OFF
# Undefined behaviour fails the test; fontconfig's process-long allocations are no leak of ours.
LEAK_SUPPRESSIONS=$PWD/tests/viewer/lsan.supp
(cd "$ASAN_DIR" &&
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$LEAK_SUPPRESSIONS:fast_unwind_on_malloc=0 \
    ctest -L viewer --output-on-failure -j "$(nproc)" --timeout 600)

# The fuzz targets of the readers of outside input, built with clang's libFuzzer, each run for
# a short time over its seed corpus (tests/fuzz/corpus/<name>). New inputs go to a throw-away
# folder, so the seeds stay as they are; a crash ends the run and leaves the input that caused it
# in the fuzz build folder (crash-<name>-...).
FUZZ_DIR=${ORVANE_FUZZ_BUILD_DIR:-build-fuzz}
FUZZ_SECONDS=${ORVANE_FUZZ_SECONDS:-5}
ORVANE_BUILD_DIR=$FUZZ_DIR ORVANE_BUILD_TYPE=Debug ORVANE_BUILD_TARGETS=fuzz_targets \
    bash scripts/build.sh -DORVANE_FUZZ=ON -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
fuzz_work=$(mktemp -d)
trap 'rm -rf "$fuzz_work"; bash "$PG_TEST_SERVER" stop "$ORVANE_TEST_PGDIR"' EXIT
root=$PWD
fuzzed=0
for seeds in tests/fuzz/corpus/*/; do
    name=$(basename "$seeds")
    mkdir -p "$fuzz_work/$name"
    "$root/$FUZZ_DIR/tests/fuzz/fuzz_$name" -max_total_time="$FUZZ_SECONDS" \
        -artifact_prefix="$root/$FUZZ_DIR/crash-$name-" "$fuzz_work/$name" "$root/$seeds"
    fuzzed=$((fuzzed + 1))
done
# A crash has ended the script above; every target that ran came through.
echo "fuzz: $fuzzed passed, 0 failed"
