#!/usr/bin/env bash
# Builds what it runs and starts Tamberlo on an embedded default: a private cupsd with the fax
# queue "Fax" on FAX: that sends every fax over a simulated fax line (a real T.30 session in
# memory) to a virtual fax machine, whose received faxes land in ~/Faxes/Received of the user
# who runs this; the SANE virtual test scanner; and the fax service's desktop program: its
# watcher asks for the number of each fax the wizard prints, its compose window opens on the
# wizard's "No" road. Everything runs as that user, not as root. Once the wizard closes, the list
# of the user's faxes follows them; closing it stops the watcher and the private cupsd.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY is not set); start it from a desktop session, or under" \
       "Xvfb: xvfb-run -a $0" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  # cupsd runs the fax backend as root, which gives root up for each job.
  exec sudo --preserve-env=DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,XDG_RUNTIME_DIR "$0" "$@"
fi
user=${SUDO_USER:-root}
home=$(getent passwd "$user" | cut -d: -f6)
as_user() { if [ "$user" = root ]; then "$@"; else runuser -u "$user" -- "$@"; fi; }

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" tamberlo FAX AWSNTO32.EXE
build=${TAMBERLO_BUILD_DIR:-$root/build}

received=$home/Faxes/Received
as_user mkdir -p "$received"
demo=$(mktemp -d "${TMPDIR:-/tmp}/tamberlo-demo.XXXXXX")
server=$(FAX_BACKEND=$build/src/faxservice/backend/FAX "$root/scripts/private-cupsd.sh" \
           start "$demo/cups" --transport "loopback:$received")
trap '"$root/scripts/private-cupsd.sh" stop "$demo/cups"' EXIT
# The user reaches cupsd's socket and the scanner configuration, and lists nothing of root's.
chmod 0711 "$demo" "$demo/cups"
"$root/scripts/virtual-scanner.sh" "$demo/sane"

echo "Faxes sent from the wizard arrive, as received by the other fax machine, in: $received"
desk=$build/src/faxservice/desk
user_env=(env CUPS_SERVER="$server" SANE_CONFIG_DIR="$demo/sane" TAMBERLO_SYSTEM_DIR="$desk")
run_as_user() { as_user "${user_env[@]}" "$@"; }
# The watcher is started so that its pid is the program itself (setpriv execs it as the user),
# and stopping it by that pid stops the watcher and nothing else.
setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups \
  "${user_env[@]}" HOME="$home" USER="$user" LOGNAME="$user" "$desk/AWSNTO32.EXE" --agent &
agent=$!
# The watcher's exit status once killed is not an error here (set -e holds in the trap too).
trap 'kill "$agent" 2>/dev/null || true; wait "$agent" 2>/dev/null || true
      "$root/scripts/private-cupsd.sh" stop "$demo/cups"' EXIT
run_as_user "$build/src/app/tamberlo" || status=$?

echo "Your faxes: close the list to stop the fax queue."
run_as_user "$desk/AWSNTO32.EXE" --faxes || true
CUPS_SERVER=$server lpstat -W completed -l -o Fax || true
echo "Received faxes in $received:"
ls -l "$received"
exit "${status:-0}"
