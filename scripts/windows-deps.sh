#!/usr/bin/env bash
# Installs the cross toolchain and Wine from Debian and stages the headers the
# Windows build needs in build/windows-deps (safe to run again):
#   include/httplib.h   the header-only form of Debian's cpp-httplib source
#                       (Debian ships the library split, built for Linux)
#   include/nlohmann    Debian's nlohmann-json headers
#   googletest          Debian's GoogleTest sources, built by the tests' tree
# Usage: scripts/windows-deps.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."
deps="$PWD/build/windows-deps"

need=(cmake make ccache g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nlohmann-json3-dev dpkg-dev xz-utils zip file)
if [ "${1:-}" = "--tests" ]; then
  need+=(wine64 googletest)
  command -v node >/dev/null 2>&1 || need+=(nodejs)
fi
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

mkdir -p "$deps/include"
ln -sfn /usr/include/nlohmann "$deps/include/nlohmann"
if [ ! -f "$deps/include/httplib.h" ]; then
  # The source package through apt, with a private source list so that the
  # machine's own apt configuration is left as it is.
  apt="$deps/apt"
  rm -rf "$apt" && mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/src"
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$codename" >"$apt/parts/debian-src.sources"
  aptopts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/parts" -o Dir::State::Lists="$apt/lists"
           -o APT::Sandbox::User=root)
  apt-get "${aptopts[@]}" update -qq 2>/dev/null
  version=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev 2>/dev/null || true)
  pkg=cpp-httplib
  [ -n "$version" ] && pkg="cpp-httplib=$version"
  (cd "$apt/src" && apt-get "${aptopts[@]}" source -qq --download-only "$pkg" 2>/dev/null ||
     apt-get "${aptopts[@]}" source -qq --download-only cpp-httplib)
  (cd "$apt/src" && dpkg-source -q -x ./*.dsc tree >/dev/null 2>&1)
  cp "$apt/src/tree/httplib.h" "$deps/include/httplib.h.tmp"
  mv "$deps/include/httplib.h.tmp" "$deps/include/httplib.h"
  rm -rf "$apt"
fi
