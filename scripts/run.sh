#!/usr/bin/env bash
# Builds the desktop program and starts it on the bundled sample study area.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ombrive_ensure_packages

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DOMBRIVE_BENCH=OFF
cmake --build build/release -j "$(nproc)"
root="$(pwd)"
cd examples/sample
if [ -x "$root/build/release/app/ombrive" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    exec "$root/build/release/app/ombrive"
fi
echo "No display available (or no desktop program built): running the batch tool on the sample."
exec "$root/build/release/batch/ombrive-batch" info
