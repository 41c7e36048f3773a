#!/usr/bin/env bash
# Starts the app already built in BUILD_DIR (default build/release).
#   scripts/start.sh [BUILD_DIR]
# With an OAuth client identifier configured (MAROVANE_OAUTH_CLIENT_ID, or the
# CMake cache value of that name in BUILD_DIR) the app talks to Google.
# Without one it runs against the local demo Drive: the demo starts on a
# loopback port with its state in $XDG_DATA_HOME/Marovane/demo (else
# ~/.local/share/Marovane/demo), the app is pointed at it, and the demo stops
# when the app ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
app="$build/marovane"
if [ ! -x "$app" ]; then
  echo "Không tìm thấy $app; hãy dựng chương trình bằng scripts/run.sh." >&2
  exit 1
fi

client_id="${MAROVANE_OAUTH_CLIENT_ID:-}"
if [ -z "$client_id" ] && [ -f "$build/CMakeCache.txt" ]; then
  client_id="$(sed -n 's/^MAROVANE_OAUTH_CLIENT_ID:[A-Z]*=//p' "$build/CMakeCache.txt")"
fi
if [ -n "$client_id" ]; then
  exec "$app"
fi

demo="$build/tests/fake/fake_google"
if [ ! -x "$demo" ]; then
  echo "Chưa cấu hình OAuth client và không có Drive mẫu ($demo); hãy dựng với -DMAROVANE_DEMO=ON hoặc đặt MAROVANE_OAUTH_CLIENT_ID (xem README)." >&2
  exit 1
fi
data="${XDG_DATA_HOME:-${HOME:?}/.local/share}/Marovane/demo"
# Private, like the rest of the app's data folder: it holds what you upload.
(umask 077 && mkdir -p "$data")
ready="$(mktemp "${TMPDIR:-/tmp}/marovane-demo.XXXXXX")"
app_pid=""
demo_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill -TERM "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  # The demo writes every change as it is made; TERM lets it finish the last.
  if [ -n "$demo_pid" ]; then kill -TERM "$demo_pid" 2>/dev/null || true; wait "$demo_pid" 2>/dev/null || true; fi
  rm -f "$ready"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# 8 MiB/s, as a good connection: the queue's progress can be followed.
"$demo" --state "$data/drive" --rate 8388608 >"$ready" &
demo_pid=$!
url=""
while [ -z "$url" ]; do
  if ! kill -0 "$demo_pid" 2>/dev/null; then
    demo_pid=""
    echo "Không khởi động được Drive mẫu (xem thông báo ở trên)." >&2
    exit 1
  fi
  sleep 0.1
  url="$(sed -n 's/^fake_google listening on //p' "$ready")"
done

# The app's own address is the first one the console shows: the demo's is
# not one to open; it is kept beside the demo's data for whoever needs it.
echo "$url" >"$data/demo-address"
echo "Marovane đang dùng Drive mẫu cục bộ (dữ liệu ở $data); để dùng Google Drive thật, đặt MAROVANE_OAUTH_CLIENT_ID và MAROVANE_OAUTH_CLIENT_SECRET rồi chạy lại (xem README)."
# The app's own folder for the demo (sign-in, queue, settings) stays apart
# from the one it uses with Google.
MAROVANE_OAUTH_CLIENT_ID=marovane-demo \
MAROVANE_OAUTH_CLIENT_SECRET=marovane-demo-secret \
MAROVANE_AUTH_URL="$url/o/oauth2/v2/auth" \
MAROVANE_TOKEN_URL="$url/token" \
MAROVANE_DRIVE_API="$url" \
APPDATA="$data/app" \
  "$app" &
app_pid=$!
status=0
wait "$app_pid" || status=$?
app_pid=""
exit "$status"
