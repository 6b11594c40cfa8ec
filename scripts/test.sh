#!/usr/bin/env bash
# Builds everything and runs the whole test suite under CTest, inside a virtual display and a
# private D-Bus session with an unlocked keyring, with a throw-away home folder.
# Arguments are passed to ctest (for example -R Terminal).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
# The fuzz targets, built with clang in a tree of their own; CTest runs each for a few seconds.
./tools/fuzz.sh --build-only

test_home=$(mktemp -d)
trap 'rm -rf "$test_home"' EXIT
export HOME="$test_home" XDG_DATA_HOME="$test_home/.local/share" XDG_CONFIG_HOME="$test_home/.config"
export XDG_CACHE_HOME="$test_home/.cache" XDG_RUNTIME_DIR="$test_home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- sh -c '
  printf "\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"' sh "$@"
