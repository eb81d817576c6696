#!/usr/bin/env bash
# Builds in Release and runs the benchmarks on full-size generated catalogues; prints the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release
cmake --build --preset release --target kivo_bench
./build/release/bench/kivo_bench "$@"
