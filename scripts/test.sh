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
# three per core, at most twelve, keep the cores busy. Each test process starts an X server of its own.
# A screen test that fails is run once more before the suite fails, and the ones that passed only then
# are named: a flake is seen, not hidden.
ui_jobs=$((jobs * 3 > 12 ? 12 : jobs * 3))
run_with_one_retry() {
  local label="$1"
  if ! ctest -L "^${label}\$" -j "$ui_jobs" --output-on-failure; then
    local failed
    failed="$(cut -d: -f2 Testing/Temporary/LastTestsFailed.log)"
    ctest -L "^${label}\$" --rerun-failed -j "$ui_jobs" --output-on-failure
    echo "Tests labelled ${label} that passed only on their second try:"
    echo "$failed" | sed 's/^/  /'
  fi
}
run_with_one_retry ui
# The tap sweep: the real program, the learner's places and, with an admin against the fake servers, the
# staff's, every control of each first screen clicked; it fails on a click that changes nothing.
run_with_one_retry sweep
