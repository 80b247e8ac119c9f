#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, integration, and ui under a virtual display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VOKRA_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$build"
jobs="$(nproc)"
ctest -L '^unit$' -j "$jobs" --output-on-failure
ctest -L '^integration$' -j "$jobs" --output-on-failure
# Screen tests spend most of their time waiting for the program or the display rather than computing:
# three per core, at most twelve, keep the cores busy. A screen case that fails is run once more before
# the suite fails: a few still depend on the timing of a shared display; one that fails twice is a real
# failure.
ui_jobs=$((jobs * 3 > 12 ? 12 : jobs * 3))
xvfb-run -a -s "-screen 0 1600x900x24" ctest -L '^ui$' -j "$ui_jobs" --repeat until-pass:2 --output-on-failure
