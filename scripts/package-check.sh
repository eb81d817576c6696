#!/usr/bin/env bash
# Makes the Debian packages kivo and kivo-server from a configured and built folder (default
# build/release), checks their contents and shipped files, installs both, runs the installed programs
# and removes the packages again (unless they were installed before). Exits non-zero on any failure.
#   scripts/package-check.sh [BUILD_FOLDER]
# KIVO_JOBS: parallel jobs for what is still to be built (default: the number of cores).
# Runs as root or through sudo (for apt-get); needs the packages of scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
[ -f "$build/CPackConfig.cmake" ] || { echo "package-check: $build is not a configured build folder" >&2; exit 1; }
build="$(cd "$build" && pwd)"

passes=0
failures=0
fail() {
    echo "package-check: FAILED: $*" >&2
    failures=$((failures + 1))
}
pass() {
    echo "package-check: ok: $*"
    passes=$((passes + 1))
}
section() { printf '\n== %s\n' "$*"; }

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "package-check: need root or sudo to install the packages" >&2; exit 1; }
    as_root=(sudo)
fi

work="$(mktemp -d)"
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

section "cpack"
# cpack builds what is out of date itself, with as many jobs as ninja likes: build first, with KIVO_JOBS.
cmake --build "$build" -j "${KIVO_JOBS:-$(nproc)}"
rm -f "$build"/packages/*.deb
(cd "$build" && cpack -G DEB)
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
[ -n "$version" ] || { echo "package-check: no version in $build/CPackConfig.cmake" >&2; exit 1; }
client_deb="$(find "$build/packages" -maxdepth 1 -name "kivo_$version-*.deb" | head -n 1)"
server_deb="$(find "$build/packages" -maxdepth 1 -name "kivo-server_$version-*.deb" | head -n 1)"
[ -f "$client_deb" ] || { echo "package-check: no package kivo_$version-*.deb in $build/packages" >&2; exit 1; }
[ -f "$server_deb" ] || { echo "package-check: no package kivo-server_$version-*.deb in $build/packages" >&2; exit 1; }

for deb in "$client_deb" "$server_deb"; do
    section "$(basename "$deb")"
    dpkg-deb --info "$deb"
    dpkg-deb --contents "$deb"
done

# The files each package must hold (paths as dpkg-deb --contents lists them).
expect_files() {
    local deb="$1"
    shift
    local listing
    listing="$(dpkg-deb --contents "$deb" | awk '{print $NF}')"
    for path in "$@"; do
        if grep -qxF "./$path" <<<"$listing"; then
            pass "$(basename "$deb") holds /$path"
        else
            fail "$(basename "$deb") lacks /$path"
        fi
    done
}

section "contents"
expect_files "$client_deb" usr/bin/kivo usr/share/applications/de.kivo.Kivo.desktop \
    usr/share/icons/hicolor/scalable/apps/kivo.svg usr/share/metainfo/de.kivo.Kivo.metainfo.xml \
    usr/share/man/man1/kivo.1.gz
# The mail-client plug-in lies where the program looks for its own plug-ins: ../lib…/kivo/plugins from its
# bin folder.
plugin_path="$(dpkg-deb --contents "$client_deb" | awk '{print $NF}' | grep -E '^\./usr/lib/(.*/)?kivo/plugins/maildir\.so$' || true)"
if [ -n "$plugin_path" ]; then
    pass "$(basename "$client_deb") holds ${plugin_path#.}"
else
    fail "$(basename "$client_deb") lacks the maildir plug-in"
fi
expect_files "$server_deb" usr/bin/kivo-server usr/bin/kivo-admin usr/bin/kivo-tool \
    usr/share/man/man8/kivo-server.8.gz usr/share/man/man1/kivo-admin.1.gz usr/share/man/man1/kivo-tool.1.gz \
    lib/systemd/system/kivo-server.service etc/kivo/kivo-server.conf
