#!/usr/bin/env bash
# The long fault soak: 200 files up to 64 MiB downloaded and uploaded by the
# real program through the fake service while it cuts connections, answers
# 503 and 416, expires upload sessions, the network goes away for
# SOAK_OUTAGE seconds (default 30), Google's daily upload limit refuses
# every upload until the program holds them, and the program is killed and
# restarted twice at random moments.
#   bench/soak.sh [FILES=200] [MAX_SIZE=67108864] [SEED=random]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/bench/lib.sh"
FILES=${1:-200}
MAX=${2:-67108864}
SEED=${3:-$RANDOM$RANDOM}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/marovane-soak-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

build_release marovane marovane_bench
echo "soak: $FILES files up to $MAX bytes, seed $SEED (replay: bench/soak.sh $FILES $MAX $SEED)"
"$BUILD/bench/marovane_bench" soak --binary "$BUILD/marovane" --work "$WORK" --files "$FILES" \
  --max-size "$MAX" --seed "$SEED" --outage "${SOAK_OUTAGE:-30}"
