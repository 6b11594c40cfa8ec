#!/usr/bin/env bash
# Builds and runs the benchmark of busy terminals in the real window (under a virtual display)
# through WebKitWebDriver. Arguments: other builds of kestrune-desktop to measure after this
# one's, in the same run (the build before a change, for its figures).
set -euo pipefail
cd "$(dirname "$0")/../.."
./scripts/build.sh >/dev/null

bench_home=$(mktemp -d)
trap 'rm -rf "$bench_home"' EXIT
export HOME="$bench_home" XDG_DATA_HOME="$bench_home/.local/share" XDG_CONFIG_HOME="$bench_home/.config"
export XDG_CACHE_HOME="$bench_home/.cache"
for program in "$(pwd)/build/kestrune-desktop" "$@"; do
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- ./build/bench/window/bench_window_flood "$program"
done
