#!/usr/bin/env bash
# Builds and runs every test.
#   scripts/test.sh [options] [-- CTEST_ARGS...]
#     (no option)             build in build/ and run the whole suite
#     --sanitize NAME         the same in build-NAME/ with that sanitizer
#                             (address, undefined, thread)
#     --jobs N                at most N compiles at once, and N + N / 2
#                             tests (at least N + 1): a suite waits on the
#                             disk and on the servers it starts for a third
#                             of its time (default $HARBOUND_JOBS, else
#                             every core)
#     --test-jobs N           at most N tests at once instead
#     --no-bench              leave the benchmarks and their smoke runs out
#                             (a quicker run; the next run without it builds
#                             them again)
#     -- CTEST_ARGS...        passed to ctest, e.g. -- -R '^SetTable' to run
#                             the test suites whose names match (CTest runs
#                             each GoogleTest suite as one test), or
#                             -- -LE bench
# Missing prerequisites are installed with apt-get when run as root on Debian.
#
# Where the programs are built (build-NAME/ for a sanitizer):
#   build/bin/              harbound, wendlix and hbcreate (creates a
#                           database); the other host programs in
#                           build/tools/ (hb_lalr_gen, ...; tools/zasm/hb_zasm)
#   build/FOLDER/*_tests    the test programs, one per subsystem, e.g.
#                           build/dk/dk_tests, build/sql/front/sql_front_tests
#   build/bench/bench_NAME  the benchmarks
# One test program, or one test of it, without the rest:
#   cmake --build build --target dk_tests
#   build/dk/dk_tests --gtest_filter='SetTable*'
#   build/dk/dk_tests --gtest_filter='SetTableTest.EmptySetAnswers4'
#   ctest --test-dir build -R '^SetTableTest$'
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "${BASH_SOURCE[0]}"; }
sanitize=""
jobs="${HARBOUND_JOBS:-}"
test_jobs=""
bench=ON
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize)
      sanitize="${2:-}"
      shift 2 || { echo "--sanitize needs address, undefined or thread" >&2; exit 2; }
      case "$sanitize" in address|undefined|thread) ;; *)
        echo "unknown sanitizer '$sanitize' (address, undefined or thread)" >&2; exit 2 ;;
      esac ;;
    --jobs)
      jobs="${2:-}"
      shift 2 || { echo "--jobs needs a number" >&2; exit 2; } ;;
    --test-jobs)
      test_jobs="${2:-}"
      shift 2 || { echo "--test-jobs needs a number" >&2; exit 2; } ;;
    --no-bench) bench=OFF; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; ctest_args=("$@"); break ;;
    *) usage >&2; exit 2 ;;
  esac
done
[ -n "$jobs" ] || jobs=$(nproc)
case "$jobs" in ''|*[!0-9]*|0) echo "--jobs needs a positive number, not '$jobs'" >&2; exit 2 ;; esac
[ -n "$test_jobs" ] || test_jobs=$((jobs + (jobs / 2 > 1 ? jobs / 2 : 1)))
case "$test_jobs" in *[!0-9]*|0) echo "--test-jobs needs a positive number, not '$test_jobs'" >&2; exit 2 ;; esac

. "$root/scripts/prerequisites.sh"
install_prerequisites "$bench"

build="$root/build"
[ -n "$sanitize" ] && build="$root/build-$sanitize"

use_ccache "$root"

cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" \
  -DHARBOUND_SANITIZE="$sanitize" -DHARBOUND_BENCH="$bench" >/dev/null
cmake --build "$build" -j"$jobs"
case "$sanitize" in
  # history_size 5 (1M accesses a thread, the default 2 keeps 128K): a
  # server's control thread reads the storage for a dump long after the
  # words' last writes, and with the default the older access's stack
  # "failed to restore", so no suppression could match it.
  thread) export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=5 suppressions=$root/scripts/tsan-suppressions.txt" ;;
  address) export ASAN_OPTIONS="detect_leaks=1" ;;
  undefined) export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" ;;
esac
rel=${build#"$root"/}
echo "programs: $rel/bin/ (harbound, hbcreate), $rel/tools/zasm/hb_zasm; tests: $rel/FOLDER/*_tests;" \
  "benchmarks: $rel/bench/bench_*"
echo "one test: $rel/dk/dk_tests --gtest_filter='SetTableTest.*' (a suite) or 'SetTableTest.NAME';" \
  "suites by name: ctest --test-dir $rel -R REGEX"
cd "$build"
# A suite that fails is run once more, and passes only if that run passes: a few
# server suites still fail now and then on a loaded machine (the README names
# them); a failure of the first run is printed all the same.
ctest --output-on-failure --repeat until-pass:2 -j"$test_jobs" "${ctest_args[@]}"
