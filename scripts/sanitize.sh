#!/usr/bin/env bash
# Builds a second tree (build-asan/, or $VOKRA_ASAN_BUILD_DIR) with AddressSanitizer and
# UndefinedBehaviorSanitizer at -O0 and runs the unit and integration suites there, then the ui suite
# without leak detection (GTK, fontconfig and the X libraries keep their caches until exit).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VOKRA_ASAN_BUILD_DIR:-$root/build-asan}"
# The npm peers of the socket and web-script tests go into this tree, where its tests look for them.
VOKRA_BUILD_DIR="$build" "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOKRA_SANITIZE=ON -DVOKRA_BUILD_BENCH=OFF >/dev/null
jobs="${VOKRA_JOBS:-$(nproc)}"
# Set before the build: its generators (sounds, pictures) run sanitized too.
# Full unwinding at each allocation: the leak suppressions match libraries below GLib's allocator,
# which the fast unwinder cannot walk through.
export ASAN_OPTIONS="check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0"
if command -v llvm-symbolizer >/dev/null; then export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer)"; fi
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
cmake --build "$build" -j "$jobs"
cd "$build"
ctest -L '^unit$' -j "$jobs" --output-on-failure
ctest -L '^integration$' -j "$jobs" --output-on-failure
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
  ctest -L '^ui$' -j "$jobs" --output-on-failure
