#!/usr/bin/env bash
# Builds what it runs and starts Tamberlo on an embedded default: a private cupsd with the fax
# queue "Fax" on FAX: that sends every fax over a simulated fax line (a real T.30 session in
# memory) to a virtual fax machine, whose received faxes land in ~/Faxes/Received of the user
# who runs this; the SANE virtual test scanner; and the stand-in of the fax service's compose
# program. The wizard runs as that user, not as root. Once it closes, a fax that waits for its
# number is given one from the terminal; then the private cupsd stops.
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
as_user env CUPS_SERVER="$server" SANE_CONFIG_DIR="$demo/sane" \
  TAMBERLO_SYSTEM_DIR="$build/src/platform/compose" "$build/src/app/tamberlo" || status=$?

# Until the wizard asks for the number itself, each held fax gets it here, from the terminal
# or whatever stdin holds.
released=()
for job in $(CUPS_SERVER=$server lpstat -o Fax | awk '{ sub("^Fax-", "", $1); print $1 }'); do
  number=
  read -r -p "Fax number for job $job (empty: leave it unsent): " number || true
  if [ -z "$number" ]; then
    echo "Fax job $job stays unsent (by hand: lp -i $job -o phone=NUMBER -H resume)"
    continue
  fi
  CUPS_SERVER=$server lp -i "$job" -o "phone='$number'" -H resume
  released+=("$job")
done
# Waits for the released faxes to go through the simulated line, and says how each ended.
for job in "${released[@]}"; do
  for _ in $(seq 150); do
    CUPS_SERVER=$server lpstat -W completed -o Fax | grep -q "^Fax-$job " && break
    sleep 0.2
  done
done
CUPS_SERVER=$server lpstat -W completed -l -o Fax || true
echo "Received faxes in $received:"
ls -l "$received"
exit "${status:-0}"
