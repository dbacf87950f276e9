#!/usr/bin/env bash
# Installs the Debian packages the project needs to run, build and test.
# Only what is missing is installed, so a second run does nothing.
# "install-deps.sh --list runtime|build|test" prints one list, a package a line,
# and installs nothing: the package check compares the .deb's dependencies
# with the runtime list.
set -euo pipefail

# What the installed programs need; the .deb depends on (or recommends) exactly these.
runtime=(
    # C and C++ run-time libraries
    libc6 libgcc-s1 libstdc++6
    # Qt Widgets, with the X platform plugin
    libqt6core6 libqt6gui6 libqt6widgets6
    # Firebird client library (loaded at run time) and the embedded engine
    libfbclient2 firebird3.0-server-core
    # sd_notify of quorvane-cli watch under systemd
    libsystemd0
)

build=(
    cmake ninja-build g++ pkg-config clang-format
    # Qt Widgets; its CMake package looks for the GL headers and libraries
    qt6-base-dev libgl-dev
    # ibase.h
    firebird-dev
    # the icon's PNG sizes are drawn from its SVG
    librsvg2-bin
    # cpack's DEB generator: dpkg-shlibdeps, and file to find the binaries
    dpkg-dev file
    # sd_notify for the watch under systemd
    libsystemd-dev
)

tests=(
    libgtest-dev googletest
    # Firebird: loopback server, isql-fb/gfix
    firebird3.0-server firebird3.0-utils
    # Qt's own InterBase driver, the reference in benchmarks
    libqt6sql6-ibase
    # scripts and benchmarks
    python3 time bc
    # fuzzing
    clang libclang-rt-14-dev
    # the window without a display: an X server, a window manager, a hand on it, a camera
    xvfb xauth openbox xdotool x11-utils imagemagick
    # the package check: Debian's own validators, and man to find the pages;
    # systemd-analyze for the watch service's unit
    desktop-file-utils appstream lintian man-db systemd
    # a FUSE file system for the watch's choice of polling
    bindfs
)

if [[ "${1:-}" == --list ]]; then
    case "${2:-}" in
        runtime) printf '%s\n' "${runtime[@]}" ;;
        build) printf '%s\n' "${build[@]}" ;;
        test) printf '%s\n' "${tests[@]}" ;;
        *)
            echo "usage: $0 [--list runtime|build|test]" >&2
            exit 2
            ;;
    esac
    exit 0
fi

missing=()
for package in "${runtime[@]}" "${build[@]}" "${tests[@]}"; do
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
