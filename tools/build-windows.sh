#!/usr/bin/env bash
# Cross-builds PinnavoxApp and the test programs for 64-bit Windows with
# mingw-w64, and runs the whole test suite under Wine, the GUI tests and the
# app smoke test on a virtual X server with the openbox window manager.
#
#   build-windows/src/PinnavoxApp_artefacts/Release/PinnavoxApp.exe
#   build-windows/src/PinnavoxApp_artefacts/Release/PinnavoxApp-<version>-x64-setup.exe
#
# Steps: install what is missing; cross-build static libpng and libjpeg from
# Debian's source packages and GoogleTest from its sources (once: they are
# kept in build-windows/deps/); build the Linux tracker simulator (build/),
# whose devices the serial device tests read through Wine's COM ports; build;
# sign the programs; make the installer (signed, with its uninstaller); make
# the Wine prefix (build-windows/wine-prefix/); check that every executable
# imports only DLLs that Windows itself has; run ctest; then install the app
# with the installer, start it and uninstall it (tools/wine-install-test.sh).
# Any failure ends the script with a non-zero status.
#
# Signing: with PINNAVOX_SIGN_CERT and PINNAVOX_SIGN_KEY set (see
# tools/sign-windows.sh), with that certificate; otherwise with a throwaway
# self-signed one made here, which Windows trusts nowhere.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-windows"
deps="$build/deps"
prefix="$deps/prefix"
wineprefix="$build/wine-prefix"
toolchain="$top/cmake/mingw-w64-x86_64.cmake"
jobs=$(nproc)

step() { printf '\n== %s\n' "$*"; }
timings=()
took() { timings+=("$1: $(($(date +%s) - $2)) s"); }

# ---------------------------------------------------------------------------
step "Packages"
"$top/tools/install-deps.sh" --windows

# ---------------------------------------------------------------------------
# libpng and libjpeg-turbo have no mingw-w64 packages in Debian, so their
# source packages are built here. apt-get source needs deb-src entries; they
# are derived from the machine's own Debian sources into a private APT
# configuration under deps/apt, so the system's configuration and package
# lists stay untouched.

# Bump when the way the libraries are built changes; the compiler's version
# is part of the key too.
deps_key="recipe 1; $(x86_64-w64-mingw32-gcc-posix -dumpversion); googletest $(dpkg-query -W -f='${Version}' googletest)"

# "<archive> <suite> <component>" for each of the machine's Debian binary
# package sources, whether written in sources.list or in deb822 form.
debian_sources() {
    # shellcheck disable=SC2016  # APT's own placeholders, not the shell's
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' 'Origin: Debian' | sort -u
}

private_apt() {
    local apt="$deps/apt"
    rm -rf "$apt"
    mkdir -p "$apt/sources.list.d" "$apt/preferences.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    : >"$apt/sources.list"

    local entries
    entries=$(debian_sources)
    if [[ -z "$entries" ]]; then
        # The origin comes from the machine's package lists; a cleaned image
        # has none, so fetch them.
        local sudo=()
        [[ $(id -u) -ne 0 ]] && sudo=(sudo)
        "${sudo[@]}" apt-get update -qq
        entries=$(debian_sources)
    fi
    [[ -n "$entries" ]] || { echo "no Debian package sources configured on this machine" >&2; return 1; }

    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    while read -r uri release component; do
        printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n' "$uri" "$release" "$component"
        [[ -f "$keyring" ]] && printf 'Signed-By: %s\n' "$keyring"
        printf '\n'
    done <<<"$entries" >"$apt/sources.list.d/deb-src.sources"

    cat >"$apt/apt.conf" <<EOF
Dir::Etc::sourcelist "$apt/sources.list";
Dir::Etc::sourceparts "$apt/sources.list.d";
Dir::Etc::preferencesparts "$apt/preferences.d";
Dir::State::lists "$apt/lists";
Dir::Cache "$apt/cache";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
// The downloads land in the build tree, which APT's unprivileged download
// user may not be able to enter.
APT::Sandbox::User "$(id -un)";
EOF
    export APT_CONFIG="$apt/apt.conf"
    apt-get update -qq
}

# Unpacks a Debian source package into deps/src/<package>/ and prints the
# folder. The version of the installed Linux development package comes first,
# so both builds use the same library; then every other version the sources
# list, in case a mirror lacks one of them.
fetch_source() {
    local package=$1 linux_dev=$2
    local versions=()
    versions+=("$(dpkg-query -W -f='${source:Version}' "$linux_dev" 2>/dev/null || true)")
    mapfile -t -O "${#versions[@]}" versions < <(apt-cache showsrc --only-source "$package" | awk '/^Version:/ { print $2 }')

    local version dir="$deps/src/$package"
    for version in "${versions[@]}"; do
        [[ -n "$version" ]] || continue
        rm -rf "$dir" && mkdir -p "$dir"
        if (cd "$dir" && apt-get source -qq --only-source "$package=$version" >"$dir.log" 2>&1); then
            echo "$package $version" >&2
            find "$dir" -mindepth 1 -maxdepth 1 -type d
            return 0
        fi
    done
    cat "$dir.log" >&2
    echo "could not fetch the source of $package" >&2
    return 1
}

