#!/usr/bin/env bash
# Installs every Debian package Tamberlo needs to build, test and run.
# Idempotent: packages already present are left alone. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build
  ccache  # the presets compile through it; CCACHE_DIR, where set, says where it keeps objects
  clang-format  # the style check of the test script
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsane-dev libsane1 sane-utils
  libcups2-dev cups-daemon cups-client
  acl  # setfacl: the demo's cupsd socket is reachable by its one user
  # The fax queue's PPD takes PDF: cupsd's own filters turn text, PostScript and pictures into it
  # (Ghostscript for PostScript, and the fax pages bench's peer); fonts-dejavu-core is the text
  # filter's monospace font.
  cups-filters ghostscript fonts-dejavu-core
  libtiff-dev libtiff-tools zlib1g-dev
  locales  # the sources of a comma locale the PDF tests build for themselves
  libqpdf-dev qpdf poppler-utils
  libspandsp-dev efax
  libre-dev  # SIP sessions, SDP and RTP sockets of the sip: transport
  libgtest-dev libgmock-dev libbenchmark-dev
  time linux-perf
  xvfb xauth imagemagick
  simple-scan xdotool  # bench/startup: the peer's window, timed on the same X server
  clang
  fonts-liberation
  hylafax-server hylafax-client
  # dbus: the session bus the fax notifications are tested on; xdg-utils: "Open pages".
  dbus xdg-utils
  # The icon's PNGs and the desktop entries' check; AT-SPI for reading the thumbnails as a
  # screen reader does.
  librsvg2-bin desktop-file-utils
  at-spi2-core gir1.2-atspi-2.0 python3-gi
)

# One query for all of them: run.sh calls this on every start, and a query per package costs
# seconds there. A package dpkg does not know is missing too (dpkg-query then fails).
installed=" $(dpkg-query -W -f='${Package}:${db:Status-Status} ' "${packages[@]}" 2>/dev/null || true)"
missing=()
for p in "${packages[@]}"; do
  [[ $installed == *" $p:installed "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# hylafax-server: its postinst starts faxq and hfaxd (port 4559, /var/spool/hylafax) only where
# systemd runs and services may start; the tests' own HylaFAX servers use their own spool and a
# free port and stop only what they started, so a system HylaFAX running or not changes nothing.
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
