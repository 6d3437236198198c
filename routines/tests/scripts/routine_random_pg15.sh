#!/bin/bash
# Writes routines/tests/data/$NAME.sql (routine_random.py --count $COUNT;
# routine_random and 100 by default) and records PostgreSQL 15's outcomes
# of it into $NAME_pg15.txt, in one session: each statement through
# run(q), a query's rows as "Q" lines. routine_faults_test.cc reads
# routine_random_pg15.txt, and with HARBOUND_ROUTINE_RANDOM_LONG set
# routine_random_long_pg15.txt, written by
#   NAME=routine_random_long COUNT=2000 routine_random_pg15.sh
# (no server at test time). Needs initdb, pg_ctl and psql of PostgreSQL
# 15; run as root it runs itself as postgres.
set -euo pipefail
here=$(readlink -f "$(dirname "$0")/../data")
name=${NAME:-routine_random}
out=$here/${name}_pg15.txt
sql=$here/$name.sql
[ "${1:-}" = --stdout ] || python3 "$(dirname "$0")/routine_random.py" --count "${COUNT:-100}" \
  --name "$name"
. "$(readlink -f "$(dirname "$0")/../../../scripts")/pg15_cluster.sh"

psql=(psql -h "$dir" -U pg -d postgres -X -q -At -F '|' -P null=NULL)
"${psql[@]}" -v ON_ERROR_STOP=1 -c "CREATE SCHEMA sysadm" >/dev/null
# One script: each statement's "S" line, its outcome through run(), and a
# query's rows; a query here reads RND_LOG's K and V alone.
grep -v '^--' "$sql" | while IFS= read -r line; do
  [ -z "$line" ] && continue
  ours=${line%% ||| *}
  theirs=${line#* ||| }
  printf '%s\n' "SELECT 'S' || E'\\t' || \$s\$${ours}\$s\$;"
  if [[ $theirs == SELECT* ]]; then
    printf '%s\n' "SELECT 'R' || E'\\t' || 'ok';"
    printf '%s\n' "SELECT 'Q' || E'\\t' || k || '|' || coalesce(rtrim(v), 'NULL') ${theirs#SELECT k, v };"
  else
    printf '%s\n' "SELECT 'R' || E'\\t' || run(\$q\$${theirs}\$q\$);"
  fi
done > "$dir/script"
{
  echo "# PostgreSQL 15 outcomes of $name.sql, written by"
  echo "# routines/tests/scripts/routine_random_pg15.sh (do not edit)."
  "${psql[@]}" -f "$dir/script"
} > "$dir/result"
pg15_deliver "$@"
