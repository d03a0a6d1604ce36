#!/usr/bin/env bash
# Builds everything and runs every test; then runs the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for a
# bounded time. OMBRIVE_JOBS limits parallel jobs (default: all cores);
# OMBRIVE_FUZZ_SECONDS sets the time per fuzz target (default 45, 0 skips).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ombrive_ensure_packages

jobs="${OMBRIVE_JOBS:-$(nproc)}"
fuzz_seconds="${OMBRIVE_FUZZ_SECONDS:-45}"
export QT_QPA_PLATFORM=offscreen

echo "== Build and tests"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIVE_WERROR=ON
cmake --build build/test -j "$jobs"
(cd build/test && ctest --output-on-failure -j "$jobs")

echo "== Build and tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIVE_WERROR=ON \
    -DOMBRIVE_SANITIZE=ON -DOMBRIVE_BENCH=OFF
cmake --build build/sanitize -j "$jobs"
# Any report fails the test that caused it.
export ASAN_OPTIONS="abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0"
(cd build/sanitize && ctest --output-on-failure -j "$jobs")

if [ "$fuzz_seconds" -gt 0 ]; then
    echo "== Fuzz targets, ${fuzz_seconds}s each"
    OMBRIVE_JOBS="$jobs" scripts/fuzz.sh "$fuzz_seconds" "$jobs"
fi
