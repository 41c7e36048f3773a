#!/usr/bin/env bash
# The 1 GiB download and upload through the real program's API, for the
# Linux build and for the Windows build under Wine, measured the same way:
# from the request to the queue entry's completion, checked byte for byte
# (SHA-256) before it counts. Wine's own overhead is part of the Windows
# figure. Called by bench/run.sh --windows; prints Markdown rows.
#   bench/windows_transfers.sh LINUX_BINARY FAKE_BINARY WINDOWS_EXE SIZE REPEAT
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/bench/lib.sh"
LINUX_BIN=$1 FAKE=$2 EXE=$3 SIZE=$4 REPEAT=$5
WORK=$(mktemp -d "${TMPDIR:-/tmp}/marovane-winbench-XXXXXX")
FAKE_PID= APP_PID=
cleanup() {
  [ -n "$APP_PID" ] && kill -9 "$APP_PID" 2>/dev/null || true
  [ -n "$FAKE_PID" ] && kill "$FAKE_PID" 2>/dev/null || true
  WINEPREFIX="$WORK/prefix" HOME="$WORK/winehome" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

cat >"$WORK/seed.json" <<JSON
{"files": [{"id": "benchfile", "name": "bench.bin", "generated": true, "size": $SIZE, "seed": 7}],
 "hashUploads": true}
JSON
"$FAKE" --seed "$WORK/seed.json" >"$WORK/fake.out" &
FAKE_PID=$!
for _ in $(seq 200); do grep -q listening "$WORK/fake.out" && break; sleep 0.05; done
API=$(sed -n 's/^fake_google listening on //p' "$WORK/fake.out")
log "reference content: SHA-256 of the generated file"
WANT=$(curl -sS "$API/drive/v3/files/benchfile?alt=media" | sha256sum | cut -d' ' -f1)

mkdir -p "$WORK/winehome"
export WINEDEBUG=-all
WINEPREFIX="$WORK/prefix" HOME="$WORK/winehome" /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
WINCONFIG="$WORK/prefix/drive_c/users/$(id -un)/AppData/Roaming/Marovane"
TOKENS='{"access_token": "bench-access-token", "refresh_token": "r", "expires_at": "2099-01-01T00:00:00Z", "client_id": "test-client"}'

# Starts the program of the flavour with a signed-in configuration; sets
# APP_PID and PORT.
PAGE_KEY="X-Marovane-Page-Key: bench-page-key"
start_app() {
  local flavour=$1 config
  if [ "$flavour" = windows ]; then config=$WINCONFIG; else config="$WORK/linux/Marovane"; fi
  rm -rf "$config" && mkdir -p "$config" && printf '%s' "$TOKENS" >"$config/tokens.json"
  local env=(MAROVANE_NO_WINDOW=1 MAROVANE_PAGE_KEY=bench-page-key MAROVANE_DRIVE_API="$API" MAROVANE_TOKEN_URL="$API/token"
             MAROVANE_OAUTH_CLIENT_ID=test-client MAROVANE_OAUTH_CLIENT_SECRET=test-secret)
  if [ "$flavour" = windows ]; then
    env WINEPREFIX="$WORK/prefix" HOME="$WORK/winehome" "${env[@]}" /usr/lib/wine/wine64 "$EXE" 2>"$WORK/app.log" &
  else
    env APPDATA="$WORK/linux" HOME="$WORK/linux" "${env[@]}" "$LINUX_BIN" 2>"$WORK/app.log" &
  fi
  APP_PID=$!
  PORT=
  for _ in $(seq 600); do
    PORT=$(grep -ao 'Server hoạt động tại: http://127.0.0.1:[0-9]*' "$WORK/app.log" | grep -o '[0-9]*$' || true)
    [ -n "$PORT" ] && return 0
    sleep 0.05
  done
  cat "$WORK/app.log" >&2
  log "$flavour program did not start"
  exit 1
}
stop_app() {
  kill -9 "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=
}
# CPU seconds so far of the program (Wine runs the .exe as this process).
cpu_of() { awk '{printf "%.2f", ($14 + $15) / 100}' "/proc/$APP_PID/stat"; }
# Waits until the queue's only entry is completed; fails on failure.
wait_done() {
  for _ in $(seq 36000); do
    local q
    q=$(curl -sS -H "$PAGE_KEY" "http://127.0.0.1:$PORT/api/transfer/queue")
    grep -q '"status":"completed"' <<<"$q" && return 0
    grep -q '"status":"failed"' <<<"$q" && { log "failed: $q"; exit 1; }
    sleep 0.1
  done
  log "timed out"
  exit 1
}
win_path() { if [ "$1" = windows ]; then echo "Z:${2//\//\\\\}"; else echo "$2"; fi; }

declare -A WALL CPU
for flavour in linux windows; do
  for run in $(seq "$REPEAT"); do
    log "$flavour download run $run/$REPEAT"
    rm -rf "$WORK/dl" && mkdir -p "$WORK/dl"
    start_app "$flavour"
    c0=$(cpu_of); t0=$(date +%s%N)
    curl -sS -o /dev/null -H "$PAGE_KEY" -X POST "http://127.0.0.1:$PORT/api/transfer/download" --data \
      "{\"dest_dir\": \"$(win_path "$flavour" "$WORK/dl")\", \"items\": [{\"id\": \"benchfile\", \"name\": \"bench.bin\", \"size\": $SIZE, \"is_dir\": false}]}"
    wait_done
    t1=$(date +%s%N); c1=$(cpu_of)
    stop_app
    [ "$(sha256sum <"$WORK/dl/bench.bin" | cut -d' ' -f1)" = "$WANT" ] || { log "$flavour download differs"; exit 1; }
    WALL[down.$flavour]+="$(calc "($t1 - $t0) / 1e9") "; CPU[down.$flavour]+="$(calc "$c1 - $c0") "

    log "$flavour upload run $run/$REPEAT"
    mv "$WORK/dl/bench.bin" "$WORK/up-$flavour-$run.bin"
    start_app "$flavour"
    c0=$(cpu_of); t0=$(date +%s%N)
    curl -sS -o /dev/null -H "$PAGE_KEY" -X POST "http://127.0.0.1:$PORT/api/transfer/upload" --data \
      "{\"paths\": [\"$(win_path "$flavour" "$WORK/up-$flavour-$run.bin")\"], \"folder_id\": \"root\"}"
    wait_done
    t1=$(date +%s%N); c1=$(cpu_of)
    stop_app
    got=$(curl -sS -G "$API/drive/v3/files" --data-urlencode "q='root' in parents and trashed = false" \
      --data-urlencode "fields=files(name,sha256Checksum)" |
      node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{const f=JSON.parse(s).files.find(f=>f.name===process.argv[1]);console.log(f?f.sha256Checksum:"")})' "up-$flavour-$run.bin")
    [ "$got" = "$WANT" ] || { log "$flavour upload differs ($got)"; exit 1; }
    rm -f "$WORK/up-$flavour-$run.bin"
    WALL[up.$flavour]+="$(calc "($t1 - $t0) / 1e9") "; CPU[up.$flavour]+="$(calc "$c1 - $c0") "
  done
done

GIB=$(calc "$SIZE / 1073741824" 3)
for dir in down up; do
  base=$(med "${WALL[$dir.linux]}")
  for flavour in linux windows; do
    w=$(med "${WALL[$dir.$flavour]}"); c=$(med "${CPU[$dir.$flavour]}")
    name="Marovane for Linux"; [ "$flavour" = windows ] && name="Marovane for Windows under Wine"
    echo "| $( [ "$dir" = down ] && echo download || echo upload ) $GIB GiB through the API, $name | $(calc "$SIZE / 1048576 / $w" 0) MiB/s ($w s) | $(calc "$base / $w") × Linux | CPU $(calc "$c / $GIB") s/GiB | |"
  done
done
