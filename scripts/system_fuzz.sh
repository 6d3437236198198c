#!/usr/bin/env bash
# The long form of the hostile-client fuzzer (tests/system/
# hostile_client_test.cc): requests built by the client library's codec and
# mutated, sent to a real harbound over loopback TCP/IP; every connection
# answers or closes within its bound, the server reports no sanitizer
# finding and serves a normal client throughout.
#   scripts/system_fuzz.sh [requests] [seed] [build folder]
# Defaults: 1,000,000 requests, a seed from the clock, build-address (made
# by scripts/test.sh --sanitize address, or cmake -B build-address
# -DHARBOUND_SANITIZE=address, then its target system_tests); build-undefined
# for the undefined-behaviour sanitizer, build for none. Prints the figures.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
requests=${1:-1000000}
seed=${2:-$(( $(date +%s) % 1000000 ))}
folder=${3:-build-address}
tests="$root/$folder/tests/system/system_tests"
[ -x "$tests" ] || { echo "no $tests: build its target system_tests first" >&2; exit 2; }
log="$root/$folder/$(basename "$0" .sh)-$seed.log"
echo "requests $requests, seed $seed, $folder (all its output in $log)"
# A sanitizer's server is several times slower: every wait stretches.
HB_FUZZ_REQUESTS=$requests HB_FUZZ_SEED=$seed HARBOUND_TEST_WAIT_SCALE=${HARBOUND_TEST_WAIT_SCALE:-4} \
  "$tests" --gtest_filter='HostileClients.*' > "$log" 2>&1 || true
grep -E '^\[ figures|Failure|Sanitizer|runtime error|FAILED|^\[       OK' "$log" | head -200
grep -q '^\[       OK' "$log"
