#!/usr/bin/env bash
# Installs what is missing, builds, and runs what the project has so far.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release
cmake --build --preset release --target kivo-gen kivo

echo
echo "The application server and the team connection are not built yet: the program starts with its"
echo "application shell (language, status line, trace log) but opens no catalogue. The catalogue tables"
echo "and the table engine are shown with a generated demo catalogue:"
echo
./build/release/tools/kivo-gen --catalogues 2 --size demo --show --out build/demo

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo
    echo "Starting kivo (trace log: ./KIVO.log)"
    exec ./build/release/src/client/app/kivo /LOG
else
    echo
    echo "No desktop display found: start ./build/release/src/client/app/kivo on a desktop."
fi
