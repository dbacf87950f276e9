#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and run.
# Only what is missing is installed, so a second run does nothing.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config
    # Qt Widgets; its CMake package looks for the GL headers and libraries
    qt6-base-dev libgl-dev
    # tests
    libgtest-dev googletest
    # Firebird: embedded engine, loopback server, isql-fb/gfix, client library, ibase.h
    firebird3.0-server-core firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev
    # Qt's own InterBase driver, the reference in benchmarks
    libqt6sql6-ibase
    # scripts and benchmarks
    python3 time bc
    # fuzzing
    clang libclang-rt-14-dev
    # looking at the window by hand without a display
    xvfb xauth
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    if [[ "$status" != installed ]]; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

as_root=(env DEBIAN_FRONTEND=noninteractive)
if ((EUID != 0)); then
    as_root=(sudo "${as_root[@]}")
fi

echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q </dev/null
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null

# Where the server package could start its own service while installing, stop
# it: the tests run a server of their own on the same port.
if [[ " ${missing[*]} " == *" firebird3.0-server "* ]] && pidof fbguard >/dev/null; then
    "${as_root[@]}" invoke-rc.d firebird3.0 stop || true
fi
