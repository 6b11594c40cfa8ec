#!/usr/bin/env bash
# Builds and starts Kestrune desktop. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
exec ./build/kestrune-desktop "$@"
