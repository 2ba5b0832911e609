#!/bin/sh
# A private cupsd for tests: everything under one directory, clients reach it through a Unix
# socket (CUPS_SERVER), and its only real device is the fax backend.
#
#   private-cupsd.sh start DIR [--no-queue] [--owner PID] [--transport VALUE] [--only-user NAME]
#                          [--setenv NAME VALUE]... [--log-level LEVEL]
#       Starts cupsd, creates the queue "Fax" on FAX: (unless --no-queue) and prints the value
#       for CUPS_SERVER. The queue keeps failed jobs for retry, sends through VALUE, by default
#       outbox:DIR/outbox (a folder of the print service's user "lp", which handles root's jobs),
#       and has the project's policy "tamberlo-fax": jobs are created and changed by users cupsd
#       authenticated (on the socket by its peer, without a password). Queues without it have a
#       policy like Debian's stock one, where the name a client sends is taken; root administers.
#       With --owner, cupsd is stopped once process PID is gone. With --only-user, only NAME
#       (and root) reaches the socket and cupsd answers nobody else. Each --setenv passes NAME
#       to the backends cupsd runs (SetEnv in cups-files.conf, as an administrator names the
#       SIP accounts file: TAMBERLO_SIP_ACCOUNTS); --log-level sets cupsd's (default: warn).
#   private-cupsd.sh transport DIR NAME VALUE   Sets the queue's fax transport ("": none).
#   private-cupsd.sh release DIR JOB NUMBER     Gives a held job its fax number and releases it.
#   private-cupsd.sh add-queue DIR NAME URI     A raw, accepting queue; an unknown URI scheme
#                                               gets a backend that always fails.
#   private-cupsd.sh remove-queue DIR NAME
#   private-cupsd.sh reject DIR NAME            The queue refuses new jobs.
#   private-cupsd.sh stop DIR                   Stops cupsd by its pid; DIR is left in place.
#
# The fax backend is taken from $FAX_BACKEND (default: the build tree's), the queue's PPD from
# the source tree. Must run as root: cupsd only runs backends that root owns.
set -eu

