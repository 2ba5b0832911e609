#!/usr/bin/env bash
# A private HylaFAX server for tests: its own spool under DIR, the queue manager (faxq) and the
# client-protocol server (hfaxd) on 127.0.0.1:PORT, both in the foreground under one parent that
# reaps them. No modem is configured, so jobs wait in the queue until their kill time.
#
#   private-hylafax.sh start DIR PORT [--owner PID]
#       Lays out the spool (first start only), starts both daemons, waits until PORT accepts.
#       With --owner, the daemons are stopped once process PID is gone.
#   private-hylafax.sh stop DIR
#       Stops the daemons by their pids; the spool is left in place for the next start.
#
# Must run as root: the daemons switch to the fax user themselves and refuse to start otherwise.
# Never stops anything by name, so the machine's own HylaFAX, running or not, is left alone.
set -eu

usage() { echo "usage: $0 start DIR PORT [--owner PID] | stop DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage
command=$1
dir=$(realpath -m "$2")
shift 2
faxuser=uucp

# True while the process runs; a zombie (nobody has reaped it yet) counts as gone.
alive() {
  state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# The spool as the package lays out its own: folders, configuration and the scripts the queue
# manager runs, copied so that nothing here writes into the package's files.
lay_out_spool() {
  [ -f "$dir/.laid-out" ] && return 0
  mkdir -p "$dir"
  chmod 0755 "$dir"
  for sub in archive bin client config dev docq doneq etc info log pollq recvq sendq status tmp; do
    mkdir -p "$dir/$sub"
  done
  cp -a /var/spool/hylafax/bin/. "$dir/bin/"
  for file in /etc/hylafax/*; do
    if [ -f "$file" ] && [ "$(basename "$file")" != hosts.hfaxd ]; then cp "$file" "$dir/etc/"; fi
  done
  # Logins from this machine without a password; anything else is refused.
  printf 'localhost\n127.0.0.1\n' >"$dir/etc/hosts.hfaxd"
  chown -R "$faxuser:$faxuser" "$dir"
  chown -R root:root "$dir/bin"
  chmod 0600 "$dir/etc/hosts.hfaxd"
  chmod 1777 "$dir/tmp"
  touch "$dir/.laid-out"
}

wait_ready() {
  tries=0
  until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ] || ! alive "$1"; then
      echo "hfaxd did not start on port $port; see $dir/log/daemons.out" >&2
      return 1
    fi
    sleep 0.02
  done
}

# The parent of both daemons: it reaps them, and on TERM stops them by pid and waits for them, so
# no zombie keeps a lock file and nothing outlives a stop.
supervise() {
  /usr/sbin/faxq -D -q "$dir" &
  faxq=$!
  /usr/sbin/hfaxd -d -q "$dir" -l 127.0.0.1 -i "$port" &
  hfaxd=$!
  echo "$faxq" >"$dir/faxq.pid"
  echo "$hfaxd" >"$dir/hfaxd.pid"
  trap 'kill "$faxq" "$hfaxd" 2>/dev/null; wait; exit 0' TERM INT
  # One daemon gone ends the server: a half server would only confuse the tests.
  wait -n
  kill "$faxq" "$hfaxd" 2>/dev/null
  wait
}

stop() {
  [ -f "$dir/server.pid" ] || return 0
  pid=$(cat "$dir/server.pid")
  rm -f "$dir/server.pid"
  kill "$pid" 2>/dev/null || return 0
  tries=0
  while alive "$pid"; do
    tries=$((tries + 1))
    if [ $tries -ge 250 ]; then
      for daemon in faxq hfaxd; do
        [ -f "$dir/$daemon.pid" ] && kill -KILL "$(cat "$dir/$daemon.pid")" 2>/dev/null
      done
      kill -KILL "$pid" 2>/dev/null
      break
    fi
    sleep 0.02
  done
  rm -f "$dir/faxq.pid" "$dir/hfaxd.pid"
}

case $command in
  start)
    [ $# -ge 1 ] || usage
    port=$1
    shift
    case $port in ''|*[!0-9]*) usage ;; esac
    owner=
    while [ $# -gt 0 ]; do
      case $1 in
        --owner) [ $# -ge 2 ] || usage; owner=$2; shift ;;
        *) usage ;;
      esac
      shift
    done
    [ "$(id -u)" -eq 0 ] || { echo "the HylaFAX daemons must be started by root" >&2; exit 1; }
    stop
    lay_out_spool
    setsid bash -c "$(declare -f supervise); dir='$dir' port='$port' supervise" \
      </dev/null >>"$dir/log/daemons.out" 2>&1 &
    pid=$!
    echo "$pid" >"$dir/server.pid"
    if [ -n "$owner" ]; then
      # Stops the server when the owner dies without stopping it (a crashed test).
      setsid bash -c "while kill -0 $owner 2>/dev/null && kill -0 $pid 2>/dev/null; do sleep 1; done
                      kill $pid 2>/dev/null" </dev/null >/dev/null 2>&1 &
    fi
    wait_ready "$pid" || { stop; exit 1; }
    ;;
  stop) [ $# -eq 0 ] || usage; stop ;;
  *) usage ;;
esac
