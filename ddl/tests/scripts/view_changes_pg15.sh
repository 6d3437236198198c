#!/bin/bash
# Runs ddl/tests/data/view_changes.sql in PostgreSQL 15 and writes its
# outcomes into ddl/tests/data/view_changes_pg15.txt, which
# view_changes_test.cc reads (no server at test time). Re-run it whenever
# the statements change. Needs initdb, pg_ctl and psql of PostgreSQL 15;
# run as root it runs itself as postgres.
#
# For each statement after the definitions: "S" and the statement, "R" and
# "ok" or the SQLSTATE it failed with (the statement undone), then the rows
# of the query, or else of the three tables, as "Q", "T", "N" or "F" lines with the
# values separated by "|" (NULL for a null, trailing blanks cut).
set -euo pipefail
here=$(readlink -f "$(dirname "$0")/../data")
out=$here/view_changes_pg15.txt
sql=$here/view_changes.sql
. "$(readlink -f "$(dirname "$0")/../../../scripts")/pg15_cluster.sh"

psql=(psql -h "$dir" -U pg -d postgres -X -q -At -F '|' -P null=NULL -v ON_ERROR_STOP=1)
"${psql[@]}" -c "CREATE SCHEMA sysadm" >/dev/null
rows() { "${psql[@]}" -c "$1" | sed -e 's/ *|/|/g' -e 's/ *$//' -e "s/^/$2\t/"; }
{
  echo "# PostgreSQL 15 outcomes of view_changes.sql, written by"
  echo "# ddl/tests/scripts/view_changes_pg15.sh (do not edit)."
  definitions=1
  grep -v '^--' "$sql" | while IFS= read -r text; do
    if [ -z "$text" ]; then definitions=0; continue; fi
    if [ $definitions = 1 ]; then "${psql[@]}" -c "$text" >/dev/null; continue; fi
    printf 'S\t%s\n' "$text"
    if [ "${text#SELECT}" != "$text" ]; then
      printf 'R\tok\n'
      rows "$text ORDER BY 1, 2" Q
      continue
    fi
    quoted=${text//\'/\'\'}
    printf 'R\t%s\n' "$("${psql[@]}" -c "SELECT run('$quoted')")"
    rows "SELECT a, b, c FROM sysadm.vch_t ORDER BY a" T
    rows "SELECT x, y FROM sysadm.vch_n ORDER BY x, y" N
    rows "SELECT a, b, c FROM sysadm.vch_f ORDER BY a" F
  done
} > "$dir/result"

pg15_deliver "$@"
