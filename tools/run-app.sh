#!/usr/bin/env bash
# Installs what is missing, builds PinnavoxApp (Release) and starts it, with
# any arguments given: --demo runs it on simulated hardware (README.md).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$top/tools/install-deps.sh"
"$top/tools/configure-build.sh"
cmake --build "$top/build" --target PinnavoxApp
exec "$top/build/src/PinnavoxApp_artefacts/Release/PinnavoxApp" "$@"
