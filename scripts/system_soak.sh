#!/usr/bin/env bash
# The long form of the soak test (tests/system/soak_test.cc): many clients
# at once over TCP/IP and the local channel against a real harbound, each
# mixing reads, scans, changes, transactions, procedure calls and tables of
# its own, every read checked against the client's model; at the end the
# table holds exactly the models' rows, the server's memory is within its
# bound of the level after the warm-up, and the server stops cleanly.
#   scripts/system_soak.sh [seconds] [clients] [seed] [build folder]
# Defaults: 600 seconds, 64 clients, a seed from the clock, build (a
# sanitizer's build folder, e.g. build-address, works alike once its
# target system_tests is built). Prints the figures line and any failure.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-600}
clients=${2:-64}
seed=${3:-$(( $(date +%s) % 1000000 ))}
folder=${4:-build}
tests="$root/$folder/tests/system/system_tests"
[ -x "$tests" ] || { echo "no $tests: build its target system_tests first" >&2; exit 2; }
log="$root/$folder/$(basename "$0" .sh)-$seed.log"
echo "$clients clients, $seconds seconds, seed $seed, $folder (all its output in $log)"
HB_SOAK_SECONDS=$seconds HB_SOAK_CLIENTS=$clients HB_SOAK_SEED=$seed \
  HARBOUND_TEST_WAIT_SCALE=${HARBOUND_TEST_WAIT_SCALE:-4} \
  "$tests" --gtest_filter='Soak.*' > "$log" 2>&1 || true
grep -E '^\[ figures|Failure|Sanitizer|runtime error|FAILED|^\[       OK|^client ' "$log" | head -200
grep -q '^\[       OK' "$log"
