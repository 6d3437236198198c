#!/usr/bin/env bash
# The long form of the hostile-SQL test (tests/system/hostile_sql_test.cc):
# statements derived from a grammar of the system's SQL, a third of them
# mutated byte by byte, prepared and run against a real harbound over
# loopback TCP/IP; every refusal must carry a number of the system's own
# ranges, and the connection and server must last. Prints the figures
# (refusals by code) and a statement of each internal error met.
#   scripts/system_sql_fuzz.sh [statements] [seed] [build folder]
# Defaults: 1,000,000 statements, a seed from the clock, build-address
# (cmake -B build-address -DHARBOUND_SANITIZE=address, then its target
# system_tests); build-undefined for the undefined-behaviour sanitizer,
# build for none.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
statements=${1:-1000000}
seed=${2:-$(( $(date +%s) % 1000000 ))}
folder=${3:-build-address}
tests="$root/$folder/tests/system/system_tests"
[ -x "$tests" ] || { echo "no $tests: build its target system_tests first" >&2; exit 2; }
log="$root/$folder/$(basename "$0" .sh)-$seed.log"
echo "statements $statements, seed $seed, $folder (all its output in $log)"
HB_SQL_STATEMENTS=$statements HB_SQL_SEED=$seed HARBOUND_TEST_WAIT_SCALE=${HARBOUND_TEST_WAIT_SCALE:-4} \
  "$tests" --gtest_filter='HostileSql.*' > "$log" 2>&1 || true
grep -E '^\[ figures|^\[ internal|Failure|Sanitizer|runtime error|FAILED|^\[       OK|: -?[0-9]+: ' "$log" | head -200
grep -q '^\[       OK' "$log"
