#!/usr/bin/env bash
# Installs what is missing, builds, and runs what the project has so far.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release
cmake --build --preset release --target kivo-gen

echo
echo "The desktop client and the application server are not built yet: this run shows the catalogue"
echo "tables and the table engine they stand on, with a generated demo catalogue."
echo
./build/release/tools/kivo-gen --catalogues 2 --size demo --show --out build/demo
