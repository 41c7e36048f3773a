#!/usr/bin/env bash
# Builds a Release tree with the benchmarks and runs every measurement beside
# its reference in one run, then prints the table (Markdown) of results and
# ratios. Environment:
#   BENCH_SIZE    bytes per transfer (default 1073741824, 1 GiB)
#   BENCH_REPEAT  runs of each transfer, the median counts (default 3)
#   BENCH_BUILD   build folder (default build/bench)
# Transfers are measured twice, with the checksums that Drive puts in its
# answers (so every file is verified) and without them.
# bench/run.sh --transfers measures the transfers alone.
# bench/run.sh --windows measures only the 1 GiB download and upload through
# the program's API, the Linux build beside the Windows build under Wine.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/bench/lib.sh"
SIZE=${BENCH_SIZE:-1073741824}
REPEAT=${BENCH_REPEAT:-3}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/marovane-bench-XXXXXX")
FAKE_PID=
APP_PID=
cleanup() {
  [ -n "$FAKE_PID" ] && kill "$FAKE_PID" 2>/dev/null || true
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

bench_prerequisites

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
if [ "${1:-}" = "--windows" ]; then
  log "building $BUILD (Release) and the Windows program"
  build_release marovane fake_google
  "$ROOT/scripts/build-windows.sh" >/dev/null
  "$ROOT/scripts/windows-deps.sh" --tests
  rows=$("$ROOT/bench/windows_transfers.sh" "$BUILD/marovane" "$BUILD/tests/fake/fake_google" \
    "$ROOT/build/windows/marovane.exe" "$SIZE" "$REPEAT")
  echo
  echo "Measured $(date -u +%Y-%m-%d) on $(nproc) CPUs, median of $REPEAT transfers; load average $LOAD_BEFORE before, $(cut -d' ' -f1-3 /proc/loadavg) after. Wine's overhead is part of the Windows figures."
  echo
  echo "| measurement | result | beside Linux | cost | goal |"
  echo "|---|---|---|---|---|"
  echo "$rows"
  exit 0
fi
log "building $BUILD (Release)"
if [ "${1:-}" = "--transfers" ]; then
  build_release marovane_bench fake_google
else
  build_release marovane marovane_bench marovane_perftests fake_google
fi
BENCH="$BUILD/bench/marovane_bench"
FAKE="$BUILD/tests/fake/fake_google"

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
GIB=$(calc "$SIZE / 1073741824" 3)
AUTH="Authorization: Bearer bench-access-token"
"$BENCH" make-file --dest "$WORK/up.src" --size "$SIZE" --seed "$UPSEED"

declare -A WALL CPU RSS
record() {  # key wall cpu rss_kib
  WALL[$1]+="$2 "; CPU[$1]+="$3 "; RSS[$1]+="$4 "
}
record_ours() {  # key result-line
  [ "$(field "$2" verified)" = 1 ] || { log "$1 not byte-identical: $2"; exit 1; }
  record "$1" "$(field "$2" wall_s)" "$(field "$2" cpu_s)" \
    "$(( $(field "$2" rss_peak_kib) - $(field "$2" rss_base_kib) ))"
}

# Downloads and uploads of every tool, against a fake that answers Drive's
# checksums ("with") or leaves them out ("without").
measure_transfers() {  # with|without
  local mode=$1 checks=true
  [ "$mode" = without ] && checks=false
  cat >"$WORK/seed.json" <<JSON
{"files": [{"id": "benchfile", "name": "bench.bin", "generated": true, "size": $SIZE, "seed": $SEED}],
 "hashUploads": true, "checksums": $checks}
JSON
  "$FAKE" --seed "$WORK/seed.json" >"$WORK/fake.out" &
  FAKE_PID=$!
  for _ in $(seq 200); do grep -q listening "$WORK/fake.out" && break; sleep 0.05; done
  local api media
  api=$(sed -n 's/^fake_google listening on //p' "$WORK/fake.out")
  media="$api/drive/v3/files/benchfile?alt=media"
  for run in $(seq "$REPEAT"); do
    log "download run $run/$REPEAT, checksums $mode"
    rm -f "$WORK"/dl.*
    record_ours "down.ours.$mode" "$("$BENCH" download --api "$api" --file-id benchfile --size "$SIZE" --seed "$SEED" \
      --dest "$WORK/dl.ours" --config "$WORK")"
    rm -f "$WORK"/dl.*
    record "down.curl.$mode" $(timed curl -sS -o "$WORK/dl.curl" -H "$AUTH" "$media")
    rm -f "$WORK"/dl.*
    # curl ends with its file in the page cache; Marovane's is on the disk
    # before it is called complete. The same guarantee for curl:
    record "down.curlsync.$mode" $(timed sh -c 'curl -sS -o "$1" -H "$2" "$3" && sync -d "$1"' sh \
      "$WORK/dl.curl" "$AUTH" "$media")
    rm -f "$WORK"/dl.*
    if command -v aria2c >/dev/null; then
      record "down.aria2c.$mode" $(timed aria2c -q --allow-overwrite=true --file-allocation=none --header="$AUTH" \
        -d "$WORK" -o dl.aria2 "$media")
    fi
  done
  rm -f "$WORK"/dl.*
  for run in $(seq "$REPEAT"); do
    log "upload run $run/$REPEAT, checksums $mode"
    ln -f "$WORK/up.src" "$WORK/up-ours-$mode-$run.bin"
    record_ours "up.ours.$mode" "$("$BENCH" upload --api "$api" --src "$WORK/up-ours-$mode-$run.bin" --seed "$UPSEED" \
      --config "$WORK")"
    local location
    location=$(curl -sS -D - -o /dev/null -X POST -H "$AUTH" -H "Content-Type: application/json; charset=UTF-8" \
      -H "X-Upload-Content-Length: $SIZE" --data "{\"name\":\"up-curl-$run.bin\",\"parents\":[\"root\"]}" \
      "$api/upload/drive/v3/files?uploadType=resumable&supportsAllDrives=true" | tr -d '\r' |
      sed -n 's/^[Ll]ocation: //p')
    record "up.curl.$mode" $(timed curl -sS -o /dev/null -H "Expect:" -H "Content-Range: bytes 0-$((SIZE - 1))/$SIZE" \
      -T "$WORK/up.src" "$location")
    "$BENCH" upload --api "$api" --check "up-curl-$run.bin" --seed "$UPSEED" --size "$SIZE" >/dev/null ||
      { log "curl's upload is not complete"; exit 1; }
  done
  kill "$FAKE_PID" 2>/dev/null || true
  wait "$FAKE_PID" 2>/dev/null || true
  FAKE_PID=
}
measure_transfers with
measure_transfers without

throughput() { calc "$SIZE / 1048576 / $1" 0; }
ROWS=()
row() { ROWS+=("| $1 | $2 | $3 | $4 | $5 |"); }
transfer_rows() {  # direction mode tools...
  local dir=$1 mode=$2 base
  shift 2
  base=$(med "${WALL[$dir.curl.$mode]}")
  for tool in "$@"; do
    [ -n "${WALL[$dir.$tool.$mode]:-}" ] || continue
    local w c r name mem goal=""
    w=$(med "${WALL[$dir.$tool.$mode]}"); c=$(med "${CPU[$dir.$tool.$mode]}"); r=$(med "${RSS[$dir.$tool.$mode]}")
    name="$tool"; mem="peak RSS $(calc "$r / 1024" 1) MiB"
    [ "$tool" = curlsync ] && name="curl, then sync -d of its file"
    if [ "$tool" = ours ]; then
      name=Marovane; mem="RSS growth $(calc "$r / 1024" 1) MiB"
      if [ "$mode" = with ]; then
        goal=$( [ "$dir" = down ] && echo "≥ 1.0 × curl" || echo "≥ 0.8 × curl" )"; growth < 16 MiB; every file verified"
      else
        goal="≥ 0.9 × curl; growth < 16 MiB"
      fi
    fi
    row "$( [ "$dir" = down ] && echo download || echo upload ) $GIB GiB, $name, checksums $mode" \
      "$(throughput "$w") MiB/s ($w s)" "$(calc "$base / $w") × curl" "CPU $(calc "$c / $GIB") s/GiB, $mem" "$goal"
  done
}
for mode in with without; do
  transfer_rows down "$mode" ours curl curlsync aria2c
  transfer_rows up "$mode" ours curl
done

print_table() {
  echo
  echo "Measured $(date -u +%Y-%m-%d) on $(nproc) CPUs ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)), median of $REPEAT transfers; load average $LOAD_BEFORE before, $(cut -d' ' -f1-3 /proc/loadavg) after (other work shares the machine; each figure is paired with its reference in the same run)."
  echo
  echo "| measurement | result | beside the reference | cost | goal |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${ROWS[@]}"
}
if [ "${1:-}" = "--transfers" ]; then
  print_table
  exit 0
fi

# --- queue reply ------------------------------------------------------------------
log "queue reply with 10,000 entries"
line=$("$BENCH" queue --entries 10000 --requests 200 --config "$WORK")
row "\"/api/transfer/queue\", 10,000 entries, 3 workers reporting" \
  "reply produced in $(field "$line" produce_p50_ms) ms (p99 $(field "$line" produce_p99_ms)); HTTP round trip $(field "$line" roundtrip_p50_ms) ms" \
  "queueLock held $(field "$line" held_p50_ms) ms (p99 $(field "$line" held_p99_ms))" \
  "$(field "$line" reply_bytes) bytes; a worker's longest wait for queueLock $(field "$line" worker_read_max_ms) ms" \
  "reply < 20 ms, lock held less"

# --- drive listing ------------------------------------------------------------------
log "drive listing of 50,000 entries"
line=$("$BENCH" drive-list --entries 50000 --runs 3 --config "$WORK")
ours=$(field "$line" list_s); bare=$(field "$line" bare_pages_s)
row "\"/api/drive/list\", 50,000 entries ($(field "$line" pages) pages)" "$ours s" \
  "$(calc "$ours / $bare") × fetching the pages alone ($bare s)" "reply $(field "$line" reply_bytes) bytes" ""

# --- local listing ------------------------------------------------------------------
log "local listing of 100,000 files"
LDIR="$WORK/files"
mkdir -p "$LDIR" "$WORK/lhome"
(cd "$LDIR" && seq -f 'tệp %06g.txt' 1 100000 | xargs -d '\n' touch)
HOME="$WORK/lhome" APPDATA="$WORK/lhome" XDG_DATA_HOME="$WORK/lhome" MAROVANE_NO_WINDOW=1 MAROVANE_PAGE_KEY=bench-page-key \
  "$BUILD/marovane" 2>"$WORK/marovane.log" &
APP_PID=$!
port=
for _ in $(seq 400); do
  port=$(grep -o 'Server hoạt động tại: http://127.0.0.1:[0-9]*' "$WORK/marovane.log" | grep -o '[0-9]*$' || true)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { cat "$WORK/marovane.log" >&2; log "the program did not start"; exit 1; }
api_list() { curl -sf -G -o "$1" -H "X-Marovane-Page-Key: bench-page-key" --data-urlencode "path=$LDIR" "http://127.0.0.1:$port/api/local/list"; }
find_list() { find "$LDIR" -mindepth 1 -maxdepth 1 -printf '%y %s %T@ %f\n' >"$1"; }
api_list "$WORK/list.json"
find_list "$WORK/list.find"
items=$(grep -o '"name":' "$WORK/list.json" | wc -l)
[ "$items" -eq 100000 ] || { log "the listing holds $items entries, not 100000"; exit 1; }
LIST_API=()
LIST_FIND=()
for _ in $(seq 7); do  # interleaved, after one warm-up of each
  t0=$(date +%s%N); api_list /dev/null; t1=$(date +%s%N); find_list /dev/null; t2=$(date +%s%N)
  LIST_API+=("$(calc "($t1 - $t0) / 1e6" 1)")
  LIST_FIND+=("$(calc "($t2 - $t1) / 1e6" 1)")
done
kill "$APP_PID" 2>/dev/null || true
wait "$APP_PID" 2>/dev/null || true
APP_PID=
ours=$(printf '%s\n' "${LIST_API[@]}" | median); theirs=$(printf '%s\n' "${LIST_FIND[@]}" | median)
row "\"/api/local/list\", 100,000 files" "$ours ms" "$(calc "$ours / $theirs") × find -printf ($theirs ms)" \
  "reply $(stat -c %s "$WORK/list.json") bytes" ""
rm -rf "$LDIR"

# --- start-up -----------------------------------------------------------------------
log "start-up"
mkdir -p "$WORK/home"
line=$("$BENCH" startup --binary "$BUILD/marovane" --home "$WORK/home" --runs 10)
row "start-up to the first served request" "$(field "$line" startup_p50_ms) ms (max $(field "$line" startup_max_ms))" "" "" ""

# --- micro-benchmarks ---------------------------------------------------------------
log "micro-benchmarks"
"$BUILD/bench/marovane_perftests" --benchmark_min_time=0.5 2>/dev/null | grep -E '^BM_' >"$WORK/micro" || true

print_table
echo
echo '```'
cat "$WORK/micro"
echo '```'
