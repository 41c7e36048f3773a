#!/usr/bin/env bash
# The page with 10,000 entries moving in the queue, in Chromium against the
# real program and the fake Google service (bench/page.mjs says what it
# measures). Builds the Release tree first, then prints the table.
#   bench/page.sh [page.mjs options, e.g. --rounds 10]
# Environment:
#   BENCH_BUILD       build folder (default build/bench)
#   BENCH_SKIP_BUILD  set: use the binaries already in BENCH_BUILD
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/bench/lib.sh"

need chromium chromium || { log "Chromium is needed"; exit 1; }
need node nodejs || { log "Node.js is needed"; exit 1; }
if [ ! -d "$ROOT/tests/e2e/node_modules/playwright-core" ]; then
  command -v npm >/dev/null || apt_install npm
  (cd "$ROOT/tests/e2e" && npm ci --no-audit --no-fund --silent)
fi
if [ -z "${BENCH_SKIP_BUILD:-}" ]; then
  log "building $BUILD (Release)"
  build_release marovane fake_google
fi
exec node "$ROOT/bench/page.mjs" --binary "$BUILD/marovane" --fake "$BUILD/tests/fake/fake_google" "$@"
