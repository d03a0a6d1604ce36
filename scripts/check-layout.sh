#!/usr/bin/env bash
# Checks the layering rules of the source tree:
#   - only platform/ includes Qt;
#   - model/ includes no file or POSIX headers (<fstream>, <unistd.h>, <sys/...>);
#   - base/ includes nothing of the project above it, and session/ nothing of
#     a front end, of the toolkit or of a command-line parser (CLI11);
#   - python/ includes nothing of batch/ and links neither ombrive_batch nor
#     CLI11: the steps and the sweep it runs are the session's;
#   - no front end (app/, batch/, editor/, python/) calls the matrix file
#     readers and writers itself: each goes through the session's one
#     dispatch on the file form (session/MatrixTransfer.h);
#   - tests include fixtures through tests/support, never by a path into
#     another test folder;
#   - project headers are included by their path from the source tree
#     ("model/ModelState.h"), and every file's code is in namespace ombrive;
#   - with a build folder given, the batch tool and the Python module link
#     neither the editor nor the platform layer nor Qt, and the desktop
#     program does not link the test drivers (ombrive_platform_testing:
#     ScriptedDialogs, UiDriver).
#   scripts/check-layout.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-}"
failed=0

report() {
    local rule="$1" hits="$2"
    if [ -n "$hits" ]; then
        echo "layout rule broken: $rule"
        printf '  %s\n' "$hits"
        failed=1
    fi
}

sources=$(git ls-files -- '*.cpp' '*.h' '*.hpp')

report "only platform/ includes Qt" \
    "$(printf '%s\n' $sources | grep -v '^platform/' |
        xargs grep -nE '^\s*#\s*include\s*[<"](Q[A-Za-z]|Qt)' || true)"

report "model/ includes no file or POSIX headers" \
    "$(git ls-files -- 'model/*.cpp' 'model/*.h' |
        xargs grep -nE '^\s*#\s*include\s*<(fstream|unistd\.h|sys/)' || true)"

report "base/ includes nothing of the project above it" \
    "$(git ls-files -- 'base/*.cpp' 'base/*.h' |
        xargs grep -nE '^\s*#\s*include\s*"(matrix|model|io|session|platform|editor|app|batch|python)/' || true)"

report "session/ includes no front end, no toolkit and no command-line parser" \
    "$(git ls-files -- 'session/*.cpp' 'session/*.h' |
        xargs grep -nE '^\s*#\s*include\s*("(platform|editor|app|batch|python)/|<CLI/|<Q)' || true)"
report "session/ links no toolkit and no command-line parser" \
    "$(git ls-files -- 'session/CMakeLists.txt' | xargs grep -nE 'CLI11|Qt6?::|ombrive_(platform|editor|app|batch|python)' || true)"

report "python/ includes nothing of batch/" \
    "$(git ls-files -- 'python/*.cpp' 'python/*.h' |
        xargs grep -nE '^\s*#\s*include\s*("batch/|<CLI/)' || true)"
report "python/ links neither ombrive_batch nor a command-line parser" \
    "$(git ls-files -- 'python/CMakeLists.txt' | xargs grep -nE 'ombrive_batch|CLI11' || true)"

report "no front end calls the matrix file readers and writers itself (the session dispatches)" \
    "$(git ls-files -- 'app/*.cpp' 'app/*.h' 'batch/*.cpp' 'batch/*.h' 'editor/*.cpp' 'editor/*.h' \
        'python/*.cpp' 'python/*.h' |
        xargs grep -nE '\b(load|save)Matrix(Omx|Csv|CsvLayers|Text|File|FileWith)\s*\(' || true)"

report "tests include fixtures through tests/support" \
    "$(git ls-files -- 'tests/*.cpp' 'tests/*.h' | xargs grep -nE '^\s*#\s*include\s*"\.\./' || true)"
report "tests reach other test folders only through the tests/support target" \
    "$(git ls-files -- 'tests/*CMakeLists.txt' | grep -v '^tests/support/' |
        xargs grep -nE 'include_directories.*tests/' || true)"

report "project headers are included by their path from the source tree" \
    "$(printf '%s\n' $sources | xargs grep -nE '^\s*#\s*include\s*"[^/"]+"' || true)"
report "every C++ file's code is in namespace ombrive" \
    "$(printf '%s\n' $sources | xargs grep -LE '^(namespace ombrive \{|using namespace ombrive;)' || true)"

if [ -n "$build" ]; then
    link="$build/batch/CMakeFiles/ombrive-batch.dir/link.txt"
    if [ ! -f "$link" ]; then
        echo "layout check: no link line of ombrive-batch in $build"
        failed=1
    else
        report "ombrive-batch links neither editor/, platform/ nor Qt" \
            "$(grep -oE '[^ ]*(ombrive_editor|ombrive_platform|Qt6|libQt)[^ ]*' "$link" || true)"
    fi
    app="$build/app/CMakeFiles/ombrive.dir/link.txt"
    if [ -f "$app" ]; then
        report "ombrive links no test driver" \
            "$(grep -oE '[^ ]*(ombrive_platform_testing|Qt6Test)[^ ]*' "$app" || true)"
    fi
    module="$build/python/CMakeFiles/ombrive_python.dir/link.txt"
    if [ -f "$module" ]; then
        report "the Python module links neither editor/, platform/ nor Qt" \
            "$(grep -oE '[^ ]*(ombrive_editor|ombrive_platform|Qt6|libQt)[^ ]*' "$module" || true)"
        report "the Python module links neither batch/ nor CLI11" \
            "$(grep -oE '[^ ]*(ombrive_batch|CLI11)[^ ]*' "$module" || true)"
    fi
fi

[ "$failed" = 0 ] && echo "layout rules hold"
exit "$failed"
