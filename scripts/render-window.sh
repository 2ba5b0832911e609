#!/usr/bin/env bash
# Draws the wizard window on each step, and both message boxes, into PNG files in DIR.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build/window-pictures}
bash "$root/scripts/build.sh" render_window
"$root/build/tools/render_window" "$out"
