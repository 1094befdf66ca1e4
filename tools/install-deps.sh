#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test PinnavoxApp;
# with --windows also those to cross-build it for Windows, package it and
# test it under Wine; with --deb those to make its Debian package, with
# --deb-checks those to check that package too. Idempotent and
# non-interactive: it asks apt only for what is missing.
set -euo pipefail

packages=(
    # toolchain and build
    build-essential cmake ninja-build pkg-config
    # a compiler cache outside the checkout: a fresh clone compiles only what changed
    ccache
    # JUCE and its Linux dependencies
    juce-modules-source libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libglu1-mesa-dev mesa-common-dev
    libpng-dev libjpeg-dev zlib1g-dev
    # maths
    libeigen3-dev
    # the HRTF's SOFA file is written through netCDF (netCDF-4, on HDF5)
    libnetcdf-dev
    # tests and benchmarks (Info-ZIP's zip and unzip check and measure the
    # result archive; Python's wave module reads the recorder's files too);
    # clang for the fuzz targets (libFuzzer); the locale data the locale
    # tests switch to
    libgtest-dev libbenchmark-dev clang-format zip unzip python3
    clang-14 libclang-rt-14-dev locales
    # an independent Wavefront OBJ reader, to check ours against (tests and benchmarks only)
    libtinyobjloader-dev
    # libmysofa reads SOFA files as renderers do; with its dummy-head set it is
    # the truth the HRTF extraction is measured against, and with its
    # mysofa2json and netCDF's ncdump it checks the files we write (tests only)
    libmysofa-dev libmysofa-utils netcdf-bin
    # headless GUI tests: virtual X server, window manager, X tools, Mesa's llvmpipe
    xvfb xauth openbox x11-utils xdotool wmctrl imagemagick libgl1-mesa-dri
)

for arg in "$@"; do
    case "$arg" in
        --windows)
            packages+=(
                # cross compiler (posix threads, for std::thread) and zlib for it
                g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
                # libpng, libjpeg, HDF5 and netCDF are cross-built from their
                # Debian source packages; GoogleTest from its sources
                dpkg-dev xz-utils googletest
                # the Windows programs run under Wine
                wine wine64
                # the installer, and signing it and the programs
                nsis osslsigncode openssl
            )
            ;;
        --deb)
            # CPack's Debian packages: dpkg-shlibdeps finds the dependencies
            packages+=(dpkg-dev file)
            ;;
        --deb-checks)
            # checking a Debian package as Debian does
            packages+=(dpkg-dev file lintian)
            ;;
        *)
            echo "usage: $0 [--windows] [--deb] [--deb-checks]" >&2
            exit 2
            ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The locale tests write and read numbers under a German locale, whose
# decimal separator is a comma; a fresh Debian has generated no locale but
# C.UTF-8. The standard way: enable it in /etc/locale.gen and generate it,
# keeping whatever locales the machine already has.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
    echo "Generating the locale de_DE.UTF-8"
    "${sudo[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
    "${sudo[@]}" locale-gen --keep-existing >/dev/null
fi
