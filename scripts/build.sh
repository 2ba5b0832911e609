#!/usr/bin/env bash
# Configures and builds everything into build/ (or $TAMBERLO_BUILD_DIR), warnings as errors.
# A tree already configured with warnings as errors is not configured again: ninja runs cmake
# itself when a CMake file changed, and a configure costs seconds on every run.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAMBERLO_BUILD_DIR:-$root/build}
if [ ! -f "$build/build.ninja" ] || ! grep -qsx 'TAMBERLO_WERROR:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBERLO_WERROR=ON >/dev/null
fi
ninja -C "$build" "$@"
