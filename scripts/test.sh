#!/usr/bin/env bash
# Installs what is missing, checks the code style, builds, and runs the whole test suite. Needs
# no display: widget tests use Qt's offscreen platform; tests that print start a private cupsd of
# their own and stop it. Every flag is a preset's (CMakePresets.json).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "test.sh: the tests start private cupsd instances, which run backends only as root;" \
       "run it as root (e.g. sudo $0)" >&2
  exit 2
fi
bash "$root/scripts/setup.sh"
cd "$root"
# The code style, before anything is built: every tracked C++ file as .clang-format says.
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror ||
  { echo "test.sh: the files above are not as .clang-format says: clang-format -i them" >&2; exit 1; }
# One tree is the suite's and the package's: Release (-O3) with warnings as errors, for /usr. A
# distribution's build of it (its warnings not errors) compiles wherever this one does.
bash scripts/build.sh
ctest --preset ci "$@"
# The suite again under AddressSanitizer and UndefinedBehaviorSanitizer: a memory fault, a leak of
# our own or any undefined behaviour fails the test it happens in. The one suppression is the
# SANE test backend's own reader-thread leak (scripts/lsan.supp). Warnings are the main build's
# concern: instrumented code warns where the plain one does not. Left out: the package test (it
# packages the uninstrumented tree, checked above) and the tests labelled slow, whose time is
# spent waiting on a daemon's clock, not in our code.
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan "$@"
# Each fuzzer for one bounded minute; a crash or a broken promise fails the run.
bash scripts/fuzz.sh scan_file 60
bash scripts/fuzz.sh udptl 60
