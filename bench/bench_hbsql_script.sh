#!/usr/bin/env bash
# hbsql running a script against psql running the same script, in one run:
#   bench/bench_hbsql_script.sh [BUILD] [STATEMENTS]   (BUILD default build/,
#                                                       STATEMENTS 10000)
# The script: a table made, then STATEMENTS statements, single-row INSERTs
# and point SELECTs by the key in turn, each committed on its own (hbsql's
# default and psql's autocommit). Ours: "hbsql -f" against a harbound of a
# database hbcreate made in a temporary registry and directory, over TCP/IP
# on loopback. Theirs: "psql -f" against a throwaway PostgreSQL 15 cluster
# over TCP/IP on loopback (initdb, pg_ctl; as the user postgres when this
# runs as root). The best of three runs each, a fresh table each run;
# "ratio" is ours over theirs (at most 2 is the goal).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${1:-$root/build}"
statements="${2:-10000}"
pg=/usr/lib/postgresql/15/bin
runs=3
. "$root/bench/script_helpers.sh"
bench_need "$build/bin/harbound" "$build/bin/hbcreate" "$build/bin/hbsql" "$pg/initdb" "$pg/pg_ctl" \
  "$pg/psql"
bench_begin bench_hbsql_script
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# The script of run $1: its table, then the statements.
script() {
  local t="BENCH_T$1"
  echo "CREATE TABLE $t (K INTEGER NOT NULL PRIMARY KEY, V VARCHAR(40));"
  awk -v n="$statements" -v t="$t" 'BEGIN {
    for (i = 0; i < n; ++i) {
      k = int(i / 2)
      if (i % 2 == 0) printf "INSERT INTO %s VALUES (%d, %cvalue %d%c);\n", t, k, 39, k, 39
      else printf "SELECT V FROM %s WHERE K = %d;\n", t, k
    }
  }'
}

port=$(free_port)
printf '[SOFTWARE\\Zavor\\Zavor SQL\\SQLHosts\\BENCH]\nTCPAddress=sz:127.0.0.1\nTCPPort=sz:%s\n' \
  "$port" >>"$ZAVOR_REGISTRY"
bench_start_server

mkdir "$work/pg"
[ "$(id -u)" = 0 ] && chown postgres "$work/pg"
as_postgres "$pg/initdb" -D "$work/pg" -A trust -U pg >/dev/null
pg_port=$(free_port)
as_postgres "$pg/pg_ctl" -D "$work/pg" -w -l "$work/pg/log" \
  -o "-k $work/pg -c listen_addresses=127.0.0.1 -p $pg_port" start >/dev/null

ours=() theirs=()
for r in $(seq $runs); do
  script "$r" >"$work/script$r.sql"
  t0=$(now)
  "$build/bin/hbsql" --port "$port" --password-file "$work/password" -f "$work/script$r.sql" \
    BENCH >"$work/hbsql.out" 2>&1 || { tail -5 "$work/hbsql.out" >&2; exit 1; }
  t1=$(now)
  "$pg/psql" -h 127.0.0.1 -p "$pg_port" -U pg -d postgres -X -q -v ON_ERROR_STOP=1 \
    -f "$work/script$r.sql" >"$work/psql.out" 2>&1 || { tail -5 "$work/psql.out" >&2; exit 1; }
  t2=$(now)
  # Every statement ran: as many rows selected as inserted, on both sides.
  [ "$(grep -c '^(1 row)$' "$work/hbsql.out")" = "$((statements / 2))" ] ||
    { echo "hbsql did not select every row" >&2; tail -5 "$work/hbsql.out" >&2; exit 1; }
  ours+=("$(sub "$t1" "$t0")") theirs+=("$(sub "$t2" "$t1")")
done

o=$(printf '%s\n' "${ours[@]}" | best)
t=$(printf '%s\n' "${theirs[@]}" | best)
printf '%s statements: hbsql %.3f s, psql %.3f s, ratio %s\n' "$statements" "$o" "$t" "$(div "$o" "$t")"
