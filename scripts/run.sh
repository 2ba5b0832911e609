#!/usr/bin/env bash
# Builds what it runs and starts Tamberlo on an embedded default: a private cupsd with the fax
# queue "Fax" on FAX: that sends every fax over a simulated fax line (a real T.30 session in
# memory) to a virtual fax machine, whose received faxes land in ~/Faxes/Received of the user
# who runs this (root's in /var/lib/tamberlo-demo/root/Received); the SANE virtual test scanner,
# which scans a grid; and the fax service's desktop program: its
# watcher asks for the number of each fax the wizard prints, its compose window opens on the
# wizard's "No" road. Once the wizard closes, the list of the user's faxes follows them; closing
# it stops the watcher and the private cupsd, which keeps its jobs for the next run in
# /var/lib/tamberlo-demo/USER.
#
# cupsd needs root: the script asks for it through sudo, or is run as root. The programs run as
# the user who asked (SUDO_USER, PKEXEC_UID), as root only when nobody did; the build belongs to
# the owner of this clone.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY is not set); start it from a desktop session, or under" \
       "Xvfb: xvfb-run -a $0" >&2
  exit 2
fi
if [ "$EUID" -ne 0 ]; then
  # cupsd runs the fax backend as root, which gives root up for each job.
  if command -v sudo >/dev/null; then
    exec sudo --preserve-env=DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,XDG_RUNTIME_DIR \
      bash "$root/scripts/run.sh" "$@"
  fi
  echo "run.sh: the private fax queue needs root and sudo is not installed; run it as root," \
       "it still starts the programs as you: su -c 'SUDO_USER=$(id -un)" \
       "bash $(printf %q "$root/scripts/run.sh")'" >&2
  exit 1
fi

user=${SUDO_USER:-}
if [ -z "$user" ] && [ -n "${PKEXEC_UID:-}" ]; then user=$PKEXEC_UID; fi
entry=$(getent passwd "${user:-root}") || { echo "run.sh: no user \"$user\"" >&2; exit 1; }
IFS=: read -r user _ _ group _ home _ <<<"$entry"
if [ "$user" = root ]; then
  echo "run.sh: the wizard and the fax programs run as root: neither SUDO_USER nor PKEXEC_UID" \
       "names the user to run them as" >&2
fi
as_user() { if [ "$user" = root ]; then "$@"; else runuser -u "$user" -- "$@"; fi; }

# Whoever owns the clone builds in it, so that root leaves nothing in it the owner cannot
# replace. Where root built or installed from it before (an earlier run.sh, `sudo ninja`,
# `sudo cmake --install`), root's files are handed over first.
builder=$(stat -c %U "$root")
build=$root/build
as_builder() { if [ "$builder" = root ]; then "$@"; else runuser -u "$builder" -- "$@"; fi; }
if [ "$builder" != root ] &&
   { [ -O "$build" ] || [ -O "$build/.ninja_log" ] || [ -O "$build/install_manifest.txt" ]; }; then
  find "$build" -xdev -user 0 -exec chown -h "$builder:" {} +
fi

# The private cupsd keeps its jobs from run to run: the list of faxes goes on, and so do the
# job numbers the received files are named by. Its folder is root's, outside the user's home,
# which the print service's user lp (cupsd's filters) may not enter; the user reaches the
# socket and the scanner configuration through it and lists nothing in it.
demo=/var/lib/tamberlo-demo/$user
install -d -m 0755 /var/lib/tamberlo-demo
install -d -m 0711 "$demo"
# A grid of 10 mm squares: a page anyone recognises on the received fax, in black and white.
"$root/scripts/virtual-scanner.sh" "$demo/sane" Grid &
scanner=$!

# The packages are looked at again only when the list or the installed packages changed since
# they were last complete.
setup_done=/var/lib/tamberlo-demo/setup-done
if [ ! "$setup_done" -nt "$root/scripts/setup.sh" ] || [ ! "$setup_done" -nt /var/lib/dpkg/status ]
then
  bash "$root/scripts/setup.sh"
  touch "$setup_done"
fi
# The icons and the manual too: `cmake --install` of this tree needs them.
(cd "$root" && as_builder bash scripts/build.sh tamberlo FAX AWSNTO32.EXE tamberlo_desktop_files)

if [ "$user" = root ]; then
  # The backend writes root's faxes as the print service's user lp, never as root, and lp
  # cannot enter root's home.
  received=$demo/Received
  install -d -o lp -g lp -m 0755 "$received"
else
  received=$home/Faxes/Received
  as_user mkdir -p "$received"
fi
# A cupsd left running by a run that was killed.
[ ! -e "$demo/cups/cupsd.pid" ] || "$root/scripts/private-cupsd.sh" stop "$demo/cups"
# The cupsd is this user's: nobody else reaches its socket, and cupsd answers only this user
# (known by the socket's peer, no password) and root, who administers it.
server=$(FAX_BACKEND=$build/src/faxservice/backend/FAX "$root/scripts/private-cupsd.sh" \
           start "$demo/cups" --transport "loopback:$received" --only-user "$user")
trap '"$root/scripts/private-cupsd.sh" stop "$demo/cups"' EXIT
chmod 0711 "$demo/cups"
wait "$scanner"

echo "Faxes sent from the wizard arrive, as received by the other fax machine, in: $received"
desk=$build/src/faxservice/desk
user_env=(env CUPS_SERVER="$server" SANE_CONFIG_DIR="$demo/sane" TAMBERLO_SYSTEM_DIR="$desk")
run_as_user() { as_user "${user_env[@]}" "$@"; }
# The watcher is started so that its pid is the program itself (setpriv execs it as the user),
# and stopping it by that pid stops the watcher and nothing else.
setpriv --reuid="$user" --regid="$group" --init-groups \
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
