#!/usr/bin/env bash
# Runs a database server on this machine.
#   scripts/run.sh [DIR]
# Installs what building and running need (not GoogleTest, the benchmarks'
# library or PostgreSQL, which only the tests use), builds the programs into
# build/bin/ (harbound, wendlix, hbcreate, hbsql, hbctl, tolvek; the first
# build took about 20 minutes on three cores, ccache makes a later one in
# another clone quick) and, unless the
# database DEMO is registered already, creates it in DIR (default
# $HOME/zavor/DEMO) with the administrator SYSADM and a generated password,
# written into the file DIR.password (mode 0600), which it names. Then it
# runs "harbound DEMO" in the foreground: Ctrl-C (SIGINT) or SIGTERM stops
# it. The registry is $ZAVOR_REGISTRY (default $HOME/.zavor/registry).
# The part after the build is scripts/start_demo.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
case "${1:-}" in -h|--help)
  awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "${BASH_SOURCE[0]}"; exit 0 ;;
esac
[ $# -le 1 ] || { echo "usage: scripts/run.sh [DIR]" >&2; exit 2; }
dir="${1:-$HOME/zavor/DEMO}"
case "$dir" in /*) ;; *) dir="$PWD/$dir" ;; esac

. "$root/scripts/prerequisites.sh"
install_prerequisites run
use_ccache "$root"
build="$root/build"
bench=()
# A fresh build leaves the benchmarks out; an existing one keeps its choice.
[ -f "$build/CMakeCache.txt" ] || bench=(-DHARBOUND_BENCH=OFF)
cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" "${bench[@]}" >/dev/null
# HARBOUND_JOBS bounds the compiles at once, as for test.sh.
jobs=()
[ -z "${HARBOUND_JOBS:-}" ] || jobs=(-j"$HARBOUND_JOBS")
cmake --build "$build" "${jobs[@]}" --target harbound wendlix hbcreate hbsql hbctl tolvek

exec bash "$root/scripts/start_demo.sh" "$build/bin" "$dir"
