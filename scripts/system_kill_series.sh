#!/usr/bin/env bash
# The long form of the system's kill test: client processes run bank
# transfers over TCP/IP against a real harbound that is killed (SIGKILL) at
# random moments, now and then in the middle of its restart; after each
# restart every acknowledged transfer must be there, none refused or half
# applied, the balances' sum unchanged, the history exactly the committed
# transfers, and the databank checks clean (tests/system/bank_kill_test.cc).
#   scripts/system_kill_series.sh [kills a mix] [seconds a mix] [seed]
# Runs two mixes, each a database of its own: plain transfers on 3
# background threads with 4 clients, and on 1 background thread with 3.
# SYSTEM_KILL_LOB=1 adds a third, transfers that also write a large object
# (SYSTEM_KILL_LOB=only runs that one alone). Defaults: 500 kills and at most 1800
# seconds a mix, a seed from the clock. Uses build/tests/system/system_tests.
# Prints one figures line a mix: kills, acknowledged, refused, in flight,
# committed, lost, half-visible.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tests="$root/build/tests/system/system_tests"
[ -x "$tests" ] || { echo "no $tests: build first" >&2; exit 2; }
kills=${1:-500}
seconds=${2:-1800}
seed=${3:-$(( $(date +%s) % 1000000 ))}
echo "kills $kills a mix, at most $seconds seconds a mix, seed $seed"
filters=(BankKills.TransfersSurviveKills BankKills.TransfersOnOneBackgroundThreadSurviveKills)
[ "${SYSTEM_KILL_LOB:-0}" = 1 ] && filters+=(BankKills.TransfersWithLargeObjectsSurviveKills)
[ "${SYSTEM_KILL_LOB:-0}" = only ] && filters=(BankKills.TransfersWithLargeObjectsSurviveKills)
status=0
for filter in "${filters[@]}"; do
  HB_KILLS=$kills HB_KILL_SECONDS=$seconds HB_KILL_SEED=$seed \
    "$tests" --gtest_filter="$filter" 2>&1 |
    grep -E '^\[ figures|Failure|^round|FAILED|^\[       OK' || status=1
done
exit $status
