#!/usr/bin/env bash
# Builds and starts the app: against Google when an OAuth client identifier is
# configured, else against the local demo Drive (see scripts/start.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMAROVANE_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
exec scripts/start.sh build/release
