#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build/fuzz
# and runs each for a bounded time with its seeds.
#   fuzz/run.sh [TARGET...]        FUZZ_SECONDS=60 per target by default
# A target stops at its first finding, which is kept as
# build/fuzz/findings/<target>/crash-* (replay: build/fuzz/fuzz/<target> FILE);
# the other targets still run, and the script then exits non-zero.
# Corpora grow in build/fuzz/corpus/<target>, seeded from fuzz/seeds/<target>.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FUZZ_BUILD:-$ROOT/build/fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}

CLANG_RT=libclang-rt-14-dev
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' $CLANG_RT 2>/dev/null | grep -q "ok installed"; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang $CLANG_RT >/dev/null; } ||
    { echo "fuzz: could not install clang and $CLANG_RT"; exit 2; }
fi
"$ROOT/scripts/setup.sh" || exit 2
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAROVANE_FUZZ=ON \
  -DMAROVANE_TESTS=OFF -DMAROVANE_DEMO=OFF >/dev/null || exit 2
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  for src in "$ROOT"/fuzz/*_fuzz.cpp; do TARGETS+=("$(basename "$src" .cpp)"); done
fi
cmake --build "$BUILD" -j"${FUZZ_JOBS:-2}" --target "${TARGETS[@]}" >"$BUILD/build.log" 2>&1 ||
  { tail -n 30 "$BUILD/build.log"; echo "fuzz: build failed (see $BUILD/build.log)"; exit 2; }

failed=0
printf '%-24s %8s %12s %8s  %s\n' target seconds runs corpus result
for t in "${TARGETS[@]}"; do
  corpus="$BUILD/corpus/$t"
  findings="$BUILD/findings/$t"
  mkdir -p "$corpus" "$findings"
  seeds=()
  [ -d "$ROOT/fuzz/seeds/$t" ] && seeds=("$ROOT/fuzz/seeds/$t")
  log="$BUILD/$t.log"
  start=$(date +%s)
  "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  elapsed=$(( $(date +%s) - start ))
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  files=$(find "$corpus" -type f | wc -l)
  if [ $rc -eq 0 ]; then result=clean; else result="FINDING (see $log)"; failed=1; fi
  printf '%-24s %8s %12s %8s  %s\n' "$t" "$elapsed" "${runs:-?}" "$files" "$result"
done
exit $failed
