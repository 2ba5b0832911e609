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
cd "${TAMBERLO_BUILD_DIR:-$root/build}"
ctest --output-on-failure --timeout 300 "$@"

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer (the asan preset, in
# build-asan/); any report fails the test that caused it. TAMBERLO_SANITIZERS=0 skips this part.
if [ "${TAMBERLO_SANITIZERS:-1}" = 1 ]; then
  cd "$root"
  cmake --preset asan >/dev/null
  cmake --build --preset asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" \
    ctest --preset asan "$@"
  # One bounded minute of fuzzing over the scan file engine and the PDF builder.
  bash "$root/scripts/fuzz.sh" 60
fi
