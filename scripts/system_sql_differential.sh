#!/usr/bin/env bash
# The long form of the differential SQL test
# (tests/system/sql_differential_test.cc): random tables filled with the
# same random rows in harbound, over loopback TCP/IP, and in SQLite, then
# random queries run on both and their outcomes compared; then the same
# against PostgreSQL 15, in a throwaway cluster on a Unix-domain socket of
# a temporary directory, with what SQLite cannot answer among the queries
# (skipped, saying why, when PostgreSQL 15 or libpq is not installed:
# apt-get install postgresql-15 libpq-dev). Prints the figures lines and
# the differences found (at most [shown] of them).
#   scripts/system_sql_differential.sh [queries] [seed] [build folder] [shown]
# Defaults: 20,000 queries, a seed from the clock, build, 50 shown.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
queries=${1:-20000}
seed=${2:-$(( $(date +%s) % 1000000 ))}
folder=${3:-build}
shown=${4:-50}
tests="$root/$folder/tests/system/system_tests"
[ -x "$tests" ] || { echo "no $tests: build its target system_tests first" >&2; exit 2; }
log="$root/$folder/$(basename "$0" .sh)-$seed.log"
echo "queries $queries, seed $seed, $folder (all its output in $log)"
HB_DIFF_QUERIES=$queries HB_DIFF_PG_QUERIES=$queries HB_DIFF_SEED=$seed HB_DIFF_SHOWN=$shown \
  HARBOUND_TEST_WAIT_SCALE=${HARBOUND_TEST_WAIT_SCALE:-4} \
  "$tests" --gtest_filter='SqlDifferential.*:SqlDifferentialPostgres.*' > "$log" 2>&1 || true
grep -E '^\[ figures|FAILED|SKIPPED|no PostgreSQL|^\[       OK' "$log" | head -20
grep -q '^\[       OK' "$log" && ! grep -q '^\[  FAILED' "$log"
