#!/usr/bin/env bash
# Builds the fuzz targets (clang-14 + libFuzzer, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, starting from
# the seed corpus in fuzz/corpus/.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET [TARGETS_AT_ONCE]]     (default 45 1)
#
# A target that crashes or breaks one of its properties fails the run; the
# input that did it is kept as build/fuzz/runs/<target>/crash-* and the end of
# the log is printed. OMBRIVE_JOBS limits the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-45}"
parallel="${2:-1}"
jobs="${OMBRIVE_JOBS:-$(nproc)}"
build=build/fuzz
# Leaks inside libraries (scripts/lsan.supp) are not the targets' own.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0}"

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOMBRIVE_FUZZ=ON -DOMBRIVE_GUI=OFF -DOMBRIVE_BENCH=OFF > "$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target ombrive_fuzzers

run_one() {
    local target="$1" seconds="$2" root="$3"
    local work="$root/$build/runs/$target"
    mkdir -p "$work/corpus"
    # The corpus grows in the run's own folder; the seeds stay as they are.
    if timeout $((seconds + 300)) "$root/$build/fuzz/$target" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/corpus" "$root/fuzz/corpus/$target" \
        > "$work/log" 2>&1; then
        echo "$target ok $(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")"
    else
        echo "$target FAILED $(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")"
    fi
}
export -f run_one
export build

targets=$(cd "$build/fuzz" && ls fuzz_* | grep -v '^fuzz_seed_writer$')
results=$(printf '%s\n' $targets |
    xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$(pwd)")

echo "target executions-in-${seconds}s"
failed=0
while read -r target status executions; do
    printf '  %-20s %-6s %s\n' "$target" "$status" "${executions:-?}"
    if [ "$status" != ok ]; then
        failed=1
        echo "---- end of $build/runs/$target/log:"
        tail -n 40 "$build/runs/$target/log"
        ls "$build/runs/$target"/crash-* "$build/runs/$target"/oom-* \
            "$build/runs/$target"/timeout-* 2>/dev/null || true
    fi
done <<< "$results"
exit "$failed"
