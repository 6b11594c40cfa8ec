#!/usr/bin/env bash
# Builds the program and the bare reference window, then runs the page benchmark in a virtual
# display. Arguments go to measure.mjs (for example --runs 3 --screenshot docs/screenshot.png).
set -euo pipefail
cd "$(dirname "$0")/../.."
./scripts/build.sh
exec xvfb-run -a -s "-screen 0 1920x1080x24" node bench/page/measure.mjs \
  --program build/kestrune-desktop --bare build/bench/page/bare_webkit_window "$@"