cross_build() {
    local name=$1 source=$2
    shift 2
    cmake -S "$source" -B "$deps/build/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$deps/build/$name.log" 2>&1
    cmake --build "$deps/build/$name" --parallel "$jobs" >>"$deps/build/$name.log" 2>&1
    cmake --install "$deps/build/$name" >>"$deps/build/$name.log" 2>&1
}

step "Static libraries for Windows"
started=$(date +%s)
if [[ -f "$prefix/.complete" && "$(cat "$prefix/.complete")" == "$deps_key" ]]; then
    echo "cached in $prefix"
    took "libraries (cached)" "$started"
else
    rm -rf "$deps"
    mkdir -p "$deps/build"
    private_apt

    jpeg_source=$(fetch_source libjpeg-turbo libjpeg62-turbo-dev)
    cross_build libjpeg-turbo "$jpeg_source" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    # JUCE's JPEG reader defines JPEG_INTERNALS, which includes jpegint.h.
    cp "$jpeg_source/jpegint.h" "$prefix/include/"
    # JUCE includes jpeglib.h inside a namespace of its own and then uses
    # that namespace's 'boolean'. The Windows jconfig.h skips the typedef when
    # <rpcndr.h> came first (as it has, through <windows.h>), which leaves
    # the namespace without it. The type is the same either way.
    sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' "$prefix/include/jconfig.h"
    grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"

    png_source=$(fetch_source libpng1.6 libpng-dev)
    cross_build libpng "$png_source" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF

    cross_build googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DBUILD_SHARED_LIBS=OFF

    echo "$deps_key" >"$prefix/.complete"
    took "libraries" "$started"
fi

# ---------------------------------------------------------------------------
# The serial device tests read simulated devices that run on this machine,
# behind COM ports of the Wine prefix: the Linux build's tracker simulator.
# After run-tests.sh has built everything this is a no-op; on its own, this
# script configures the Linux build (if not yet) and builds only the simulator.
step "Tracker simulator for the serial device tests"
started=$(date +%s)
linux_build="$top/build"
"$top/tools/configure-build.sh" # configures $linux_build as the other scripts do
cmake --build "$linux_build" --parallel "$jobs" --target pinnavox-tracker-sim
took "tracker simulator" "$started"

# ---------------------------------------------------------------------------
step "PinnavoxApp and the tests for Windows"
started=$(date +%s)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPINNAVOX_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=OFF \
    -DPINNAVOX_HOST_TRACKER_SIMULATOR="$linux_build/tools/tracker-simulator/pinnavox-tracker-sim"
cmake --build "$build" --parallel "$jobs"
took "build" "$started"

mapfile -t programs <"$build/packaged-programs.txt"
release=$(dirname "${programs[0]}")

# ---------------------------------------------------------------------------
# Without a certificate of the publisher's own, a throwaway one signs the
# programs and the installer, so that the signing path runs, and is
# verified, on every build.
step "Signing"
started=$(date +%s)
if [[ -z "${PINNAVOX_SIGN_CERT:-}" || -z "${PINNAVOX_SIGN_KEY:-}" ]]; then
    signing="$build/test-signing"
    mkdir -p "$signing"
    openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=PinnavoxApp test signature/O=Pinnavox" \
        -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
        -keyout "$signing/key.pem" -out "$signing/certificate.pem" 2>"$signing/openssl.log"
    export PINNAVOX_SIGN_CERT="$signing/certificate.pem" PINNAVOX_SIGN_KEY="$signing/key.pem"
    export PINNAVOX_SIGN_CA_FILE="$PINNAVOX_SIGN_CERT"
    unset PINNAVOX_SIGN_PKCS11_MODULE PINNAVOX_SIGN_PASSWORD_FILE PINNAVOX_SIGN_TIMESTAMP_URL
    echo "no certificate given (PINNAVOX_SIGN_CERT, PINNAVOX_SIGN_KEY): signing with a throwaway test certificate"
fi
"$top/tools/sign-windows.sh" "${programs[@]}"
took "signing" "$started"

