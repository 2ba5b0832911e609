#!/bin/sh
# Writes a SANE configuration into DIR that offers only the "test" backend's virtual devices,
# with a scan area large enough for A4. Use it as SANE_CONFIG_DIR=DIR (no trailing colon, so
# neither /etc/sane.d nor the working directory is read).
#
#   virtual-scanner.sh DIR [PICTURE]
#
# PICTURE is what the devices scan until a program picks another: one of the backend's
# "Solid black" (the default, which the tests count on), "Solid white", "Color pattern", "Grid".
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 DIR [PICTURE]" >&2
  exit 2
fi
dir=$1
picture=${2:-Solid black}
case $picture in
  "Solid black" | "Solid white" | "Color pattern" | Grid) ;;
  *) echo "$0: no test picture \"$picture\"" >&2; exit 2 ;;
esac
mkdir -p "$dir"
echo test > "$dir/dll.conf"
cat > "$dir/test.conf" <<CONF
number_of_devices 2
mode Gray
depth 8
hand-scanner false
three-pass false
three-pass-order RGB
resolution_min 1.0
resolution_max 1200.0
resolution_quant 1.0
resolution 50.0
test-picture "$picture"
invert-endianess false
read-limit false
read-limit-size 1
read-delay false
read-delay-duration 1000
read-status-code "Default"
fuzzy-parameters false
ppl-loss 0
non-blocking false
select-fd false
enable-test-options false
geometry_min 0.0
geometry_max 300.0
geometry_quant 1.0
tl_x 0.0
tl_y 0.0
br_x 80.0
br_y 100.0
CONF
