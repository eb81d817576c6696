#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program on its embedded defaults: a local application
# server on SQLite with a demo catalogue, and the client.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release
cmake --build --preset release --target kivo-gen kivo kivo-server kivo-admin

bin=./build/release/src/server
demo=build/demo
mkdir -p "$demo"
database="$demo/server.db"
if [ ! -f "$database" ]; then
    # The demo user's password is drawn once and kept next to the database, readable by its owner only;
    # KIVO_DEMO_PASSWORD chooses it instead.
    umask 077
    password="${KIVO_DEMO_PASSWORD:-$(head -c 12 /dev/urandom | base64 | tr -d '/+=')}"
    printf '%s\n' "$password" >"$demo/demo-password.txt"
    "$bin/kivo-admin" init "$database"
    "$bin/kivo-admin" demo "$database" --catalogues 2
    printf '%s\n' "$password" | "$bin/kivo-admin" add-user "$database" demo "Demo User"
    for kdb in 0 1 2; do "$bin/kivo-admin" grant "$database" demo "$kdb" 4; done
fi
echo
"$bin/kivo-admin" stats "$database"

port="${KIVO_PORT:-8099}"
"$bin/kivo-server" --db "$database" --port "$port" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
sleep 1
echo
echo "kivo-server runs on 127.0.0.1:$port (HTTP) with the demo catalogues; user 'demo', password in"
echo "$demo/demo-password.txt. The client's login window is not built yet: the program starts with its"
echo "application shell (language, status line, trace log)."

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Starting kivo (trace log: ./KIVO.log); the server stops when the program ends."
    ./build/release/src/client/app/kivo /LOG
else
    echo "No desktop display found: start ./build/release/src/client/app/kivo on a desktop. The server"
    echo "runs until Ctrl+C."
    wait "$server"
fi
