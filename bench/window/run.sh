#!/usr/bin/env bash
# Builds and runs the window benchmarks: dispatch inside the process, then calls from the
# page in the real window (under a virtual display) through WebKitWebDriver. Arguments: another
# build of kestrune-desktop and of bench_window_host to measure in place of this one's.
set -euo pipefail
cd "$(dirname "$0")/../.."
./scripts/build.sh >/dev/null

echo "== dispatch inside the process"
./build/bench/window/bench_window_dispatch --benchmark_min_time=0.5

echo "== calls from the page in the real window"
bench_home=$(mktemp -d)
trap 'rm -rf "$bench_home"' EXIT
export HOME="$bench_home" XDG_DATA_HOME="$bench_home/.local/share" XDG_CACHE_HOME="$bench_home/.cache"
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- ./build/bench/window/bench_window_page "$@"
