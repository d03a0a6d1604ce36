#!/usr/bin/env bash
# What CI runs, as named phases:
#   format    clang-format-14 --dry-run -Werror over every C++ file
#   build     the full build (-Werror) and every test
#   layout    the layering rules (scripts/check-layout.sh) on that build
#   nogui     the build without Qt (-DOMBRIVE_GUI=OFF) and its tests
#   asan      every test under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan      under ThreadSanitizer: the model's worker pool, the desktop's worker
#             threads (runs, Diagnostica), the sweep's threads and the Python
#             package without the GIL
#   fuzz      each fuzz target for a bounded time
# Each phase prints its name when it starts and its time when it ends; the
# run stops at the first phase that fails. OMBRIVE_JOBS limits parallel jobs
# (default: all cores); OMBRIVE_FUZZ_SECONDS sets the time per fuzz target
# (default 45, 0 skips). OMBRIVE_PHASES runs only the phases named in it
# (e.g. OMBRIVE_PHASES="format build").
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ombrive_ensure_packages

jobs="${OMBRIVE_JOBS:-$(nproc)}"
fuzz_seconds="${OMBRIVE_FUZZ_SECONDS:-45}"
phases="${OMBRIVE_PHASES:-format build layout nogui asan tsan fuzz}"
export QT_QPA_PLATFORM=offscreen
summary=""
sanitizer_flags="-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"

phase_format() {
    git ls-files -- '*.cpp' '*.h' | xargs clang-format-14 --dry-run -Werror
    echo "$(git ls-files -- '*.cpp' '*.h' | wc -l) files formatted as .clang-format says"
}

phase_build() {
    cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIVE_WERROR=ON
    cmake --build build/test -j "$jobs"
    (cd build/test && ctest --output-on-failure -j "$jobs")
}

phase_layout() {
    scripts/check-layout.sh build/test
}

# The builds after the first carry less debug information (and the
# sanitizers' less optimisation), which roughly halves their compile time;
# line tables are enough for the sanitizers' stack traces.
phase_nogui() {
    cmake -S . -B build/nogui -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
        -DOMBRIVE_WERROR=ON -DOMBRIVE_GUI=OFF -DOMBRIVE_BENCH=OFF
    cmake --build build/nogui -j "$jobs"
    (cd build/nogui && ctest --output-on-failure -j "$jobs")
}

phase_asan() {
    cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo "$sanitizer_flags" \
        -DOMBRIVE_WERROR=ON -DOMBRIVE_SANITIZE=ON -DOMBRIVE_BENCH=OFF
    cmake --build build/sanitize -j "$jobs"
    # Any report fails the test that caused it.
    ASAN_OPTIONS="abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0" \
        bash -c "cd build/sanitize && ctest --output-on-failure -j $jobs"
}

phase_tsan() {
    local tests="fast_model_tests model_operation_tests model_run_tests"
    cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "$sanitizer_flags" \
        -DOMBRIVE_WERROR=ON -DOMBRIVE_TSAN=ON -DOMBRIVE_BENCH=OFF
    # shellcheck disable=SC2086
    cmake --build build/tsan -j "$jobs" --target $tests app_tests run_tests sweep_tests \
        ombrive-batch ombrive_python
    local t
    for t in $tests; do
        TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
            "build/tsan/tests/model/$t" --gtest_brief=1
    done
    # The desktop's worker thread: the progress window's job runs the presses
    # while the window waits, answers Annulla and hands back what it throws.
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan.supp" \
        QT_QPA_PLATFORM=offscreen \
        build/tsan/tests/app/app_tests --gtest_brief=1 \
        --gtest_filter='MainDialogTest.ProgressWindow*:MainDialogTest.Annulla*:MainDialogTest.WhatTheJobThrows*'
    # Diagnostica's figures on a worker thread while the window answers, a
    # press waiting for them, a refresh superseding another.
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan.supp" \
        QT_QPA_PLATFORM=offscreen \
        build/tsan/tests/app/run_tests --gtest_brief=1 \
        --gtest_filter='Diagnostics.ARefresh*:Diagnostics.FollowsEveryPress*:Diagnostics.Aggiorna*'
    # The sweep's scenarios on several threads at once.
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
        build/tsan/tests/batch/sweep_tests --gtest_brief=1 \
        --gtest_filter='Sweep.StatesAreThoseOfTheSameStepsRunOneAtATime'
    # The Python package's steps with the GIL released, from several threads.
    (cd build/tsan && TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
        ctest --output-on-failure -R '^python_thread_tests$')
}

phase_fuzz() {
    if [ "$fuzz_seconds" -gt 0 ]; then
        OMBRIVE_JOBS="$jobs" scripts/fuzz.sh "$fuzz_seconds" "$jobs"
    else
        echo "skipped (OMBRIVE_FUZZ_SECONDS=0)"
    fi
}

run_phase() {
    local name="$1" start=$SECONDS
    echo "== phase $name: start"
    # In a subshell of its own and outside any condition, so that the first
    # failing command ends the phase.
    set +e
    (
        set -e
        "phase_$name"
    )
    local status=$?
    set -e
    if [ "$status" != 0 ]; then
        echo "== phase $name: FAILED after $((SECONDS - start))s"
        printf '%b' "$summary"
        exit 1
    fi
    echo "== phase $name: ok in $((SECONDS - start))s"
    summary+="  $(printf '%-7s' "$name") ok  $((SECONDS - start))s\n"
}

for p in $phases; do
    if ! declare -F "phase_$p" > /dev/null; then
        echo "unknown phase \"$p\"" >&2
        exit 2
    fi
done
for p in $phases; do
    run_phase "$p"
done
echo "== all phases passed in ${SECONDS}s:"
printf '%b' "$summary"
