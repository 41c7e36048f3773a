#!/usr/bin/env bash
# The Windows program's tests, under Wine: cross-builds marovane.exe and the
# C++ tests, checks that the program is one console PE32+ file needing only
# the system's DLLs, runs the C++ tests under Wine, then the black-box run of
# tests/windows/blackbox.test.mjs: marovane.exe under Wine against the fake
# Google service (the Linux build, from build/test or built here).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
scripts/windows-deps.sh --tests

linux=${MAROVANE_LINUX_BUILD:-build/test}
if [ ! -x "$linux/tests/fake/fake_google" ]; then
  scripts/setup.sh --tests
  [ -f "$linux/CMakeCache.txt" ] || cmake -S . -B "$linux" -DMAROVANE_TESTS=ON >/dev/null
  cmake --build "$linux" -j"$(nproc)" --target fake_google
fi

build=${MAROVANE_WINDOWS_BUILD:-build/windows}
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DMAROVANE_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target marovane marovane_windows_tests

exe="$build/marovane.exe"
file -b "$exe" | grep -q '^PE32+ executable (console) x86-64' || { echo "$exe: $(file -b "$exe")" >&2; exit 1; }
# Everything it loads must come with Windows itself.
system_dlls='^(KERNEL32|USER32|ADVAPI32|SHELL32|WS2_32|WINHTTP|BCRYPT|CRYPT32|msvcrt|api-ms-win-[a-z0-9-]+)\.dll$'
if x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | grep -Eiv "$system_dlls"; then
  echo "$exe needs a DLL that Windows does not have (above)" >&2
  exit 1
fi

# A private Wine prefix (and HOME, which Wine links the profile's folders to).
scratch=$(mktemp -d "${TMPDIR:-/tmp}/marovane-wine-XXXXXX")
export WINEPREFIX="$scratch/prefix" WINE_HOME="$scratch/home" WINEDEBUG=-all
export WINE=${WINE:-/usr/lib/wine/wine64}
mkdir -p "$WINE_HOME"
cleanup() {
  HOME="$WINE_HOME" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
HOME="$WINE_HOME" "$WINE" wineboot -i >/dev/null 2>&1

echo "== C++ tests under Wine"
(cd "$build/tests/windows" && HOME="$WINE_HOME" timeout 900 "$WINE" marovane_windows_tests.exe)

echo "== marovane.exe under Wine against the fake Google service"
MAROVANE_EXE="$PWD/$exe" FAKE_GOOGLE_BINARY="$PWD/$linux/tests/fake/fake_google" \
  node --test --test-timeout=600000 --test-reporter=spec tests/windows/blackbox.test.mjs

echo "Windows tests took $(( $(date +%s) - started )) s"
