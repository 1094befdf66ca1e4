#!/usr/bin/env bash
# Checks the Debian package the way Debian and a user meet it, on this
# machine (as root, through sudo otherwise):
#
#   lintian reports no error; the package's version is the project's;
#   dpkg -i installs it, with dependencies that dpkg-shlibdeps worked out;
#   its desktop entry starts a program on the PATH and names an icon of the
#   hicolor theme; the installed app, started as /usr/bin/PinnavoxApp with
#   --demo --self-check on a (virtual) display, finds its simulated
#   hardware and closes cleanly (tests/app/demo_mode_test.sh); the HRTF's
#   command line, pinnavox-hrtf, is on the PATH and prints its usage;
#   dpkg -r removes it and leaves none of its files.
#
# Makes the package first (tools/build-deb.sh). Refuses to run while the
# package is installed already: it would remove someone's installation.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$top/tools/install-deps.sh" --deb-checks
# The build's output goes on to this script's stderr as it comes; tee onto
# /dev/stderr would open a log file that stderr points to anew, from its
# start, and wipe what the run wrote before.
deb=$("$top/tools/build-deb.sh" | tee >(cat >&2) | tail -n 1)
package=$(dpkg-deb -f "$deb" Package)
echo "package: $deb"

echo "== lintian"
# Errors fail; warnings and the rest are shown.
lintian --fail-on error --display-level '>=warning' "$deb" ||
    fail "lintian reports errors in $(basename "$deb")"
echo "lintian: no errors"

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[[ "$(dpkg-deb -f "$deb" Version)" == "$version"-* ]] ||
    fail "package version $(dpkg-deb -f "$deb" Version), project version $version"

status() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true; }
[[ "$(status)" != *installed* ]] || fail "$package is installed on this machine already (remove it with dpkg -r $package)"

echo "== dpkg -i"
installed=no
cleanup() {
    if [[ "$installed" == yes ]]; then
        "${sudo[@]}" dpkg -r "$package" >/dev/null 2>&1 || true
    fi
}
trap cleanup EXIT
"${sudo[@]}" dpkg -i "$deb"
installed=yes
[[ "$(status)" == "install ok installed" ]] || fail "dpkg reports $package as \"$(status)\""
mapfile -t files < <(dpkg -L "$package" | while read -r path; do [[ -f "$path" ]] && echo "$path"; done)
printf '    %s\n' "${files[@]}"
depends=$(dpkg-query -W -f='${Depends}' "$package")
echo "depends: $depends"
[[ "$depends" == *libc6* ]] || fail "the dependencies lack the C library: dpkg-shlibdeps did not run"

desktop=$(printf '%s\n' "${files[@]}" | grep '^/usr/share/applications/.*\.desktop$' || true)
[[ -n "$desktop" ]] || fail "no desktop entry"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon=$(sed -n 's/^Icon=//p' "$desktop")
app=$(command -v "$exec_program") || fail "the desktop entry starts $exec_program, which is not on the PATH"
[[ -f "/usr/share/icons/hicolor/256x256/apps/$icon.png" && -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ]] ||
    fail "the desktop entry's icon $icon is not in the hicolor theme"
echo "desktop entry: $desktop starts $app, icon $icon"

echo "== the installed app"
"$top/tools/with-display.sh" bash "$top/tests/app/demo_mode_test.sh" "$app"

echo "== the installed command line"
hrtf=$(command -v pinnavox-hrtf) || fail "pinnavox-hrtf is not on the PATH"
"$hrtf" --help | grep -q '^usage: pinnavox-hrtf ' || fail "$hrtf --help prints no usage"
echo "command line: $hrtf"

echo "== dpkg -r"
"${sudo[@]}" dpkg -r "$package"
installed=no
[[ "$(status)" != *installed* && "$(status)" != *config-files* ]] || fail "dpkg still lists $package as \"$(status)\""
for file in "${files[@]}"; do
    [[ ! -e "$file" ]] || fail "$file is still there"
done
[[ ! -e "/usr/share/doc/$package" ]] || fail "/usr/share/doc/$package is still there"
echo "removed: none of its ${#files[@]} files left"