# ---------------------------------------------------------------------------
# From the programs just built and signed: CPack only installs them into its
# staging folder (cmake/Packaging.cmake), and makensis signs what it writes.
step "Installer"
started=$(date +%s)
rm -f "$build"/packages/*-setup.exe
(cd "$build" && cpack -G NSIS --config CPackConfig.cmake) >"$build/cpack.log" 2>&1 || {
    cat "$build/cpack.log" >&2
    exit 1
}
installer=$(find "$build/packages" -maxdepth 1 -name '*-setup.exe' -print -quit)
[[ -n "$installer" ]] || { cat "$build/cpack.log" >&2; echo "FAIL: CPack made no installer" >&2; exit 1; }
cp "$installer" "$release/"
installer="$release/$(basename "$installer")"
verify=()
[[ -n "${PINNAVOX_SIGN_CA_FILE:-}" ]] && verify+=(-CAfile "$PINNAVOX_SIGN_CA_FILE")
for file in "${programs[@]}" "$installer"; do
    osslsigncode verify "${verify[@]}" -in "$file" >"$build/verify.log" 2>&1 || {
        cat "$build/verify.log" >&2
        echo "FAIL: $(basename "$file") carries no valid signature" >&2
        exit 1
    }
    echo "signature verified: $(basename "$file")"
done
echo "installer: $installer ($(($(stat -c %s "$installer") / 1024 / 1024)) MB)"
took "installer" "$started"

# The icon, the version information and the manifest, as Windows reads them.
step "Resources"
cpack_value() { sed -n "s/^set($1 \"\(.*\)\")$/\1/p" "$build/CPackConfig.cmake"; }
version=$(cpack_value CPACK_PACKAGE_VERSION)
copyright=$(cpack_value CPACK_PINNAVOX_COPYRIGHT)
"$top/tools/check-windows-resources.py" app "${programs[0]}" "$version" "$copyright"
"$top/tools/check-windows-resources.py" installer "$installer" "$version" "$copyright"

# ---------------------------------------------------------------------------
step "Wine prefix"
started=$(date +%s)
"$top/tools/wine-run.sh" "$wineprefix" cmd /c ver
took "Wine prefix" "$started"

# Only DLLs that every Windows 10 and 11 has in its system folder. Wine's
# system folder is no guide: it holds runtime DLLs (the C++ runtimes, zlib)
# that a fresh Windows lacks. The list holds what the programs and the
# installer import today; add a name only for a DLL that is part of Windows
# itself, never a redistributable (vcruntime140.dll, d3dx9_43.dll, the MinGW
# runtimes) nor one that the N editions lack (the media DLLs).
windows_dlls=(
    advapi32.dll comctl32.dll comdlg32.dll dxgi.dll gdi32.dll imm32.dll
    kernel32.dll msvcrt.dll ntdll.dll ole32.dll oleaut32.dll opengl32.dll
    shell32.dll shlwapi.dll user32.dll version.dll wininet.dll winmm.dll
    ws2_32.dll wsock32.dll
)
step "Imported DLLs"
for exe in "${programs[@]}" "$installer" "$build/tests/core_tests.exe" "$build/tests/ui_tests.exe" \
    "$build/tests/tracker/serial_device_tests.exe"; do
    mapfile -t dlls < <(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)
    echo "$(basename "$exe"): ${dlls[*]}"
    for dll in "${dlls[@]}"; do
        if [[ " ${windows_dlls[*]} " != *" $dll "* ]]; then
            echo "FAIL: $(basename "$exe") imports $dll, which is not part of Windows" >&2
            exit 1
        fi
    done
done

# ---------------------------------------------------------------------------
step "Times"
printf '%s\n' "${timings[@]}"

step "Tests under Wine"
# One Wine server and one set of Wine's own background processes (services,
# desktop) for the whole run, started here with their output discarded.
# Otherwise every test starts its own, and as they hold the test's output
# pipe for a few seconds after it ends, ctest waits for them each time.
# shellcheck disable=SC2016
"$top/tools/with-display.sh" bash -c '
    wineprefix=$1 build=$2 wine_run=$3 install_test=$4 installer=$5 version=$6
    export WINEPREFIX=$wineprefix
    wineserver -k 2>/dev/null || true
    wineserver -p
    "$wine_run" "$wineprefix" "$build/tests/ui_tests.exe" --gtest_list_tests >/dev/null 2>&1 </dev/null
    status=0
    ctest --test-dir "$build" --output-on-failure || status=$?
    started=$(date +%s)
    printf "\n== Install, start and uninstall under Wine\n"
    "$install_test" "$wineprefix" "$installer" "$version" "$build/installed-app.png" || status=$?
    echo "install test: $(($(date +%s) - started)) s"
    wineserver -k 2>/dev/null || true
    exit $status' _ "$wineprefix" "$build" "$top/tools/wine-run.sh" "$top/tools/wine-install-test.sh" "$installer" "$version" \
    2>&1 | tee "$build/ctest.log"

# run-tests.sh --no-skips: a skipped test checks nothing.
if [[ "${PINNAVOX_NO_SKIPS:-}" == 1 ]] && grep -qE '\*\*\*Skipped|\(Skipped\)' "$build/ctest.log"; then
    echo "FAIL: tests skipped under Wine (see above); a skipped test checks nothing" >&2
    exit 1
fi
