#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. Needs no display: widget tests
# use Qt's offscreen platform; tests that print start a private cupsd of their own and stop it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "test.sh: the tests start private cupsd instances, which run backends only as root;" \
       "run it as root (e.g. sudo $0)" >&2
  exit 2
fi
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
# A distribution's optimised build (-O3, its warnings not errors) must compile as well.
release=${TAMBERLO_RELEASE_BUILD_DIR:-$root/build-release}
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMBERLO_WERROR=OFF >/dev/null
ninja -C "$release" tamberlo FAX
cd "${TAMBERLO_BUILD_DIR:-$root/build}"
ctest --output-on-failure --timeout 300 "$@"
