#!/usr/bin/env bash
# Builds the Debian package from a built tree (default build/), checks it with
# Debian's own tools, installs it with apt-get, runs the installed programs and
# removes the package again, also when a step fails. Runs as root (or with
# sudo), since it installs the package on this machine.
#   scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)

as_root=(env DEBIAN_FRONTEND=noninteractive)
if ((EUID != 0)); then
    as_root=(sudo "${as_root[@]}")
fi

# shellcheck source=scripts/x-session.sh
. "$root/scripts/x-session.sh"

installed=false
cleanup() {
    local status=$?
    x_session_stop
    if $installed; then
        echo "== removing the package"
        "${as_root[@]}" apt-get remove -y -q -o DPkg::Lock::Timeout=300 quorvane </dev/null >"$work/remove.log" 2>&1 ||
            { cat "$work/remove.log" >&2; status=1; }
    fi
    rm -rf "$work"
    ((status == 0)) && echo "Package check passed" || echo "Package check FAILED" >&2
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

version=$(sed -n 's/^project(quorvane VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[[ -n "$version" ]] || fail "no version in the project() line of CMakeLists.txt"
deb=$build/quorvane_${version}_amd64.deb
# The command-line program goes into the package once its folder exists.
with_cli=false
[[ -d "$root/cli" ]] && with_cli=true

echo "== building $(basename "$deb")"
rm -f "$build"/quorvane_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack"; }
[[ -f "$deb" ]] || fail "cpack made no $deb"

echo "== contents"
dpkg-deb -x "$deb" "$work/root"
expected=(
    usr/bin/quorvane
    usr/share/applications/org.quorvane.Quorvane.desktop
    usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/org.quorvane.Quorvane.svg
    usr/share/icons/hicolor/48x48/apps/org.quorvane.Quorvane.png
    usr/share/icons/hicolor/256x256/apps/org.quorvane.Quorvane.png
    usr/share/man/man1/quorvane.1.gz
    usr/share/man/man5/quorvane.conf.5.gz
    usr/share/doc/quorvane/copyright
    usr/share/doc/quorvane/changelog.gz
)
$with_cli && expected+=(usr/bin/quorvane-cli usr/share/man/man1/quorvane-cli.1.gz
    usr/share/bash-completion/completions/quorvane-cli
    "usr/lib/systemd/system/quorvane-watch@.service" usr/lib/sysusers.d/quorvane.conf
    usr/share/doc/quorvane/examples/watch-inbox.conf)
for file in "${expected[@]}"; do
    [[ -f "$work/root/$file" ]] || fail "the package lacks /$file"
done
for size in 48 256; do
    actual=$(file -b "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/org.quorvane.Quorvane.png")
    [[ "$actual" == "PNG image data, $size x $size,"* ]] || fail "the ${size}x${size} icon is $actual"
done

echo "== desktop-file-validate"
desktop=$work/root/usr/share/applications/org.quorvane.Quorvane.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
# The window reads no command line, so the menu must hand it no file.
! grep -q '^Exec=.*%' "$desktop" || fail "the desktop entry passes arguments: $(grep '^Exec=' "$desktop")"

echo "== appstreamcli validate"
# The project has no homepage of its own yet: the metainfo leaves it out rather than name a false one,
# which appstream 1.0 (Debian 13) warns of; 0.16 (Debian 12) neither warns nor knows the tag.
appstream_overrides=()
if ! grep -q '<url type="homepage">' "$work/root/usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml" &&
    [[ "$(appstreamcli --version)" != *"version: 0."* ]]; then
    appstream_overrides=(--override=url-homepage-missing=info)
fi
appstreamcli validate --no-net --explain "${appstream_overrides[@]}" "$work/root/usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml" ||
    fail "appstreamcli validate"
# The tree as installed: the metainfo's launchable must name the desktop entry that ships.
appstreamcli validate-tree --no-net "${appstream_overrides[@]}" "$work/root" || fail "appstreamcli validate-tree"

echo "== dependencies against the runtime list of scripts/install-deps.sh"
names() { tr ',|' '\n' | sed 's/(.*)//; s/:any//; s/[[:space:]]//g' | sed '/^$/d' | sort -u; }
declared=$( (dpkg-deb -f "$deb" Depends | names; dpkg-deb -f "$deb" Recommends | names) | sort -u)
runtime=$("$root/scripts/install-deps.sh" --list runtime | sort -u)
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"
[[ "$declared" == "$runtime" ]] ||
    fail "the package's dependencies differ from the runtime list (< package only, > list only):
$(diff <(echo "$declared") <(echo "$runtime") | grep '^[<>]')"
dpkg-deb -f "$deb" Depends | names | grep -qx libfbclient2 || fail "Depends lacks libfbclient2"
for engine in $("$root/scripts/install-deps.sh" --list engines); do
    dpkg-deb -f "$deb" Recommends | names | grep -qx "$engine" || fail "Recommends lacks $engine"
done

echo "== lintian"
# Lintian refuses root unless told; warnings count as failures, and the few
# accepted tags are listed with their reasons in docs/packaging.md.
lintian_flags=(--fail-on "error,warning" --display-info)
((EUID == 0)) && lintian_flags+=(--allow-root)
# shellcheck disable=SC2016 # the backquotes are the table's, not the shell's
# Only the tags this lintian knows: one it does not know it refuses, and it cannot give that warning.
suppressed=$(sed -n 's/^| `\([a-z0-9-]*\)` |.*/\1/p' "$root/docs/packaging.md" |
    while read -r tag; do if lintian-explain-tags "$tag" >/dev/null 2>&1; then echo "$tag"; fi; done | paste -sd, -)
[[ -n "$suppressed" ]] && lintian_flags+=(--suppress-tags "$suppressed")
lintian "${lintian_flags[@]}" "$deb" | tee "$work/lintian.log" || fail "lintian"
# Hardening tags are mostly information: told apart here, as failures.
! grep -E '^[A-Z]: quorvane[^:]*: hardening-' "$work/lintian.log" || fail "lintian finds unhardened programs"

echo "== hardening of the programs"
programs=(usr/bin/quorvane)
$with_cli && programs+=(usr/bin/quorvane-cli)
for program in "${programs[@]}"; do
    binary=$work/root/$program
    readelf -h "$binary" | grep -Eq 'Type: +DYN' || fail "/$program is not position-independent"
    readelf -lW "$binary" | grep -q GNU_RELRO || fail "/$program has no RELRO segment"
    readelf -dW "$binary" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "/$program binds lazily"
    symbols=$(readelf --dyn-syms -W "$binary")
    grep -q __stack_chk_fail <<<"$symbols" || fail "/$program has no stack protector"
    grep -Eq '__[a-z_]+_chk@' <<<"$symbols" || fail "/$program calls no fortified function"
    echo "/$program: PIE, full RELRO, immediate binding, stack protector, fortified"
done

echo "== installing with apt-get"
installed=true
"${as_root[@]}" apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" </dev/null \
    >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install"; }
[[ "$(dpkg-query -W -f='${Version}' quorvane)" == "$version" ]] || fail "dpkg does not list quorvane $version"

if $with_cli; then
    echo "== quorvane-cli --version"
    printed=$(/usr/bin/quorvane-cli --version) || fail "quorvane-cli --version failed"
    echo "$printed"
    [[ " $printed " == *" $version "* ]] || fail "quorvane-cli --version does not print $version"
    echo "== bash completion of quorvane-cli, as installed"
    bash "$root/tests/cli/bash-completion-test.sh" /usr/share/bash-completion/completions/quorvane-cli ||
        fail "the installed bash completion"

    echo "== the watch service, as installed"
    unit=/usr/lib/systemd/system/quorvane-watch@.service
    # verify needs the installed program and manual page, which ExecStart= and Documentation= name.
    systemd-analyze verify "$unit" || fail "systemd-analyze verify $unit"
    getent passwd quorvane >/dev/null || fail "the installation made no user quorvane for the service"
    ! compgen -G "/etc/systemd/system/*.wants/quorvane-watch@*" >/dev/null ||
        fail "the installation enabled an instance of the watch"
    # Every variable that ExecStart= uses is set in the example configuration.
    example=/usr/share/doc/quorvane/examples/watch-inbox.conf
    # shellcheck disable=SC2016 # the dollars are the unit's, not the shell's
    for variable in $(sed -n 's/^ExecStart=//p' "$unit" | grep -o '\$[{]*[A-Z_]*' | tr -d '${' | sort -u); do
        grep -q "^$variable=" "$example" || fail "$example does not set $variable, which ExecStart= uses"
    done
    # Offline, since no service manager needs to run here; the score goes in docs/packaging.md.
    systemd-analyze security --offline=true --no-pager "$unit" ||
        fail "systemd-analyze security $unit"
fi

echo "== manual pages"
pages=("1 quorvane" "5 quorvane.conf")
$with_cli && pages+=("1 quorvane-cli")
for page in "${pages[@]}"; do
    read -r section name <<<"$page"
    found=$(man -w "$section" "$name") || fail "man -w $section $name finds nothing"
    [[ "$found" == "/usr/share/man/man$section/$name.$section.gz" ]] || fail "man -w $section $name gives $found"
done

echo "== the window, started as the menu starts it"
desktop=/usr/share/applications/org.quorvane.Quorvane.desktop
command=$(sed -n 's/^Exec=//p' "$desktop")
icon=$(sed -n 's/^Icon=//p' "$desktop")
[[ -f "/usr/share/icons/hicolor/48x48/apps/$icon.png" ]] || fail "the menu's icon $icon is not installed"
x_session_start "$work/x"
mkdir "$work/home"
# A new user's session: no settings file, nothing from the build's environment, and
# a PATH that reaches the packaged program only.
# shellcheck disable=SC2086 # the Exec line is split into words as the menu splits it
env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" $command >"$work/window.log" 2>&1 &
program=$!
window=$(x_session_window Quorvane 60) || { cat "$work/window.log" >&2; fail "no window titled Quorvane appeared"; }
x_session_close "$window"
for _ in $(seq 300); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$program" 2>/dev/null; then
    kill "$program"
    fail "the window was closed but the program did not end"
fi
status=0
wait "$program" || status=$?
((status == 0)) || { cat "$work/window.log" >&2; fail "the program ended with exit code $status after its window was closed"; }
echo "window $window shown, closed, exit code 0"
