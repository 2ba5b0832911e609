#!/usr/bin/env bash
# Builds Tamberlo and starts it on an embedded default: a private cupsd with the fax queue "Fax"
# on FAX: (its faxes land in an outbox folder), the SANE virtual test scanner, and the stand-in
# of the fax service's compose program. The private cupsd is stopped when the wizard closes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY is not set); start it from a desktop session, or under" \
       "Xvfb: xvfb-run -a $0" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  # cupsd runs the fax backend only as root.
  exec sudo --preserve-env=DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,XDG_RUNTIME_DIR "$0" "$@"
fi
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build=${TAMBERLO_BUILD_DIR:-$root/build}

demo=$(mktemp -d "${TMPDIR:-/tmp}/tamberlo-demo.XXXXXX")
server=$(FAX_BACKEND=$build/src/platform/cups/FAX "$root/scripts/private-cupsd.sh" start "$demo/cups")
trap '"$root/scripts/private-cupsd.sh" stop "$demo/cups"' EXIT
"$root/scripts/virtual-scanner.sh" "$demo/sane"

echo "Faxes sent from the wizard land in: $demo/cups/outbox"
CUPS_SERVER=$server SANE_CONFIG_DIR=$demo/sane FAX_OUTBOX=$demo/cups/outbox \
  TAMBERLO_SYSTEM_DIR=$build/src/platform/compose "$build/src/app/tamberlo" || status=$?
echo "The outbox holds:"
ls -l "$demo/cups/outbox"
exit "${status:-0}"
