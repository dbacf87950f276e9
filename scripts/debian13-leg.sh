#!/usr/bin/env bash
# The Debian 13 (trixie) leg: in a trixie root of its own, installs the
# project's dependencies with scripts/install-deps.sh, builds the plain tree
# (warnings as errors), runs every test against a Firebird 3 server and again
# against a Firebird 4 server (both from trixie's archive), and builds and
# checks the package. Prints the time of each step; exits non-zero when any
# step fails, after running the others.
#
#   scripts/debian13-leg.sh          (as root)
#
#   QUORVANE_DEBIAN13_ROOT  the root folder, default /var/cache/quorvane/roots/trixie;
#                           made with debootstrap when it holds no system yet,
#                           used again otherwise (its packages and compiler cache)
#   QUORVANE_DEBIAN_MIRROR  where debootstrap and apt find trixie
#   QUORVANE_JOBS           parallel build and test jobs, default 2
#
# Only the root's making and the installing reach the network. The build, the
# tests and the package run in a network namespace of their own, with only a
# loopback, so that their servers never meet the machine's. The checkout is
# mounted read only at /src; the build goes to /var/tmp/quorvane-leg in the root.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
root=${QUORVANE_DEBIAN13_ROOT:-/var/cache/quorvane/roots/trixie}
mirror=${QUORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
jobs=${QUORVANE_JOBS:-2}
work=/var/tmp/quorvane-leg

# The steps inside the root, as "debian13-leg.sh --inside STEP".
inside() {
    local step=$1
    export CCACHE_DIR=/var/cache/quorvane-ccache QT_QPA_PLATFORM=offscreen
    case $step in
        build)
            rm -rf "$work/build"
            ccache --max-size=2G >/dev/null
            ccache --zero-stats >/dev/null
            cmake -S /src -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON \
                -DQUORVANE_SANITIZE=OFF -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
                >"$work/cmake.log" || { cat "$work/cmake.log" >&2 && return 1; }
            ninja -C "$work/build" -j "$jobs" >"$work/ninja.log" || { tail -n 80 "$work/ninja.log" >&2 && return 1; }
            ccache --show-stats | grep -Ei 'hits|misses' | head -n 2 || true
            ;;
        tests3 | tests4)
            local engine=${step#tests} port=3050
            # Debian's 3.0 root, which its isql-fb wrapper always reads, has
            # port 3051 for 3.0 servers: the test server names its port.
            [[ $engine == 3 ]] && port=3051
            # shellcheck source=scripts/test-server.sh
            . /src/scripts/test-server.sh
            trap test_server_stop EXIT
            test_server_start "$work/server$engine" --engine "$engine" --port "$port" || return 1
            local status=0
            ctest --test-dir "$work/build" -j "$jobs" --output-on-failure >"$work/ctest$engine.log" 2>&1 || status=1
            # The summary and the names of the tests that failed; the whole log stays in the root.
            sed -n '/tests passed/,$p' "$work/ctest$engine.log"
            echo "(the whole log: ${QUORVANE_LEG_ROOT:-}$work/ctest$engine.log)"
            return "$status"
            ;;
        package)
            /src/scripts/check-package.sh "$work/build"
            ;;
        *) echo "unknown step $step" >&2 && return 2 ;;
    esac
}

if [[ ${1:-} == --inside ]]; then
    inside "$2"
    exit
fi

if ((EUID != 0)); then
    echo "debian13-leg.sh runs as root (debootstrap, chroot, namespaces)" >&2
    exit 2
fi

# Every mount below is private to this run and ends with it.
if [[ -z ${QUORVANE_LEG_MOUNTS:-} ]]; then
    exec env QUORVANE_LEG_MOUNTS=1 unshare --mount --propagation private -- "$0" "$@"
fi

steps=()
failed=()
step() {
    local name=$1 started=$SECONDS status=0
    shift
    echo "== [debian 13] $name"
    "$@" || status=$?
    local took=$((SECONDS - started))
    steps+=("$(printf '%-10s %5d s  %s' "$name" "$took" "$( ((status == 0)) && echo ok || echo FAILED)")")
    ((status == 0)) || failed+=("$name")
    echo "-- [debian 13] $name: $took s, $( ((status == 0)) && echo ok || echo "FAILED (exit $status)")"
    return 0
}

make_root() {
    if [[ -x $root/usr/bin/apt-get && -f $root/etc/debian_version ]]; then
        echo "Using the root in $root ($(cat "$root/etc/debian_version"))"
        return 0
    fi
    command -v debootstrap >/dev/null || { echo "debootstrap is not installed" >&2 && return 1; }
    rm -rf "$root.new"
    mkdir -p "$(dirname "$root")"
    debootstrap --variant=minbase trixie "$root.new" "$mirror" >"$root.debootstrap.log" 2>&1 ||
        { tail -n 40 "$root.debootstrap.log" >&2 && return 1; }
    mv "$root.new" "$root"
}

# /proc, /dev, a /tmp of its own, the checkout read only; services that a
# package would start are refused, as in any chroot.
mount_root() {
    mkdir -p "$root/src" "$root$work"
    mount -t proc proc "$root/proc"
    mount -t sysfs sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    mount --bind "$src" "$root/src"
    mount -o remount,bind,ro "$root/src"
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
    [[ -f $root/etc/hosts ]] || printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
}

in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root LANG=C.UTF-8 \
        QUORVANE_JOBS="$jobs" "$@"
}

install_deps() {
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    in_root /src/scripts/install-deps.sh
    in_root sh -c 'command -v ccache >/dev/null'
}

# A network namespace with nothing but a loopback, and a pid namespace whose
# processes (servers, test programs) all end with the step, also when the leg
# is stopped: its first process is killed with the leg, and the kernel kills
# the rest. The namespace's own /proc, since the test server tells its
# processes by their entries there.
step_pid=
offline() {
    # shellcheck disable=SC2016 # expanded by the namespace's shell
    unshare --net --pid --fork --kill-child --mount -- \
        sh -c 'mount -t proc proc "$0/proc" && ip link set lo up && exec "$@"' "$root" \
        chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root \
        LANG=C.UTF-8 QUORVANE_JOBS="$jobs" QUORVANE_LEG_ROOT="$root" /src/scripts/debian13-leg.sh --inside "$1" &
    step_pid=$!
    local status=0
    wait "$step_pid" || status=$?
    step_pid=
    return "$status"
}
trap '[[ -z $step_pid ]] || kill -KILL "$step_pid" 2>/dev/null' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

started=$SECONDS
step root make_root
if [[ ${#failed[@]} -eq 0 ]]; then
    mount_root
    step deps install_deps
fi
if [[ ${#failed[@]} -eq 0 ]]; then
    step build offline build
fi
if [[ ${#failed[@]} -eq 0 ]]; then
    step tests-fb3 offline tests3
    step tests-fb4 offline tests4
    step package offline package
fi

echo "== [debian 13] summary ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $jobs jobs)"
printf '%s\n' "${steps[@]}"
printf '%-10s %5d s\n' total $((SECONDS - started))
if ((${#failed[@]} > 0)); then
    echo "Debian 13 leg failed in: ${failed[*]}" >&2
    exit 1
fi
echo "Debian 13 leg passed"
