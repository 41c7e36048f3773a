#!/usr/bin/env bash
# Large downloads over several connections, in one run: a file from the fake
# service that holds each connection to a cap (as Google's media service
# does), fetched by the program, by curl (one stream) and by aria2c with 8
# connections; then one stream at a network's pace (the program over one
# connection, verified, beside curl and curl followed by sync -d);
# then the same file without a cap, the program beside curl. Drive's
# checksums are in every answer. Prints a Markdown table. Environment:
#   BENCH_SIZE    bytes of the file (default 1073741824, 1 GiB)
#   BENCH_CAP     bytes per second per connection (default 16777216, 16 MiB/s)
#   BENCH_STREAM_CAP  the one stream's pace (default 104857600, 100 MiB/s:
#                 about a gigabit link, slower than the disk)
#   BENCH_REPEAT  runs of each uncapped download, the median counts (default 3)
#   BENCH_BUILD   build folder (default build/bench)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/bench/lib.sh"
SIZE=${BENCH_SIZE:-1073741824}
CAP=${BENCH_CAP:-16777216}
REPEAT=${BENCH_REPEAT:-3}
STREAM_CAP=${BENCH_STREAM_CAP:-104857600}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/marovane-segbench-XXXXXX")
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
bench_prerequisites

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
log "building $BUILD (Release)"
build_release marovane_bench fake_google
BENCH="$BUILD/bench/marovane_bench"
FAKE="$BUILD/tests/fake/fake_google"

wall() {  # command...: prints the wall seconds
  /usr/bin/time -f '%e' -o "$WORK/time" "$@" >/dev/null 2>"$WORK/stderr" || { cat "$WORK/stderr" >&2; return 1; }
  cat "$WORK/time"
}

SEED=7
cat >"$WORK/seed.json" <<JSON
{"files": [{"id": "benchfile", "name": "bench.bin", "generated": true, "size": $SIZE, "seed": $SEED}]}
JSON
start_fake() {  # extra arguments; sets API
  "$FAKE" --seed "$WORK/seed.json" "$@" >"$WORK/fake.out" &
  PIDS+=($!)
  for _ in $(seq 200); do grep -q listening "$WORK/fake.out" && break; sleep 0.05; done
  API=$(sed -n 's/^fake_google listening on //p' "$WORK/fake.out")
}
AUTH="Authorization: Bearer bench-access-token"
ours() {  # [connections]: prints the wall seconds of the program's download, checked byte by byte
  rm -f "$WORK"/dl.*
  local line
  line=$("$BENCH" download --api "$API" --file-id benchfile --size "$SIZE" --seed "$SEED" --dest "$WORK/dl.ours" \
    --config "$WORK" ${1:+--connections "$1"})
  [ "$(field "$line" verified)" = 1 ] || { log "the program's file is not byte-identical: $line"; exit 1; }
  field "$line" wall_s
}
by_curl() { rm -f "$WORK"/dl.*; wall curl -sS -o "$WORK/dl.curl" -H "$AUTH" "$API/drive/v3/files/benchfile?alt=media"; }
# The promise the program gives of a completed file: on the disk.
by_curl_sync() {
  rm -f "$WORK"/dl.*
  wall sh -c 'curl -sS -o "$1" -H "$2" "$3" && sync -d "$1"' sh "$WORK/dl.curl" "$AUTH" \
    "$API/drive/v3/files/benchfile?alt=media"
}
by_aria2c() {
  rm -f "$WORK"/dl.*
  wall aria2c -q -x8 -s8 -k1M --allow-overwrite=true --file-allocation=none --header="$AUTH" -d "$WORK" -o dl.aria2 \
    "$API/drive/v3/files/benchfile?alt=media"
}
GIB=$(calc "$SIZE / 1073741824" 3)
MIBS() { calc "$SIZE / 1048576 / $1" 1; }
ROWS=()
row() { ROWS+=("| $1 | $2 | $3 | $4 |"); }

