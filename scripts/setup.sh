#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent and non-interactive; runs as root or through sudo.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git
    clang libclang-rt-14-dev clang-format
    libgtest-dev libgmock-dev libbenchmark-dev unrtf
    zlib1g-dev libsqlite3-dev sqlite3 libxxhash-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev qtkeychain-qt6-dev
    qt6-translations-l10n breeze-icon-theme libqt6svg6
    libcurl4-openssl-dev libsodium-dev libssl-dev libgsf-1-dev
    # the maildir mail-client plug-in, and the local SMTP server its tests send to
    libgmime-3.0-dev python3-aiosmtpd
    # making and checking the Debian packages (scripts/package-check.sh)
    dpkg-dev desktop-file-utils appstream systemd groff-base man-db
    # the window tests under a virtual X server
    xvfb xauth
)
# Packages a script needs beyond these (the screenshots' virtual X server).
read -r -a extra <<<"${KIVO_EXTRA_PACKAGES:-}"
packages+=("${extra[@]}")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
