#!/bin/bash
# Runs faulty statements on a throw-away PostgreSQL 15 cluster and writes
# "name SQLSTATE" for each into server/tests/data/sqlstate_pg15.txt ("none"
# when the statement did not fail). request/tests/sql_state_test.cc holds
# our classes for the same faults to them, and
# server/tests/diagnostics_requests_test.cc reads the file and runs the
# statements it names on our server, the SQLSTATE read back by the
# diagnostics records request. Needs initdb, pg_ctl and psql of PostgreSQL 15.
set -euo pipefail
out=$(readlink -f "$(dirname "$0")/../server/tests/data")/sqlstate_pg15.txt
. "$(readlink -f "$(dirname "$0")")/pg15_cluster.sh"
run() {
  local name=$1 sql=$2
  local state
  state=$(psql -h "$dir" -U pg -d postgres -X -q -v ON_ERROR_STOP=0 -v VERBOSITY=verbose \
            -c "CREATE TEMP TABLE t (k int PRIMARY KEY, v varchar(2)); INSERT INTO t VALUES (1, 'a');" \
            -c "$sql" 2>&1 | sed -n 's/^ERROR: *\([0-9A-Z]\{5\}\):.*/\1/p' | head -1 || true)
  echo "$name ${state:-none}"
}
result=$(
  run negative_substring_length "SELECT substring('abc' FROM 1 FOR -1)"
  run division_by_zero "SELECT 1 / 0"
  run truncation "INSERT INTO t VALUES (2, 'abc')"
  run overflow "SELECT 2147483647 + 1"
  run duplicate_key "INSERT INTO t VALUES (1, 'b')"
  run bad_like_escape "SELECT 'a' LIKE 'a' ESCAPE 'xy'"
)
if [ "${1:-}" = --stdout ]; then
  echo "$result"
else
  echo "$result" > "$out"
fi
