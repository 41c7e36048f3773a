#!/usr/bin/env bash
# Builds a Release tree with the benchmarks and runs every measurement beside
# its reference in one run, then prints the table (Markdown) of results and
# ratios. Environment:
#   BENCH_SIZE    bytes per transfer (default 1073741824, 1 GiB)
#   BENCH_REPEAT  runs of each transfer, the median counts (default 3)
#   BENCH_BUILD   build folder (default build/bench)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build/bench}
SIZE=${BENCH_SIZE:-1073741824}
REPEAT=${BENCH_REPEAT:-3}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/marovane-bench-XXXXXX")
FAKE_PID=
cleanup() {
  [ -n "$FAKE_PID" ] && kill "$FAKE_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

log() { echo "bench: $*" >&2; }

if ! command -v aria2c >/dev/null; then
  log "installing aria2 (Debian) for the download reference"
  (apt-get install -y aria2 >/dev/null 2>&1 || (apt-get update >/dev/null 2>&1 && apt-get install -y aria2 >/dev/null 2>&1)) ||
    log "aria2c unavailable; its column stays empty"
fi

log "building $BUILD (Release)"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMAROVANE_BENCH=ON -DMAROVANE_TESTS=OFF \
  -DMAROVANE_DEMO=ON >/dev/null
cmake --build "$BUILD" -j2 --target marovane marovane_bench marovane_perftests fake_google >/dev/null
BENCH="$BUILD/bench/marovane_bench"
FAKE="$BUILD/tests/fake/fake_google"

# key=value from a "result ..." line
field() { sed -n 's/.*[[:space:]]'"$2"'=\([^[:space:]]*\).*/\1/p' <<<"$1" | head -1; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
calc() { awk "BEGIN {printf \"%.${2:-2}f\", $1}"; }
# Runs a command under /usr/bin/time; prints "wall cpu maxrss_kib".
timed() {
  /usr/bin/time -f '%e %U %S %M' -o "$WORK/time" "$@" >/dev/null 2>"$WORK/stderr" || {
    cat "$WORK/stderr" >&2
    return 1
  }
  awk '{printf "%s %.3f %s\n", $1, $2 + $3, $4}' "$WORK/time"
}

# --- the fake service: one generated file, uploads kept as hashes -------------
SEED=7
UPSEED=8
cat >"$WORK/seed.json" <<JSON
{"files": [{"id": "benchfile", "name": "bench.bin", "generated": true, "size": $SIZE, "seed": $SEED}],
 "hashUploads": true}
JSON
"$FAKE" --seed "$WORK/seed.json" >"$WORK/fake.out" &
FAKE_PID=$!
for _ in $(seq 200); do grep -q listening "$WORK/fake.out" && break; sleep 0.05; done
API=$(sed -n 's/^fake_google listening on //p' "$WORK/fake.out")
MEDIA="$API/drive/v3/files/benchfile?alt=media"
AUTH="Authorization: Bearer bench-access-token"
GIB=$(calc "$SIZE / 1073741824" 3)

declare -A WALL CPU RSS
record() {  # tool wall cpu rss_kib
  WALL[$1]+="$2 "; CPU[$1]+="$3 "; RSS[$1]+="$4 "
}
record_ours() {  # key result-line
  [ "$(field "$2" verified)" = 1 ] || { log "$1 not byte-identical: $2"; exit 1; }
  record "$1" "$(field "$2" wall_s)" "$(field "$2" cpu_s)" \
    "$(( $(field "$2" rss_peak_kib) - $(field "$2" rss_base_kib) ))"
}

# --- downloads -----------------------------------------------------------------
for run in $(seq "$REPEAT"); do
  log "download run $run/$REPEAT"
  rm -f "$WORK"/dl.*
  record_ours down.ours "$("$BENCH" download --api "$API" --file-id benchfile --size "$SIZE" --seed "$SEED" \
    --dest "$WORK/dl.ours" --config "$WORK")"
  rm -f "$WORK"/dl.*
  record down.curl $(timed curl -sS -o "$WORK/dl.curl" -H "$AUTH" "$MEDIA")
  rm -f "$WORK"/dl.*
  if command -v aria2c >/dev/null; then
    record down.aria2c $(timed aria2c -q --allow-overwrite=true --file-allocation=none --header="$AUTH" \
      -d "$WORK" -o dl.aria2 "$MEDIA")
  fi
done
rm -f "$WORK"/dl.*

# --- uploads -------------------------------------------------------------------
"$BENCH" make-file --dest "$WORK/up.src" --size "$SIZE" --seed "$UPSEED"
for run in $(seq "$REPEAT"); do
  log "upload run $run/$REPEAT"
  ln -f "$WORK/up.src" "$WORK/up-ours-$run.bin"
  record_ours up.ours "$("$BENCH" upload --api "$API" --src "$WORK/up-ours-$run.bin" --seed "$UPSEED" \
    --config "$WORK")"
  location=$(curl -sS -D - -o /dev/null -X POST -H "$AUTH" -H "Content-Type: application/json; charset=UTF-8" \
    -H "X-Upload-Content-Length: $SIZE" --data "{\"name\":\"up-curl-$run.bin\",\"parents\":[\"root\"]}" \
    "$API/upload/drive/v3/files?uploadType=resumable&supportsAllDrives=true" | tr -d '\r' |
    sed -n 's/^[Ll]ocation: //p')
  record up.curl $(timed curl -sS -o /dev/null -H "Expect:" -H "Content-Range: bytes 0-$((SIZE - 1))/$SIZE" \
    -T "$WORK/up.src" "$location")
  "$BENCH" upload --api "$API" --check "up-curl-$run.bin" --seed "$UPSEED" --size "$SIZE" >/dev/null ||
    { log "curl's upload is not complete"; exit 1; }
done

med() { tr ' ' '\n' <<<"$1" | grep -v '^$' | median; }
throughput() { calc "$SIZE / 1048576 / $1" 0; }
ROWS=()
row() { ROWS+=("| $1 | $2 | $3 | $4 | $5 |"); }
transfer_rows() {  # direction tools...
  local dir=$1 base
  shift
  base=$(med "${WALL[$dir.curl]}")
  for tool in "$@"; do
    [ -n "${WALL[$dir.$tool]:-}" ] || continue
    local w c r name mem goal=""
    w=$(med "${WALL[$dir.$tool]}"); c=$(med "${CPU[$dir.$tool]}"); r=$(med "${RSS[$dir.$tool]}")
    name="$tool"; mem="peak RSS $(calc "$r / 1024" 1) MiB"
    if [ "$tool" = ours ]; then
      name=Marovane; mem="RSS growth $(calc "$r / 1024" 1) MiB"; goal="≥ 0.9 × curl; growth < 16 MiB"
    fi
    row "$( [ "$dir" = down ] && echo download || echo upload ) $GIB GiB, $name" \
      "$(throughput "$w") MiB/s ($w s)" "$(calc "$base / $w") × curl" "CPU $(calc "$c / $GIB") s/GiB, $mem" "$goal"
  done
}
transfer_rows down ours curl aria2c
transfer_rows up ours curl

# --- queue reply ------------------------------------------------------------------
log "queue reply with 10,000 entries"
line=$("$BENCH" queue --entries 10000 --requests 200 --config "$WORK")
row "\"/api/transfer/queue\", 10,000 entries, 3 workers reporting" \
  "produce $(field "$line" produce_p50_ms) ms (p99 $(field "$line" produce_p99_ms)); round trip $(field "$line" roundtrip_p50_ms) ms" \
  "$(field "$line" reply_bytes) bytes" \
  "queueLock: worker read p99 $(field "$line" worker_read_p99_ms) ms, max $(field "$line" worker_read_max_ms) ms" \
  "< 20 ms, lock held less"

# --- drive listing ------------------------------------------------------------------
log "drive listing of 50,000 entries"
line=$("$BENCH" drive-list --entries 50000 --runs 3 --config "$WORK")
ours=$(field "$line" list_s); bare=$(field "$line" bare_pages_s)
row "\"/api/drive/list\", 50,000 entries ($(field "$line" pages) pages)" "$ours s" \
  "$(calc "$ours / $bare") × fetching the pages alone ($bare s)" "reply $(field "$line" reply_bytes) bytes" ""

# --- local listing ------------------------------------------------------------------
if [ -x "$ROOT/bench/local_list.sh" ]; then
  log "local listing of 100,000 files"
  while IFS= read -r r; do ROWS+=("$r"); done < <(BENCH_BUILD="$BUILD" "$ROOT/bench/local_list.sh")
else
  row "\"/api/local/list\", 100,000 files" "not measured: local listing not built yet" "" "" ""
fi

# --- start-up -----------------------------------------------------------------------
log "start-up"
mkdir -p "$WORK/home"
line=$("$BENCH" startup --binary "$BUILD/marovane" --home "$WORK/home" --runs 10)
row "start-up to the first served request" "$(field "$line" startup_p50_ms) ms (max $(field "$line" startup_max_ms))" "" "" ""

# --- micro-benchmarks ---------------------------------------------------------------
log "micro-benchmarks"
"$BUILD/bench/marovane_perftests" --benchmark_min_time=0.5 2>/dev/null | grep -E '^BM_' >"$WORK/micro" || true

echo
echo "Measured $(date -u +%Y-%m-%d) on $(nproc) CPUs ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)), median of $REPEAT transfers."
echo
echo "| measurement | result | ratio | cost | goal |"
echo "|---|---|---|---|---|"
printf '%s\n' "${ROWS[@]}"
echo
echo '```'
cat "$WORK/micro"
echo '```'
