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
password="$(cat "$demo/demo-password.txt")"
echo
echo "kivo-server runs on 127.0.0.1:$port (HTTP) with the demo catalogues."
echo "Log in as user 'demo' with the password: $password"
echo "(kept in $demo/demo-password.txt; delete $demo to start over with a new one)"

# The demo client keeps its own settings and cache under build/demo, configured for this server.
export XDG_CONFIG_HOME="$PWD/$demo/config"
mkdir -p "$XDG_CONFIG_HOME/KIVO" "$demo/cache"
ini="$XDG_CONFIG_HOME/KIVO/KIVO.ini"
if [ ! -f "$ini" ]; then
    cat >"$ini" <<INI
[TEAMClient]
ServerName=127.0.0.1
Port=$port
ServerProtocol=HTTP
LastUserName=demo
PathToCacheFolder=$PWD/$demo/cache
OfflineClient=1
INI
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Starting kivo (trace log: ./KIVO.log); the server stops when the program ends."
    ./build/release/src/client/kivo/kivo /LOG
else
    echo "No desktop display found: start kivo on a desktop with"
    echo "  XDG_CONFIG_HOME=$XDG_CONFIG_HOME ./build/release/src/client/kivo/kivo"
    echo "The server runs until Ctrl+C."
    wait "$server"
fi
