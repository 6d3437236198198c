#!/usr/bin/env bash
# The long form of the system's kill test: client processes run bank
# transfers over TCP/IP against a real harbound that is killed (SIGKILL) at
# random moments, now and then in the middle of its restart; after each
# restart every acknowledged transfer must be there, none refused or half
# applied, the balances' sum unchanged, the history exactly the committed
# transfers, and the databank checks clean (tests/system/bank_kill_test.cc).
#   scripts/system_kill_series.sh [kills a mix] [seconds a mix] [seed]
# Runs three mixes, each a database of its own: plain transfers on 3
# background threads with 4 clients, on 1 background thread with 3, and
# transfers beside 20,000-row batches and index definitions on a small
# bufferpool. SYSTEM_KILL_LOB=1 adds transfers that also write a large
# object, and the batches' mix again with such transfers (SYSTEM_KILL_LOB=only
# runs those two alone). SYSTEM_KILL_MIXES="Name ..." runs the named tests of
# BankKills alone; HB_KILL_POOL=test runs the batches on the test-sized
# bufferpool, HB_KILL_POOL=small the other mixes on the small one.
# HB_KILL_FAILED=dir is where a failed round's files go (else a directory
# under /tmp the failure names). Defaults: 500 kills and at most 1800
# seconds a mix, a seed from the clock. Uses build/tests/system/system_tests.
# Prints one figures line a mix: kills, acknowledged, refused, in flight,
# committed, lost, half-visible, batches, databanks found corrupt, and the
# slowest first answer of a restarted server. SYSTEM_KILL_BUILD=folder uses
# another build folder of the tree than build/ (so that series of two
# builds may run at once); every series holds ports and folders of its own.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tests="$root/${SYSTEM_KILL_BUILD:-build}/tests/system/system_tests"
[ -x "$tests" ] || { echo "no $tests: build first" >&2; exit 2; }
kills=${1:-500}
seconds=${2:-1800}
seed=${3:-$(( $(date +%s) % 1000000 ))}
echo "kills $kills a mix, at most $seconds seconds a mix, seed $seed"
large=BankKills.LargeTransactionsOnASmallBufferpoolSurviveKills
filters=(BankKills.TransfersSurviveKills BankKills.TransfersOnOneBackgroundThreadSurviveKills "$large")
[ "${SYSTEM_KILL_LOB:-0}" = 1 ] && filters+=(BankKills.TransfersWithLargeObjectsSurviveKills "$large:lob")
[ "${SYSTEM_KILL_LOB:-0}" = only ] && filters=(BankKills.TransfersWithLargeObjectsSurviveKills "$large:lob")
[ -n "${SYSTEM_KILL_MIXES:-}" ] && read -r -a filters <<<"$SYSTEM_KILL_MIXES"
status=0
for filter in "${filters[@]}"; do
  # NAME:lob runs the mix with a large object in each transfer.
  lob=""
  case "$filter" in *:lob) filter=${filter%:lob}; lob=1 ;; esac
  HB_KILLS=$kills HB_KILL_SECONDS=$seconds HB_KILL_SEED=$seed HB_KILL_LOB=$lob \
    "$tests" --gtest_filter="$filter" 2>&1 |
    grep -E '^\[ figures|Failure|^round|FAILED|^\[       OK' || status=1
done
exit $status
