#!/usr/bin/env bash
# Builds and starts the app.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMAROVANE_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
exec build/release/marovane
