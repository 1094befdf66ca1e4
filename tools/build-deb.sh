#!/usr/bin/env bash
# Makes the Debian package of PinnavoxApp and prints its path, last:
#
#   build/packages/pinnavoxapp_<version>-1_amd64.deb
#
# The app (and the other programs) in /usr/bin, its desktop entry, its icon
# in the hicolor theme, the copyright and the changelog; dpkg-shlibdeps works
# out the dependencies. Installs what is missing and builds, in Release,
# only the programs the package holds, in build/ (the folder that
# tools/run-app.sh and tools/run-tests.sh share).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"

"$top/tools/install-deps.sh" --deb
"$top/tools/configure-build.sh"
cmake --build "$build" --target package_contents

rm -f "$build"/packages/*.deb
if ! (cd "$build" && cpack -G DEB --config CPackConfig.cmake) >"$build/cpack-deb.log" 2>&1; then
    cat "$build/cpack-deb.log" >&2
    exit 1
fi
deb=$(find "$build/packages" -maxdepth 1 -name '*.deb' -print -quit)
[[ -n "$deb" ]] || { cat "$build/cpack-deb.log" >&2; echo "CPack made no package" >&2; exit 1; }
echo "$deb"
