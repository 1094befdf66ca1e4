#!/usr/bin/env bash
# Installs the app under Wine with its installer, the way a user would,
# starts the installed copy, uninstalls it, and checks what each step leaves
# behind:
#
#   install, silently (/S), for the current user: the programs (the app
#     and pinnavox-hrtf, which prints its usage) and the uninstaller in the
#     per-user programs folder, each with a valid signature; a Start-menu shortcut to the app; the uninstall entry that
#     "Apps & features" lists, with the right version; nothing machine-wide
#   start: the installed app, through the app smoke test (its window opens,
#     it closes on a window manager's close request and exits with code 0)
#   uninstall, silently, with the uninstall entry's own command: no file
#     left in the install folder, which is gone; no shortcut; no entry
#
# and that the files in the user's Documents folder stay as they were
# throughout: untouched by installing and uninstalling, and with the same
# contents after the app ran (which writes its tracker calibration there).
#
# usage: wine-install-test.sh <wine prefix> <installer> <version> <screenshot.png>
#
# Runs on an X display with a window manager (tools/with-display.sh), in the
# Wine prefix of the test suite (tools/wine-run.sh), whose Documents folder
# is a scratch folder; PINNAVOX_SIGN_CA_FILE, when set, is the root the
# signatures are verified against.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=$(realpath -m "$1")
installer=$2
version=$3
screenshot=$4
wine_run="$top/tools/wine-run.sh"

name=PinnavoxApp
uninstall_key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name"
# Wine names the prefix's user after the Unix user.
profile="$prefix/drive_c/users/$(id -un)"
documents="$profile/Documents"
install_dir="$profile/AppData/Local/Programs/$name"
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$name.lnk"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

wine_quiet() {
    "$wine_run" "$prefix" "$@" </dev/null 2>/dev/null
}

# The uninstall entry's values as "name<TAB>data" lines; nothing when there is none.
entry() {
    wine_quiet reg query "$1\\$uninstall_key" | tr -d '\r' |
        sed -n 's/^ *\([A-Za-z]*\) *REG_[A-Z_]* *\(.*\)$/\1\t\2/p' || true
}

value() {
    awk -F '\t' -v key="$1" '$1 == key { print $2 }' <<<"$2"
}

# Every file in Documents with its contents; with "times", also every
# file's and folder's size and modification time.
documents_state() {
    (
        cd "$documents"
        [[ "${1:-}" == times ]] && find . -printf '%y %s %T@ %p\n' | sort
        find . -type f -print0 | sort -z | xargs -0r sha256sum
    )
}

verify=()
[[ -n "${PINNAVOX_SIGN_CA_FILE:-}" ]] && verify+=(-CAfile "$PINNAVOX_SIGN_CA_FILE")
signed() {
    osslsigncode verify "${verify[@]}" -in "$1" >/dev/null 2>&1 || fail "$(basename "$1") carries no valid signature"
}

# What a run that failed half-way leaves in the test prefix, removed by hand
# so that the next run starts clean.
remove_installation() {
    rm -rf "$install_dir" "$shortcut"
    wine_quiet reg delete "HKCU\\$uninstall_key" /f >/dev/null || true
}

[[ -d "$documents" ]] || fail "no Documents folder in the Wine prefix $prefix"
if [[ -e "$install_dir" || -n "$(entry HKCU)" ]]; then
    echo "removing what an earlier run left installed"
    remove_installation
fi

# A file of the user's own, beside whatever the test suite left there.
own_file="$documents/$name install test - a file of the user's.txt"
echo "written before the installation; it must outlive the app" >"$own_file"
finished=no
cleanup() {
    rm -f "$own_file"
    [[ "$finished" == yes ]] || remove_installation
}
trap cleanup EXIT
documents_before=$(documents_state times)
# documents_unchanged <what was there> <state now> <when>
documents_unchanged() {
    [[ "$2" == "$1" ]] || {
        diff <(echo "$1") <(echo "$2") >&2 || true
        fail "the Documents folder changed $3"
    }
}

