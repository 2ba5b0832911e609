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
build=${TAMBERLO_BUILD_DIR:-$root/build}
# A distribution's optimised build (-O3, its warnings not errors) must compile as well. It is the
# tree the package test makes its package from, configured as that test configures it, so the
# suite does not build it a second time.
release=$build/package-build
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTAMBERLO_WERROR=OFF >/dev/null
ninja -C "$release" tamberlo FAX AWSNTO32.EXE tamberlo_desktop_files
(cd "$build" && ctest --output-on-failure --timeout 300 "$@")
# The suite again under AddressSanitizer and UndefinedBehaviorSanitizer: a memory fault, a leak of
# our own or any undefined behaviour fails the test it happens in. The one suppression is the
# SANE test backend's own reader-thread leak (scripts/lsan.supp). Warnings are the main build's
# concern: instrumented code warns where the plain one does not. The package test is left out
# here: it builds and installs an uninstrumented Release package, which the run above checked.
asan=${TAMBERLO_ASAN_BUILD_DIR:-$root/build-asan}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMBERLO_WERROR=OFF \
  "${launcher[@]}" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
ninja -C "$asan" -j2
(cd "$asan" &&
  LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --output-on-failure --timeout 400 -j2 -LE package "$@")
# The scan file fuzzer for one bounded minute; a crash or a broken promise fails the run.
bash "$root/scripts/fuzz.sh" 60
