#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. Release build: unit and integration tests, a short smoke run of the benchmarks, the window tests
#      under a virtual X server, and the Debian packages made, checked, installed and run;
#   2. clang build with address and undefined-behaviour sanitizers: the tests again, and each fuzz
#      target for a bounded time (KIVO_FUZZ_SECONDS, default 30).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)

cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

# The benchmarks are measured with scripts/bench.sh; here they only have to run.
./build/release/bench/kivo_bench --kivo_catalogues=2 --kivo_scale=0.02 --benchmark_min_time=0.01 >/dev/null
./build/release/bench/kivo_server_bench --kivo_scale=0.02 --kivo_sessions=4 --kivo_seconds=0.2 \
    --benchmark_min_time=0.01 >/dev/null

# A user's journey and the pictures of the windows under a real X server; then the Debian packages,
# installed and run.
mkdir -p build/screenshots
KIVO_SCREENSHOTS=build/screenshots QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
    ./build/release/tests/kivo_tests --gtest_brief=1 \
    --gtest_filter='TeamWindow.Journey*:TeamWindow.Toolbars*:TeamWindow.Screenshots:HelpWindow.*'
KIVO_JOBS="$jobs" scripts/package-check.sh build/release

cmake --preset asan -DKIVO_FUZZ_SECONDS="${KIVO_FUZZ_SECONDS:-30}"
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
