#!/usr/bin/env bash
# Configures and builds into build/ with the `ci` preset (CMakePresets.json: Release, warnings as
# errors, for /usr), everything or the targets given. A tree the preset configured is not
# configured again: ninja runs cmake itself when a CMake file changed, and a configure costs
# seconds on every run.sh.
#   scripts/build.sh [target...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
stamp=$build/configured-by-preset
if [ ! -f "$build/build.ninja" ] || [ ! -f "$stamp" ] || [ "$root/CMakePresets.json" -nt "$stamp" ]
then
  (cd "$root" && cmake --preset ci >/dev/null)
  touch "$stamp"
fi
(cd "$root" && cmake --build --preset ci ${1:+--target "$@"})
