#!/usr/bin/env bash
# Installs the Debian packages the project needs to run, build and test.
# Only what is missing is installed, so a second run does nothing.
# "install-deps.sh --list runtime|build|test|engines" prints one list, a
# package a line, and installs nothing: the package check compares the .deb's
# dependencies with the runtime list, and the package recommends the engines.
set -euo pipefail

# The names differ between Debian 12 (bookworm) and Debian 13 (trixie): the
# 64-bit time_t names of trixie, and the Firebird engine of each release.
# QUORVANE_DEBIAN=12|13 chooses the lists of another release (for --list).
# shellcheck disable=SC1091 # the system's own file
release=${QUORVANE_DEBIAN:-$(. /etc/os-release && printf %s "${VERSION_ID:-}")}
case $release in
    12)
        qt_core=libqt6core6
        # The release's engine, for ODS 12 files (Firebird 3)
        engines=(firebird3.0-server-core)
        servers=(firebird3.0-server firebird3.0-utils)
        ;;
    13)
        qt_core=libqt6core6t64
        # Firebird 4 (ODS 13) is the release's own; Firebird 3 files, which most
        # practices still have, need the 3.0 engine beside it.
        engines=(firebird4.0-server-core firebird3.0-server-core)
        # firebird3.0-server configures itself with the 3.0 isql-fb, though 4.0's
        # satisfies its dependency
        servers=(firebird4.0-server firebird4.0-utils firebird3.0-server firebird3.0-utils)
        ;;
    *)
        echo "install-deps.sh: Debian ${release:-?} is not supported (12 or 13; QUORVANE_DEBIAN chooses)" >&2
        exit 2
        ;;
esac

# What the installed programs need; the .deb depends on (or recommends) exactly these.
runtime=(
    # C and C++ run-time libraries
    libc6 libgcc-s1 libstdc++6
    # Qt Widgets, with the X platform plugin
    "$qt_core" libqt6gui6 libqt6widgets6
    # Firebird client library (loaded at run time) and the embedded engine
    libfbclient2 "${engines[@]}"
    # sd_notify of quorvane-cli watch under systemd
    libsystemd0
)

build=(
    cmake ninja-build g++ pkg-config ccache
    # the format check: one clang-format version that both releases ship
    clang-format-19 git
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
    libgtest-dev libgmock-dev googletest
    # Firebird: loopback servers of the release's engines, isql-fb/gfix
    "${servers[@]}"
    # Qt's own InterBase driver, the reference in benchmarks
    libqt6sql6-ibase
    # scripts and benchmarks
    python3 time bc
    # fuzzing, with the same version as the format check
    clang-19 libclang-rt-19-dev
    # the window without a display: an X server, a window manager, a hand on it, a camera
    xvfb xauth openbox xdotool x11-utils imagemagick
    # the package check: Debian's own validators, and man to find the pages;
    # systemd-analyze for the watch service's unit
    desktop-file-utils appstream lintian man-db systemd
    # a FUSE file system for the watch's choice of polling
    bindfs
    # the Debian 13 leg: its root, and the loopback of its network namespace
    debootstrap iproute2
)

if [[ "${1:-}" == --list ]]; then
    case "${2:-}" in
        runtime) printf '%s\n' "${runtime[@]}" ;;
        build) printf '%s\n' "${build[@]}" ;;
        test) printf '%s\n' "${tests[@]}" ;;
        engines) printf '%s\n' "${engines[@]}" ;;
        *)
            echo "usage: $0 [--list runtime|build|test|engines]" >&2
            exit 2
            ;;
    esac
    exit 0
fi

missing=()
for package in "${runtime[@]}" "${build[@]}" "${tests[@]}"; do
    # One line per architecture for a library installed for several.
    if ! dpkg-query -W -f='${db:Status-Status}\n' "$package" 2>/dev/null | grep -qx installed; then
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
for server in "${servers[@]}"; do
    service=${server%-server}
    if [[ $server == *-server && " ${missing[*]} " == *" $server "* ]]; then
        "${as_root[@]}" invoke-rc.d "$service" stop >/dev/null 2>&1 || true
    fi
done
