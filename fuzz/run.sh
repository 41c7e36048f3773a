#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
#   fuzz/run.sh [SECONDS_PER_TARGET=60] [TARGET...]
# Corpora grow in build/fuzz/corpus/<target> (seeded from fuzz/seeds/<target>);
# a finding leaves its input as build/fuzz/findings/<target>/crash-* and makes
# the script exit non-zero.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FUZZ_BUILD:-$ROOT/build/fuzz}
SECONDS_EACH=${1:-60}
shift || true

for tool in clang clang++; do
  command -v $tool >/dev/null || { echo "fuzz: $tool missing (apt-get install clang libclang-rt-14-dev)"; exit 2; }
done
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAROVANE_FUZZ=ON \
  -DMAROVANE_TESTS=OFF -DMAROVANE_DEMO=OFF >/dev/null || exit 2
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  for src in "$ROOT"/fuzz/*_fuzz.cpp; do TARGETS+=("$(basename "$src" .cpp)"); done
fi
cmake --build "$BUILD" -j2 --target "${TARGETS[@]}" >/dev/null || { echo "fuzz: build failed"; exit 2; }

failed=0
printf '%-24s %8s %12s %8s %s\n' target seconds runs corpus result
for t in "${TARGETS[@]}"; do
  corpus="$BUILD/corpus/$t"
  findings="$BUILD/findings/$t"
  mkdir -p "$corpus" "$findings"
  seeds=()
  [ -d "$ROOT/fuzz/seeds/$t" ] && seeds=("$ROOT/fuzz/seeds/$t")
  log="$BUILD/$t.log"
  start=$(date +%s)
  (cd "$findings" && "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$corpus" "${seeds[@]}" >"$log" 2>&1)
  rc=$?
  elapsed=$(( $(date +%s) - start ))
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  files=$(ls "$corpus" | wc -l)
  if [ $rc -eq 0 ]; then result=clean; else result="FINDING (see $log)"; failed=1; fi
  printf '%-24s %8s %12s %8s %s\n' "$t" "$elapsed" "${runs:-?}" "$files" "$result"
done
exit $failed
