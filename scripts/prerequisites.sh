# What building and testing need, installed with apt-get when missing and
# run as root on Debian; sourced by test.sh and run.sh.
#   install_prerequisites BENCH   (BENCH ON: the benchmarks' needs too;
#                                  run: only what building and running the
#                                  programs need, no benchmark library and
#                                  no PostgreSQL)
# Exits 1, naming what is missing, when it cannot install them.
install_prerequisites() {
  local bench="$1"
  local need_install=()
  command -v g++ >/dev/null || need_install+=(g++)
  command -v cmake >/dev/null || need_install+=(cmake)
  command -v ninja >/dev/null || need_install+=(ninja-build)
  command -v ccache >/dev/null || need_install+=(ccache)
  # The test programs' GoogleTest; a run builds the programs alone. The
  # configuration finds SQLite even for a run's build.
  if [ "$bench" != run ]; then
    [ -f /usr/include/gtest/gtest.h ] || need_install+=(libgtest-dev libgmock-dev)
  fi
  if [ "$bench" = ON ]; then
    [ -f /usr/include/benchmark/benchmark.h ] || need_install+=(libbenchmark-dev)
  fi
  [ -f /usr/include/sqlite3.h ] || need_install+=(libsqlite3-dev)
  # hbsql's line editing and history at a terminal.
  [ -f /usr/include/readline/readline.h ] || need_install+=(libreadline-dev)
  if [ "$bench" != run ]; then
    # The library name check and the reference scripts' generators.
    command -v python3 >/dev/null || need_install+=(python3)
    # The SQL grammar test reads the EXAMPLES of these manual pages.
    [ -d /usr/share/postgresql/15/man/man7 ] || need_install+=(postgresql-client-15)
    # The creation and server start benchmarks measure against initdb and
    # pg_ctl, and the reference scripts (the tests/scripts/*_pg15.sh of routines, ddl and sql/back)
    # record PostgreSQL 15's outcomes in a throwaway cluster.
    [ -x /usr/lib/postgresql/15/bin/initdb ] || need_install+=(postgresql-15)
    # The TCP/IP benchmarks and the differential SQL test query PostgreSQL
    # through libpq.
    [ -f /usr/include/postgresql/libpq-fe.h ] || need_install+=(libpq-dev)
  fi
  [ ${#need_install[@]} -gt 0 ] || return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing: ${need_install[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need_install[@]}" >/dev/null
  else
    echo "missing prerequisites: ${need_install[*]} (install them, or run as root)" >&2
    exit 1
  fi
}

# ccache with a base directory: a fresh clone in another folder reuses the
# objects compiled from the same sources. The tests' precompiled header
# needs the sloppiness below to be cached. Sets `launcher` for cmake.
use_ccache() {
  export CCACHE_BASEDIR="$1"
  export CCACHE_NOHASHDIR=true
  export CCACHE_SLOPPINESS=pch_defines,time_macros
  launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
}
