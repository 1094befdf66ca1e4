#!/usr/bin/env bash
# Installs what is missing, builds PinnavoxApp (Release) and starts it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$top/build" --target PinnavoxApp
exec "$top/build/src/PinnavoxApp_artefacts/Release/PinnavoxApp" "$@"
