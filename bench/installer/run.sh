#!/usr/bin/env bash
# Builds and runs the installer output benchmark in the real window, under a virtual display
# and a session bus of its own, with a throw-away home folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
./scripts/build.sh >/dev/null
bench_home=$(mktemp -d)
trap 'rm -rf "$bench_home"' EXIT
export HOME="$bench_home" XDG_DATA_HOME="$bench_home/.local/share" XDG_CACHE_HOME="$bench_home/.cache"
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- ./build/bench/installer/bench_installer_output
