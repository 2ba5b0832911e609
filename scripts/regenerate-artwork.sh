#!/usr/bin/env bash
# Rebuilds the artwork generator (tools/artgen) and redraws every picture of the wizard window
# into src/wizard/artwork (images/, images/program.ico and artwork.qrc). Commit the result.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ARTWORK_BUILD_DIR:-$root/build}"

cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" tamberlo_artgen
generator="$(find "$build" -type f -name tamberlo_artgen -perm -u+x | head -n 1)"
art="$root/src/wizard/artwork"
"$generator" "$art"
# The same three sizes in one icon file, for systems that want the program's icon as .ico.
convert "$art/images/program-16.png" "$art/images/program-32.png" "$art/images/program-48.png" \
  "$art/images/program.ico"
echo "artwork written to $root/src/wizard/artwork/images"
