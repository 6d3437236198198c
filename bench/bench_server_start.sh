#!/usr/bin/env bash
# The server's start and stop against PostgreSQL 15's, in one run:
#   bench/bench_server_start.sh [BUILD]   (BUILD default build/)
# Ours: from starting "harbound DB" to its "STARTED" line, and from SIGTERM
# to the process's end, over a database hbcreate made in a temporary
# registry and directory. Theirs: "pg_ctl start -w" and "pg_ctl stop -m
# fast" of a throwaway cluster (initdb), run as the user postgres when this
# runs as root. The best of five runs each; "ratio" is ours over theirs (at
# most 1 is the goal).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${1:-$root/build}"
pg=/usr/lib/postgresql/15/bin
runs=5
. "$root/bench/script_helpers.sh"
bench_need "$build/bin/harbound" "$build/bin/hbcreate" "$pg/initdb" "$pg/pg_ctl"
bench_begin bench_server_start
starts=() stops=()
for _ in $(seq $runs); do
  : >"$work/out"
  t0=$(now)
  bench_start_server
  t1=$(now)
  kill -TERM "$server_pid"
  wait "$server_pid" || { cat "$work/out" >&2; exit 1; }
  t2=$(now)
  server_pid=""
  starts+=("$(sub "$t1" "$t0")") stops+=("$(sub "$t2" "$t1")")
done

mkdir "$work/pg"
[ "$(id -u)" = 0 ] && chown postgres "$work/pg"
as_postgres "$pg/initdb" -D "$work/pg" -A trust >/dev/null
pg_starts=() pg_stops=()
for _ in $(seq $runs); do
  t0=$(now)
  as_postgres "$pg/pg_ctl" -D "$work/pg" -w -l "$work/pg/log" \
    -o "-k $work/pg -c listen_addresses=''" start >/dev/null
  t1=$(now)
  as_postgres "$pg/pg_ctl" -D "$work/pg" -w stop -m fast >/dev/null
  t2=$(now)
  pg_starts+=("$(sub "$t1" "$t0")") pg_stops+=("$(sub "$t2" "$t1")")
done

ours_start=$(printf '%s\n' "${starts[@]}" | best)
ours_stop=$(printf '%s\n' "${stops[@]}" | best)
pg_start=$(printf '%s\n' "${pg_starts[@]}" | best)
pg_stop=$(printf '%s\n' "${pg_stops[@]}" | best)
printf 'start: harbound %.3f s, pg_ctl start -w %.3f s, ratio %s\n' \
  "$ours_start" "$pg_start" "$(div "$ours_start" "$pg_start")"
printf 'stop:  harbound %.3f s, pg_ctl stop -m fast %.3f s, ratio %s\n' \
  "$ours_stop" "$pg_stop" "$(div "$ours_stop" "$pg_stop")"
