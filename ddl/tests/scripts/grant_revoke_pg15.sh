#!/bin/bash
# Runs ddl/tests/data/grant_revoke.sql in PostgreSQL 15 and writes its
# outcomes into ddl/tests/data/grant_revoke_pg15.txt, which
# grant_revoke_pg15_test.cc reads (no server at test time). Re-run it
# whenever the statements change. Needs initdb, pg_ctl and psql of
# PostgreSQL 15; run as root it runs itself as postgres.
#
# One line a statement, in order: the statement's line of the .sql file,
# a tab, and its outcome: "ok", "rows N" for a query, "warn" and the
# SQLSTATE of a warning it left, or the SQLSTATE it failed with.
set -euo pipefail
here=$(readlink -f "$(dirname "$0")/../data")
out=$here/grant_revoke_pg15.txt
sql=$here/grant_revoke.sql
. "$(readlink -f "$(dirname "$0")/../../../scripts")/pg15_cluster.sh"

psql=(psql -h "$dir" -U pg -d postgres -X -q -At)
"${psql[@]}" -v ON_ERROR_STOP=1 >/dev/null <<'SQL'
CREATE ROLE sysadm;
CREATE ROLE gpa;
CREATE ROLE gpb;
CREATE ROLE gpc;
CREATE SCHEMA sysadm AUTHORIZATION sysadm;
CREATE SCHEMA gpa AUTHORIZATION gpa;
GRANT USAGE ON SCHEMA sysadm, gpa TO PUBLIC;
SQL
{
  echo "# PostgreSQL 15 outcomes of grant_revoke.sql, written by"
  echo "# ddl/tests/scripts/grant_revoke_pg15.sh (do not edit)."
  grep -v '^--' "$sql" | while IFS='|' read -r who text rest; do
    said=$("${psql[@]}" -v VERBOSITY=verbose -c "SET ROLE $who" -c "$text" 2>&1 || true)
    if code=$(grep -oE '^ERROR:  [0-9A-Z]{5}' <<<"$said"); then
      outcome=${code#ERROR:  }
    elif code=$(grep -oE '^WARNING:  [0-9A-Z]{5}' <<<"$said"); then
      outcome="warn ${code#WARNING:  }"
    elif [ "${text#SELECT}" != "$text" ]; then
      outcome="rows $(grep -c . <<<"$said" || true)"
    else
      outcome=ok
    fi
    printf '%s|%s\t%s\n' "$who" "$text" "$outcome"
  done
} > "$dir/result"

pg15_deliver "$@"
