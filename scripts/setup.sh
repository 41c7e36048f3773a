#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages (and the
# page tests' locked npm packages). Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

need=(cmake g++ make pkg-config ccache qrencode libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev libssl-dev zlib1g-dev)
if [ "${1:-}" = "--tests" ]; then
  # The page tests check Vietnamese text in a face that carries it.
  need+=(libgtest-dev libgmock-dev libbenchmark-dev chromium zbar-tools fonts-dejavu-core clang clang-tidy)
  # A machine may carry its own Node.js; Debian's npm would conflict with it.
  command -v npm >/dev/null 2>&1 || need+=(nodejs npm)
fi
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ "${1:-}" = "--tests" ] && [ -f tests/e2e/package.json ]; then
  (cd tests/e2e && npm ci --no-audit --no-fund --silent)
fi
