#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ombrive_ensure_packages

jobs="$(nproc)"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIVE_WERROR=ON
cmake --build build/test -j "$jobs"
export QT_QPA_PLATFORM=offscreen
(cd build/test && ctest --output-on-failure -j "$jobs")
