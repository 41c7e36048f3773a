#!/usr/bin/env bash
# Lists a folder of 100,000 files through "/api/local/list" of the real
# binary, side by side with find on the same folder, and prints the ratio.
#   bench/local_list.sh [count]      (MAROVANE_BINARY: the binary to use)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-100000}
runs=${RUNS:-7}

command -v curl >/dev/null || { echo "curl is needed: apt-get install curl" >&2; exit 1; }
bin=${MAROVANE_BINARY:-build/release/marovane}
if [ ! -x "$bin" ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMAROVANE_TESTS=OFF >/dev/null
  cmake --build build/release -j"$(nproc)" --target marovane >/dev/null
fi

work=$(mktemp -d /tmp/marovane-bench-XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

dir="$work/files"
mkdir -p "$dir" "$work/home"
(cd "$dir" && seq -f 'tệp %06g.txt' 1 "$count" | xargs -d '\n' touch)

HOME="$work/home" APPDATA="$work/home" MAROVANE_NO_WINDOW=1 "$bin" 2>"$work/log" &
pid=$!
port=
for _ in $(seq 200); do
  port=$(grep -o 'Server hoạt động tại: http://127.0.0.1:[0-9]*' "$work/log" | grep -o '[0-9]*$' || true)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "the binary did not start:" >&2; cat "$work/log" >&2; exit 1; }

url="http://127.0.0.1:$port/api/local/list?path=$(python3 -c 'import sys,urllib.parse;print(urllib.parse.quote(sys.argv[1]))' "$dir")"
api() { curl -sf -o /dev/null "$url"; }
findit() { find "$dir" -maxdepth 1 -printf '%s %T@\n' >/dev/null; }

# Best of several runs each, interleaved, after one warm-up of each.
api
findit
items=$(curl -sf "$url" | grep -o '"name":' | wc -l)
[ "$items" -eq "$count" ] || { echo "expected $count items, got $items" >&2; exit 1; }
best() { sort -n | head -1; }
apiTimes=()
findTimes=()
for _ in $(seq "$runs"); do
  t0=$(date +%s%N); api; t1=$(date +%s%N); findit; t2=$(date +%s%N)
  apiTimes+=($(( (t1 - t0) / 1000 )))
  findTimes+=($(( (t2 - t1) / 1000 )))
done
apiBest=$(printf '%s\n' "${apiTimes[@]}" | best)
findBest=$(printf '%s\n' "${findTimes[@]}" | best)
awk -v a="$apiBest" -v f="$findBest" -v n="$count" 'BEGIN {
  printf "folder of %d files, best of runs\n", n
  printf "  /api/local/list  %8.1f ms\n", a / 1000
  printf "  find -printf     %8.1f ms\n", f / 1000
  printf "  ratio            %8.2fx\n", a / f
}'
