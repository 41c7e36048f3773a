#!/usr/bin/env bash
# Cross-builds the Windows x64 program with mingw-w64: build/windows/marovane.exe
# (one file; the C++ runtime and winpthread linked in) and the release archive
# build/windows/marovane-windows-x64.zip with a short Vietnamese read-me.
# Extra arguments go to CMake, e.g. -DMAROVANE_OAUTH_CLIENT_ID=... as on Linux.
#   scripts/build-windows.sh [-DNAME=VALUE ...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/windows-deps.sh
build=${MAROVANE_WINDOWS_BUILD:-build/windows}
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DMAROVANE_TESTS=OFF "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" --target marovane

# The read-me in Windows line endings, so that every editor shows it right.
sed 's/$/\r/' scripts/windows-readme.txt >"$build/DOC-TOI.txt"
rm -f "$build/marovane-windows-x64.zip"
(cd "$build" && zip -q -X marovane-windows-x64.zip marovane.exe DOC-TOI.txt)
echo "Đã dựng $build/marovane.exe và $build/marovane-windows-x64.zip"