# --- capped: once each, a slow run is long enough to be steady ---------------------
start_fake --connection-cap "$CAP"
log "capped at $(calc "$CAP / 1048576" 0) MiB/s per connection: the program"
t_ours=$(ours)
log "capped: curl"
t_curl=$(by_curl)
t_aria=
if command -v aria2c >/dev/null; then
  log "capped: aria2c, 8 connections"
  t_aria=$(by_aria2c)
fi
capText="$(calc "$CAP / 1048576" 0) MiB/s per connection"
row "download $GIB GiB, $capText, Marovane" "$(MIBS "$t_ours") MiB/s ($t_ours s)" "$(calc "$t_curl / $t_ours") × curl" "≥ 3 × curl"
row "download $GIB GiB, $capText, curl (one stream)" "$(MIBS "$t_curl") MiB/s ($t_curl s)" "1.00 × curl" ""
[ -n "$t_aria" ] && row "download $GIB GiB, $capText, aria2c -x8" "$(MIBS "$t_aria") MiB/s ($t_aria s)" \
  "$(calc "$t_curl / $t_aria") × curl" ""
kill "${PIDS[-1]}" 2>/dev/null || true

# --- one stream at a network's pace: interleaved, the median counts ------------------
start_fake --connection-cap "$STREAM_CAP"
OURS=() CURL=() SYNCED=()
for run in $(seq "$REPEAT"); do
  log "one stream at $(calc "$STREAM_CAP / 1048576" 0) MiB/s, run $run/$REPEAT"
  OURS+=("$(ours 1)")
  CURL+=("$(by_curl)")
  SYNCED+=("$(by_curl_sync)")
done
m_ours=$(printf '%s\n' "${OURS[@]}" | median)
m_curl=$(printf '%s\n' "${CURL[@]}" | median)
m_sync=$(printf '%s\n' "${SYNCED[@]}" | median)
streamText="one stream at $(calc "$STREAM_CAP / 1048576" 0) MiB/s"
row "download $GIB GiB, $streamText, Marovane (verified)" "$(MIBS "$m_ours") MiB/s ($m_ours s)" \
  "$(calc "$m_curl / $m_ours") × curl, $(calc "$m_sync / $m_ours") × curl + sync -d" "≥ 1.0 × curl"
row "download $GIB GiB, $streamText, curl" "$(MIBS "$m_curl") MiB/s ($m_curl s)" "1.00 × curl" ""
row "download $GIB GiB, $streamText, curl then sync -d" "$(MIBS "$m_sync") MiB/s ($m_sync s)" \
  "$(calc "$m_curl / $m_sync") × curl" ""
kill "${PIDS[-1]}" 2>/dev/null || true

# --- uncapped loopback: interleaved, the median counts ----------------------------
start_fake
OURS=() CURL=()
for run in $(seq "$REPEAT"); do
  log "uncapped run $run/$REPEAT"
  OURS+=("$(ours)")
  CURL+=("$(by_curl)")
done
m_ours=$(printf '%s\n' "${OURS[@]}" | median)
m_curl=$(printf '%s\n' "${CURL[@]}" | median)
row "download $GIB GiB, loopback without a cap, Marovane" "$(MIBS "$m_ours") MiB/s ($m_ours s)" \
  "$(calc "$m_curl / $m_ours") × curl" "≥ 1.0 × curl"
row "download $GIB GiB, loopback without a cap, curl" "$(MIBS "$m_curl") MiB/s ($m_curl s)" "1.00 × curl" ""

echo
echo "Measured $(date -u +%Y-%m-%d) on $(nproc) CPUs, load average $LOAD_BEFORE before, $(cut -d' ' -f1-3 /proc/loadavg) after; one stream and uncapped: medians of $REPEAT runs."
echo
echo "| measurement | result | beside curl | goal |"
echo "|---|---|---|---|"
printf '%s\n' "${ROWS[@]}"
