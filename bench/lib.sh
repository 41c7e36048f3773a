# What the benchmark scripts share; sourced, never run. Expects ROOT (the
# repository) and sets BUILD (BENCH_BUILD, default build/bench).
BUILD=${BENCH_BUILD:-$ROOT/build/bench}

log() { echo "bench: $*" >&2; }
calc() { awk "BEGIN {printf \"%.${2:-2}f\", $1}"; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
med() { tr ' ' '\n' <<<"$1" | grep -v '^$' | median; }
# The value of key=value in a result line.
field() { sed -n 's/.*[[:space:]]'"$2"'=\([^[:space:]]*\).*/\1/p' <<<" $1" | head -1; }

# Everything comes from Debian: a missing package is installed.
SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
apt_install() {
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@" >/dev/null 2>&1 ||
    { $SUDO apt-get update -qq >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@" >/dev/null 2>&1; }
}
need() {  # command package
  command -v "$1" >/dev/null && return 0
  log "installing $2 (Debian)"
  apt_install "$2" && command -v "$1" >/dev/null
}
# The build's packages, the benchmark library and the references' tools.
bench_prerequisites() {
  "$ROOT/scripts/setup.sh"
  dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q "install ok installed" || apt_install libbenchmark-dev ||
    { log "libbenchmark-dev is needed for the benchmarks"; exit 1; }
  need curl curl || { log "curl is needed for the references and the requests"; exit 1; }
  need /usr/bin/time time || { log "GNU time is needed to measure the references"; exit 1; }
  need aria2c aria2 || log "aria2c unavailable: its rows are skipped"
}
# Configures the Release tree with the benchmarks and builds the targets.
build_release() {  # targets...
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMAROVANE_BENCH=ON -DMAROVANE_TESTS=OFF \
    -DMAROVANE_DEMO=ON >/dev/null
  nice -n 10 cmake --build "$BUILD" -j2 --target "$@" >/dev/null
}
