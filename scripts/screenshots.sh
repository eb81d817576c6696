#!/usr/bin/env bash
# Pictures of the main window and the login and reconcile dialogs for a reviewer, made by the widget
# tests under a virtual X server. They are test artefacts: kept in the folder given (default
# build/screenshots), never committed.
set -euo pipefail
cd "$(dirname "$0")/.."

folder="$(realpath -m "${1:-build/screenshots}")"
KIVO_EXTRA_PACKAGES="xvfb xauth" scripts/setup.sh
cmake --preset release
cmake --build --preset release --target kivo_tests kivo-server
mkdir -p "$folder"
KIVO_SCREENSHOTS="$folder" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24" \
    ./build/release/tests/kivo_tests --gtest_filter='*Screenshots*'
ls -l "$folder"
