#!/usr/bin/env bash
# Builds everything and runs every test: the C++ tests (ctest) and the page
# tests in Chromium. MAROVANE_SANITIZE=1 builds with ASan/UBSan,
# MAROVANE_TSAN=1 with ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests

build=build/test
# Built by clang, so that the build itself proves the lock annotations
# (base/mutex.h: -Wthread-safety, an error with -Werror) and compiles the
# fuzz targets; the Windows build (scripts/test-windows.sh) is GCC's. Sample
# support-dialog values, so that the page tests see them shown.
opts=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMAROVANE_TESTS=ON -DMAROVANE_WERROR=ON -DMAROVANE_BANK_NAME=VCB -DMAROVANE_BANK_BIN=970436 -DMAROVANE_BANK_ACCOUNT=0123456789
      "-DMAROVANE_BANK_HOLDER=Nguyen Van A")
if [ "${MAROVANE_SANITIZE:-0}" = "1" ]; then build=build/asan; opts+=(-DMAROVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug); fi
if [ "${MAROVANE_TSAN:-0}" = "1" ]; then build=build/tsan; opts+=(-DMAROVANE_TSAN=ON -DCMAKE_BUILD_TYPE=Debug); fi
# Undefined behaviour fails the test that meets it instead of only printing.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/tsan.supp}
cmake -S . -B "$build" "${opts[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
# One naming rule for types, functions and fields (.clang-tidy).
find src -name '*.cpp' -not -path '*/windows/*' -print0 |
  xargs -0 -n4 -P"$(nproc)" clang-tidy -p "$build" --quiet 2>/dev/null
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 300)

if [ -f tests/e2e/package.json ]; then
  (cd tests/e2e && MAROVANE_BINARY="$PWD/../../$build/marovane" FAKE_GOOGLE_BINARY="$PWD/../../$build/tests/fake/fake_google" npm test)
fi
