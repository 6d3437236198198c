# Sourced by the scripts that record PostgreSQL 15's outcomes of a file of
# statements: $name set, $name.sql in the tests/data/ beside the calling
# script's tests/scripts/ is run and its outcomes written into
# ${name}_pg15.txt there.
#
# For each statement: "S" and our spelling of it, "R" and "ok" or the
# SQLSTATE it failed with, then a query's rows as "Q" lines with the values
# separated by "|" (NULL for a null, trailing blanks cut). Each statement
# runs once, in a session of its own, committed.
set -euo pipefail
here=$(readlink -f "$(dirname "$0")/../data")
out=$here/${name}_pg15.txt
sql=$here/$name.sql
. "$(readlink -f "$(dirname "${BASH_SOURCE[0]}")")/pg15_cluster.sh"
script=$(readlink -f "$0")
root=$(readlink -f "$(dirname "${BASH_SOURCE[0]}")/..")

psql=(psql -h "$dir" -U pg -d postgres -X -q -At -F '|' -P null=NULL -v VERBOSITY=sqlstate)
"${psql[@]}" -v ON_ERROR_STOP=1 -c "CREATE SCHEMA sysadm" >/dev/null
{
  echo "# PostgreSQL 15 outcomes of $name.sql, written by"
  echo "# ${script#"$root"/} (do not edit)."
  grep -v '^--' "$sql" | while IFS= read -r line; do
    [ -z "$line" ] && continue
    ours=${line%% ||| *}
    theirs=${line#* ||| }
    printf 'S\t%s\n' "$ours"
    if rows=$("${psql[@]}" -c "$theirs" 2>"$dir/err"); then
      printf 'R\tok\n'
      if [ -n "$rows" ]; then printf '%s\n' "$rows" | sed -e 's/ *|/|/g' -e 's/ *$//' -e 's/^/Q\t/'; fi
    else
      printf 'R\t%s\n' "$(sed -n 's/^ERROR: *\([0-9A-Z]\{5\}\).*/\1/p' "$dir/err" | head -1)"
    fi
  done
} > "$dir/result"

pg15_deliver "$@"
