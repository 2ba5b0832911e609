#!/usr/bin/env bash
# Makes the Debian package of the build tree it is given, installs it into a private root with
# dpkg, checks what it put there and that it started nothing, then removes and purges it and
# checks that nothing is left. The machine's own dpkg database and /usr are never touched.
# Usage: package_test.sh BUILD_DIR   (a tree configured for /usr, as the ci preset's is)
set -euo pipefail

build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

quiet() {  # runs a step, showing its output only when it fails
  "$@" >"$build/package-test.log" 2>&1 || { tail -40 "$build/package-test.log" >&2; fail "$*"; }
}
# What the package holds; already built where the whole tree was.
quiet cmake --build "$build" --target tamberlo FAX AWSNTO32.EXE tamberlo_desktop_files
rm -rf "$build/deb"
quiet cpack -G DEB -B "$build/deb" --config "$build/CPackConfig.cmake"
debs=("$build"/deb/tamberlo_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, got: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Dependencies: the libraries the programs link (from dpkg-shlibdeps) and Qt's platform plugins.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libc6 libqt6widgets6 libqt6dbus6 libsane1 libcups2 libtiff6 libqpdf qt6-qpa-plugins \
  poppler-utils; do
  grep -q "\b$needed" <<<"$depends" || fail "Depends lacks $needed"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -q '\bcups-filters\b' <<<"$recommends" || fail "Recommends lacks cups-filters: $recommends"
# Nothing runs at install or removal: no maintainer scripts, no service units.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's#^\./##' | grep -v '^$' | sort | xargs)
[ "$control" = "conffiles control md5sums" ] || fail "control members: $control"
if dpkg-deb -c "$deb" | grep -qE 'systemd|init\.d|cron'; then fail "package holds a service"; fi

root=$(mktemp -d /tmp/tamberlo-dpkg.XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
pkg() { dpkg --root="$root" --force-depends "$@"; }

procs_before=$(ls /proc | grep -E '^[0-9]+$' | sort)
pkg -i "$deb" >/dev/null
sleep 1
# No process started from the installed files, and none came up at all from the install.
for exe in /proc/[0-9]*/exe; do
  target=$(readlink "$exe" 2>/dev/null) || continue
  case $target in "$root"/*) fail "running from the package: $target" ;; esac
done
new=$(comm -13 <(echo "$procs_before") <(ls /proc | grep -E '^[0-9]+$' | sort))
for pid in $new; do
  name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
  case $name in tamberlo|AWSNTO32.EXE|FAX) fail "started: $name ($pid)" ;; esac
done

expect_file() {  # path mode
  [ -f "$root$1" ] && [ ! -L "$root$1" ] || fail "missing $1"
  [ "$(stat -c %a "$root$1")" = "$2" ] || fail "$1 mode $(stat -c %a "$root$1"), want $2"
}
expect_file /usr/bin/tamberlo 755
expect_file /usr/libexec/tamberlo/AWSNTO32.EXE 755
expect_file /usr/lib/cups/backend/FAX 700   # cupsd runs it as root only with this mode
expect_file /usr/share/cups/model/tamberlo-fax.ppd 644   # lpadmin -m tamberlo-fax.ppd
expect_file /usr/share/tamberlo/tamberlo-fax-policy.conf 644   # the queue's <Policy> block
expect_file /usr/share/applications/tamberlo.desktop 644
expect_file /etc/xdg/autostart/tamberlo-fax-agent.desktop 644
expect_file /usr/share/man/man1/tamberlo.1.gz 644
expect_file /usr/share/icons/hicolor/scalable/apps/tamberlo.svg 644
for size in 16 22 24 32 48 64 128 256; do
  icon=/usr/share/icons/hicolor/${size}x${size}/apps/tamberlo.png
  expect_file "$icon" 644
  [ "$(identify -format '%wx%h' "$root$icon")" = "${size}x${size}" ] || fail "$icon size"
done
[ "$(stat -c %U "$root/usr/lib/cups/backend/FAX")" = root ] || fail "FAX not root's"
# The wizard finds the compose program where the package put it.
grep -qa /usr/libexec/tamberlo "$root/usr/bin/tamberlo" || fail "tamberlo looks elsewhere"
grep -qx 'Exec=/usr/libexec/tamberlo/AWSNTO32.EXE --agent' \
  "$root/etc/xdg/autostart/tamberlo-fax-agent.desktop" || fail "autostart Exec"
for entry in usr/share/applications/tamberlo.desktop etc/xdg/autostart/tamberlo-fax-agent.desktop; do
  out=$(desktop-file-validate "$root/$entry" 2>&1) || fail "$entry: $out"
  [ -z "$out" ] || fail "$entry: $out"
done
# The manual renders without a warning.
out=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/tamberlo.1.gz" 2>&1 >/dev/null)
[ -z "$out" ] || fail "man page: $out"
listed=$(pkg -L tamberlo | wc -l)
echo "installed: $listed paths listed"

# Removal takes every file but the administrator's conffile; purge takes that too.
pkg -r tamberlo >/dev/null
[ ! -e "$root/usr/bin/tamberlo" ] || fail "tamberlo left after removal"
left=$(find "$root" -mindepth 1 -not -path "$root/var/lib/dpkg*" -type f | sed "s#^$root##" | xargs)
[ "$left" = /etc/xdg/autostart/tamberlo-fax-agent.desktop ] || fail "left after removal: $left"
pkg -P tamberlo >/dev/null
if pkg -L tamberlo >/dev/null 2>&1; then fail "dpkg still lists tamberlo"; fi
left=$(find "$root" -mindepth 1 -not -path "$root/var/lib/dpkg*" -not -path "$root/var" \
            -not -path "$root/var/lib" | sed "s#^$root##" | xargs)
[ -z "$left" ] || fail "left after purge: $left"
ls "$root/var/lib/dpkg/info" | grep -q tamberlo && fail "dpkg info files left"
echo "installed, checked, removed and purged cleanly"