usage() { echo "usage: $0 start|stop|add-queue|remove-queue|reject DIR ..." >&2; exit 2; }
[ $# -ge 2 ] || usage
command=$1
dir=$(realpath -m "$2")
shift 2
# The socket has a folder of its own: cupsd opens its ServerRoot (DIR) to everyone at start.
socket=$dir/run/cupsd.sock
here=$(dirname "$(realpath "$0")")
backend=${FAX_BACKEND:-$here/../build/src/faxservice/backend/FAX}
ppd=$here/../src/faxservice/backend/tamberlo-fax.ppd
policy=$here/../src/faxservice/backend/tamberlo-fax-policy.conf
only_user=
setenv=
log_level=warn

# Runs an administrative command against this cupsd. A cupsd that has just started now and
# then fails a client's connection ("Bad file descriptor", about 1 in 30 starts here), so a
# failed command is tried again a few times.
admin() {
  for _ in 1 2 3 4; do
    CUPS_SERVER=$socket "$@" && return 0
    sleep 0.1
  done
  CUPS_SERVER=$socket "$@"
}

# True while the process runs; a zombie (nobody has reaped it yet) counts as gone.
alive() {
  state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

write_config() {
  mkdir -p "$dir/bin/backend" "$dir/log" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/outbox"
  install -d -m 0711 "$dir/run"
  chmod 0700 "$dir" "$dir/outbox"
  chown lp:lp "$dir/outbox"
  # The stock programs, plus the fax backend. A backend that cupsd runs as root must be owned
  # by root and writable by nobody else, so it is copied rather than linked.
  # One ln for each folder: a start of the demo waits for this.
  for sub in /usr/lib/cups/*; do
    [ "$sub" = /usr/lib/cups/backend ] || set -- "$@" "$sub"
  done
  ln -sfn "$@" "$dir/bin/"
  ln -sfn /usr/lib/cups/backend/* "$dir/bin/backend/"
  install -m 0700 "$backend" "$dir/bin/backend/FAX"
  cat >"$dir/cups-files.conf" <<CONF
ServerRoot $dir
ServerBin $dir/bin
StateDir $dir/state
CacheDir $dir/cache
RequestRoot $dir/spool
TempDir $dir/spool/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/printcap
FileDevice No
SystemGroup root
$setenv
CONF
  # Who may reach cupsd at all: everyone, or only one user and root (by the socket's peer).
  if [ -n "$only_user" ]; then
    gate="  AuthType Default
  Require user $only_user @SYSTEM"
  else
    gate=
  fi
  cat >"$dir/cupsd.conf" <<CONF
Listen $socket
LogLevel $log_level
Browsing No
# A job that failed for a passing reason (a fax server down) is tried again soon.
JobRetryInterval 2
WebInterface No
DefaultShared No
<Location />
  Order allow,deny
  Allow all
$gate
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Cancel-Job CUPS-Move-Job>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  # cupsd checks a held job's document against this policy, whatever its queue's.
  <Limit CUPS-Get-Document>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Accept-Jobs CUPS-Reject-Jobs Pause-Printer Resume-Printer Cancel-Jobs>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat "$policy" >>"$dir/cupsd.conf"
  # Clients of this server read their own client.conf and lpoptions from here, not /etc/cups.
  : >"$dir/client.conf"
}

# lpstat -r exits with 0 whether cupsd answers or not: its words tell.
wait_ready() {
  tries=0
  until CUPS_SERVER=$socket LC_ALL=C lpstat -r 2>/dev/null | grep -qx 'scheduler is running'; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! alive "$1"; then
      echo "cupsd did not start; see $dir/log/error_log" >&2
      return 1
    fi
    sleep 0.05
  done
}

add_queue() {
  scheme=${2%%:*}
  if [ "$scheme" != file ] && [ ! -e "$dir/bin/backend/$scheme" ]; then
    ln -s /bin/false "$dir/bin/backend/$scheme"
  fi
  admin lpadmin -p "$1" -E -v "$2" -o printer-error-policy=abort-job
}

# The fax queue: its PPD takes PDF and TIFF, so cupsd's filters turn text, PostScript and
# pictures into PDF; failed jobs stay for retry; the transport is the queue's own default option.
add_fax_queue() {
  admin lpadmin -p Fax -E -v FAX: -P "$ppd" -o printer-error-policy=retry-job \
    -o printer-op-policy=tamberlo-fax -o "fax-transport-default=$1"
}

case $command in
  start)
    no_queue=
    owner=
    transport=outbox:$dir/outbox
    while [ $# -gt 0 ]; do
      case $1 in
        --no-queue) no_queue=1 ;;
        --owner) owner=$2; shift ;;
        --transport) transport=$2; shift ;;
        --only-user)
          case $2 in ''|-*|*[!A-Za-z0-9_.-]*) usage ;; esac
          only_user=$2; shift ;;
        --setenv)
          [ $# -ge 3 ] || usage
          case $2 in ''|[!A-Z_]*|*[!A-Z0-9_]*) usage ;; esac
          # One word on one line: the value is the rest of the directive's line.
          case $3 in ''|*[[:space:]]*) usage ;; esac
          setenv="${setenv}SetEnv $2 $3
"
          shift 2 ;;
        --log-level)
          case $2 in none|emerg|alert|crit|error|warn|notice|info|debug|debug2) ;; *) usage ;; esac
          log_level=$2; shift ;;
        *) usage ;;
      esac
      shift
    done
    [ -x "$backend" ] || { echo "no fax backend at $backend (set FAX_BACKEND)" >&2; exit 1; }
    write_config
    if [ -n "$only_user" ]; then
      # Only the one user (and root) passes through to the socket, which cupsd makes writable
      # by all.
      setfacl --set "u::rwx,g::-,o::-,u:$only_user:x" "$dir/run"
    fi
    setsid /usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" \
      </dev/null >>"$dir/log/cupsd.out" 2>&1 &
    pid=$!
    echo $pid >"$dir/cupsd.pid"
    if [ -n "$owner" ]; then
      # Stops cupsd when the owner dies without stopping it (a crashed test). A cupsd the test
      # froze (SIGSTOP) takes the signal only once woken.
      setsid sh -c "while kill -0 $owner 2>/dev/null && kill -0 $pid 2>/dev/null; do sleep 1; done
                    kill $pid 2>/dev/null; kill -CONT $pid 2>/dev/null" </dev/null >/dev/null 2>&1 &
    fi
    wait_ready $pid
    [ -n "$no_queue" ] || add_fax_queue "$transport"
    echo "$socket"
    ;;
  stop)
    [ -f "$dir/cupsd.pid" ] || exit 0
    pid=$(cat "$dir/cupsd.pid")
    rm -f "$dir/cupsd.pid"
    # The pid of a cupsd that ended without this (a crash, a reboot) may name another process
    # by now: only the cupsd of this DIR is stopped.
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | grep -qxF "$dir/cupsd.conf" || exit 0
    kill "$pid" 2>/dev/null || exit 0
    tries=0
    while alive "$pid"; do
      tries=$((tries + 1))
      [ $tries -lt 100 ] || { kill -KILL "$pid" 2>/dev/null; break; }
      sleep 0.05
    done
    ;;
  add-queue) [ $# -eq 2 ] || usage; add_queue "$1" "$2" ;;
  remove-queue) [ $# -eq 1 ] || usage; admin lpadmin -x "$1" ;;
  reject) [ $# -eq 1 ] || usage; admin cupsreject "$1" ;;
  transport)
    [ $# -eq 2 ] || usage
    if [ -n "$2" ]; then
      admin lpadmin -p "$1" -o "fax-transport-default=$2"
    else
      admin lpadmin -p "$1" -R fax-transport-default
    fi
    ;;
  release) [ $# -eq 2 ] || usage; admin lp -i "$1" -o "phone='$2'" -H resume ;;
  *) usage ;;
esac
