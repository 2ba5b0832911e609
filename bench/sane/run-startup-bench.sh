#!/bin/sh
# Runs the start-up benchmark once per SANE configuration (SANE reads it once per process):
# the machine's own configuration, then the virtual scanner alone.
# usage: run-startup-bench.sh BUILD_DIR
set -eu
bench=$(cd "$1" && pwd)/bench/sane/bench_sane_startup
cd "$(mktemp -d)"  # the stock configuration also reads the working directory
env -u SANE_CONFIG_DIR "$bench"
"$bench" --virtual