# The manual goes with the client once it is written.
if [ -d docs/manual ]; then
    manual_files=()
    while IFS= read -r f; do manual_files+=("usr/share/kivo/manual/${f#docs/manual/}"); done \
        < <(find docs/manual -type f ! -name '.*' | sort)
    if [ ${#manual_files[@]} -gt 0 ]; then expect_files "$client_deb" "${manual_files[@]}"; fi
fi

mkdir -p "$work/client" "$work/server" "$work/server-control"
dpkg-deb -x "$client_deb" "$work/client"
dpkg-deb -x "$server_deb" "$work/server"
dpkg-deb -e "$server_deb" "$work/server-control"

if grep -qxF /etc/kivo/kivo-server.conf "$work/server-control/conffiles" 2>/dev/null; then
    pass "/etc/kivo/kivo-server.conf is a conffile"
else
    fail "/etc/kivo/kivo-server.conf is not listed in conffiles"
fi
for script in postinst prerm postrm; do
    if [ -x "$work/server-control/$script" ] && sh -n "$work/server-control/$script"; then
        pass "maintainer script $script"
    else
        fail "maintainer script $script is missing, not executable or not valid sh"
    fi
done
for deb in "$client_deb" "$server_deb"; do
    depends="$(dpkg-deb -f "$deb" Depends)"
    if grep -q 'libc6' <<<"$depends"; then
        pass "$(basename "$deb") has library dependencies: $depends"
    else
        fail "$(basename "$deb") has no library dependencies"
    fi
done

section "shipped files"
if desktop-file-validate "$work/client/usr/share/applications/de.kivo.Kivo.desktop"; then
    pass "desktop-file-validate"
else
    fail "desktop-file-validate"
fi
if appstreamcli validate --no-net "$work/client/usr/share/metainfo/de.kivo.Kivo.metainfo.xml"; then
    pass "appstreamcli validate"
else
    fail "appstreamcli validate"
fi
if command -v xmllint >/dev/null; then
    if xmllint --noout "$work/client/usr/share/icons/hicolor/scalable/apps/kivo.svg"; then
        pass "icon is well-formed XML"
    else
        fail "icon is not well-formed XML"
    fi
fi
for page in "$work"/client/usr/share/man/man*/*.gz "$work"/server/usr/share/man/man*/*.gz; do
    # groff's warnings name problems in the page; the text must come out.
    warnings="$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)"
    if [ -z "$warnings" ] && [ -n "$(zcat "$page" | groff -man -Tutf8 2>/dev/null)" ]; then
        pass "man page $(basename "$page")"
    else
        fail "man page $(basename "$page"): $warnings"
    fi
done

section "install"
was_installed=()
for p in kivo kivo-server; do
    if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" = "install ok installed" ]; then
        was_installed+=("$p")
    fi
done
cp "$client_deb" "$server_deb" "$work/"
chmod 0755 "$work"
chmod 0644 "$work"/*.deb
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get install -y --reinstall --no-install-recommends \
    "$work/$(basename "$client_deb")" "$work/$(basename "$server_deb")"

for p in kivo kivo-server; do
    installed="$(dpkg-query -W -f='${Status} ${Version}' "$p" 2>/dev/null || true)"
    if [[ "$installed" == "install ok installed $version-"* ]]; then pass "$p installed ($installed)"; else fail "$p: $installed"; fi
done
if getent passwd kivo >/dev/null; then pass "system user kivo"; else fail "no system user kivo"; fi
if [ "$(stat -c '%U:%G %a' /var/lib/kivo 2>/dev/null)" = "kivo:kivo 750" ]; then
    pass "/var/lib/kivo belongs to kivo, mode 750"
else
    fail "/var/lib/kivo: $(stat -c '%U:%G %a' /var/lib/kivo 2>&1)"
fi
conffiles="$(dpkg-query -W -f='${Conffiles}' kivo-server)"
if grep -q '/etc/kivo/kivo-server.conf' <<<"$conffiles"; then
    pass "dpkg knows /etc/kivo/kivo-server.conf as a conffile"
else
    fail "dpkg does not list /etc/kivo/kivo-server.conf as a conffile"
fi

section "systemd unit"
# Checked where it is installed, with its programs in place; needs no running systemd. The man pages of
# Documentation= are checked where man is there to look them up.
man_check=no
command -v man >/dev/null && man_check=yes
if systemd-analyze verify --man="$man_check" /lib/systemd/system/kivo-server.service; then
    pass "systemd-analyze verify"
else
    fail "systemd-analyze verify"
fi
# How much the sandbox shuts out (information only).
systemd-analyze security --offline=yes /lib/systemd/system/kivo-server.service 2>/dev/null | tail -n 1 || true

section "installed programs"
run_expect() {
    local what="$1" pattern="$2"
    shift 2
    local out
    if out="$(timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY "$@" 2>&1)" && grep -q -- "$pattern" <<<"$out"; then
        pass "$what"
    else
        fail "$what: $out"
    fi
}
run_expect "kivo-server --help" "usage: kivo-server" /usr/bin/kivo-server --help
run_expect "kivo-admin --help" "usage: kivo-admin" /usr/bin/kivo-admin --help
run_expect "kivo-tool --help" "usage: kivo-tool" /usr/bin/kivo-tool --help
# The client answers --version and --help without a display; a program built before it learned to is
# only reported.
if grep -qaF -- '--version' /usr/bin/kivo; then
    run_expect "kivo --version" "$version" /usr/bin/kivo --version
    run_expect "kivo --help" "kivo" /usr/bin/kivo --help
else
    echo "package-check: WARNING: this kivo knows no --version yet; not run"
fi

# The installed server on a database made by the installed kivo-admin, as the service would start it.
if admin_out="$(/usr/bin/kivo-admin init "$work/server.db" 2>&1)"; then
    pass "kivo-admin init: $admin_out"
else
    fail "kivo-admin init: $admin_out"
fi
: >"$work/server.out"
/usr/bin/kivo-server --db "$work/server.db" --port 0 >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 50); do
    grep -q "listening on" "$work/server.out" && break
    sleep 0.1
done
if grep -q "kivo-server listening on 127.0.0.1:" "$work/server.out"; then
    pass "kivo-server runs: $(head -n 1 "$work/server.out")"
else
    fail "kivo-server did not start: $(cat "$work/server.out")"
fi
kill -TERM "$server_pid" 2>/dev/null || true
if wait "$server_pid"; then pass "kivo-server stops on SIGTERM"; else fail "kivo-server ended with $? on SIGTERM"; fi
server_pid=""

section "remove"
if [ ${#was_installed[@]} -eq 0 ]; then
    "${as_root[@]}" apt-get remove --purge -y kivo kivo-server
    for f in /usr/bin/kivo /usr/bin/kivo-server /etc/kivo/kivo-server.conf /lib/systemd/system/kivo-server.service; do
        if [ -e "$f" ]; then fail "$f is still there after the purge"; else pass "$f removed"; fi
    done
else
    echo "package-check: ${was_installed[*]} were installed before: left installed (now $version)"
fi

echo
echo "package-check: $passes passed, $failures failed"
if [ "$failures" -ne 0 ]; then exit 1; fi