echo "== install: $(basename "$installer") /S"
wine_quiet "$installer" /S || fail "the installer exited with code $?"
installed=$(find "$install_dir" -type f -printf '%P\n' 2>/dev/null | sort)
echo "installed in $install_dir: ${installed//$'\n'/ }"
[[ -f "$install_dir/$name.exe" && -f "$install_dir/Uninstall.exe" ]] || fail "the app or its uninstaller is missing"
[[ -f "$install_dir/pinnavox-hrtf.exe" ]] || fail "the HRTF's command line, pinnavox-hrtf.exe, is missing"
"$wine_run" "$prefix" "$install_dir/pinnavox-hrtf.exe" --help </dev/null 2>/dev/null | tr -d '\r' | grep -q '^usage: pinnavox-hrtf ' ||
    fail "the installed pinnavox-hrtf.exe --help prints no usage"
for file in "$install_dir"/*.exe; do
    signed "$file"
done
echo "signatures verified"

[[ -f "$shortcut" ]] || fail "no Start-menu shortcut at $shortcut"
# A shell link holds its target's path as text.
grep -aq "$name.exe" "$shortcut" || fail "the Start-menu shortcut does not lead to $name.exe"
echo "Start-menu shortcut: $shortcut"

registered=$(entry HKCU)
printf '%s\n' "$registered" | sed 's/^/    /'
[[ "$(value DisplayName "$registered")" == "$name" ]] || fail "no uninstall entry named $name"
[[ "$(value DisplayVersion "$registered")" == "$version" ]] || fail "the uninstall entry gives version \"$(value DisplayVersion "$registered")\", not $version"
install_location=$(value InstallLocation "$registered")
[[ "$(realpath -m "$(wine_quiet winepath -u "$install_location" | tr -d '\r')")" == "$install_dir" ]] || fail "the uninstall entry names the install folder $install_location"
quiet_uninstall=$(value QuietUninstallString "$registered")
[[ -n "$quiet_uninstall" && -n "$(value UninstallString "$registered")" ]] || fail "the uninstall entry has no uninstall command"
[[ -z "$(entry HKLM)" ]] || fail "the installer registered $name for the whole machine"
documents_unchanged "$documents_before" "$(documents_state times)" "during the installation"

echo "== start the installed app"
contents_before=$(documents_state)
bash "$top/tests/app/app_smoke_test.sh" "$install_dir/$name.exe" "$screenshot" "$wine_run" "$prefix" ||
    fail "the installed app did not start and close cleanly"
# The app keeps its tracker calibration in Documents and writes it again,
# unchanged, at every start; the first start creates it.
contents_after=$(documents_state)
calibration='  ./HeadTrackerSettings.csv$'
if ! grep -q "$calibration" <<<"$contents_before"; then
    contents_after=$(grep -v "$calibration" <<<"$contents_after" || true)
fi
documents_unchanged "$contents_before" "$contents_after" "while the installed app ran"

echo "== uninstall: $quiet_uninstall"
documents_before=$(documents_state times)
# The uninstaller copies itself out of the folder it removes and returns at
# once; its copy does the work.
[[ "$quiet_uninstall" =~ ^\"([^\"]+)\"\ (.+)$ ]] || fail "cannot read the uninstall command $quiet_uninstall"
wine_quiet "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" || fail "the uninstaller exited with code $?"
for _ in $(seq 1 600); do
    [[ ! -e "$install_dir" && ! -e "$shortcut" && -z "$(entry HKCU)" ]] && break
    sleep 0.1
done
if [[ -e "$install_dir" ]]; then
    find "$install_dir" >&2
    fail "the install folder is still there"
fi
[[ ! -e "$shortcut" ]] || fail "the Start-menu shortcut is still there"
[[ -z "$(entry HKCU)" ]] || fail "the uninstall entry is still registered"
documents_unchanged "$documents_before" "$(documents_state times)" "during the uninstallation"
finished=yes
echo "uninstalled: no install folder, shortcut or uninstall entry left; Documents untouched throughout"
