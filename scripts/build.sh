#!/usr/bin/env bash
# Configures and builds everything into build/ (or $VOKRA_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VOKRA_BUILD_DIR:-$root/build}"
options=(-DCMAKE_BUILD_TYPE="${VOKRA_BUILD_TYPE:-RelWithDebInfo}")
# VOKRA_DEBUG_INFO=lines: line tables only (the CI build); unset keeps what the build tree has.
if [[ -n "${VOKRA_DEBUG_INFO:-}" ]]; then options+=(-DVOKRA_DEBUG_INFO="$VOKRA_DEBUG_INFO"); fi
# VOKRA_OPTIMIZE=-O0 and VOKRA_BUILD_BENCH=OFF: the CI build's optimisation level and no benchmarks.
if [[ -n "${VOKRA_OPTIMIZE+set}" ]]; then options+=(-DVOKRA_OPTIMIZE="$VOKRA_OPTIMIZE"); fi
if [[ -n "${VOKRA_BUILD_BENCH:-}" ]]; then options+=(-DVOKRA_BUILD_BENCH="$VOKRA_BUILD_BENCH"); fi
cmake -S "$root" -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
