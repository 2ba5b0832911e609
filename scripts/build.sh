#!/usr/bin/env bash
# Configures and builds everything into build/ (or $TAMBERLO_BUILD_DIR), warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAMBERLO_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBERLO_WERROR=ON >/dev/null
ninja -C "$build" "$@"
