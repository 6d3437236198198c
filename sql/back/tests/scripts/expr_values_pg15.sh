#!/bin/bash
# Runs the expression value cases of sql/back/tests/expr_values_pg15_test.cc
# in PostgreSQL 15 and writes PostgreSQL's outcomes into
# sql/back/tests/data/expr_values_pg15.txt, which the test reads (no server
# at test time). Re-run it whenever the cases below change. Needs initdb,
# pg_ctl and psql of PostgreSQL 15; run as root it runs itself as postgres.
#
# A case is a tag and an expression over literals and typed NULLs. Lines of
# the table: tag <tab> expression <tab> outcome, the outcome being the value
# as PostgreSQL's text (numbers, strings, DATE, TIME, TIMESTAMP in ISO
# form), "null", or "error" and the SQLSTATE. Tags: n an exact number, f a
# float, s a string, d a date, t a time, ts a timestamp, ym a year-month
# interval (its months), dt a day-time interval (its seconds), b a
# predicate p, evaluated as CASE WHEN p THEN 1 WHEN NOT (p) THEN 0 END.
set -euo pipefail
out=$(readlink -f "$(dirname "$0")/../data")/expr_values_pg15.txt
. "$(readlink -f "$(dirname "$0")/../../../../scripts")/pg15_cluster.sh"

cases=$(cat <<'CASES'
n	1 + 2
n	12.34 + 1.5
n	12.34 - 100
n	1.25 * 3.5
n	0.001 * 0.001
n	10.00 / 4
n	7 / 2
n	-7 / 2
n	7.0 / 2
n	1 / 3.0
n	2 / 3.00
n	123456789012 * 1000
n	99999.99 + 0.01
n	-(3.5)
n	- - 4
n	CAST(12.345 AS NUMERIC(5,2))
n	CAST(-12.345 AS NUMERIC(5,2))
n	CAST(2.5 AS INTEGER)
n	CAST(-2.5 AS INTEGER)
n	CAST(2.4 AS INTEGER)
n	CAST('42' AS INTEGER)
n	CAST(' 12.5 ' AS NUMERIC(6,2))
n	CAST(7 AS NUMERIC(6,2))
n	CAST(70000 AS SMALLINT)
n	CAST(3000000000 AS INTEGER)
n	MOD(17, 5)
n	MOD(-17, 5)
n	ABS(-4.25)
n	SIGN(-3)
n	FLOOR(-2.5)
n	CEILING(2.1)
n	ROUND(2.567, 2)
n	ROUND(-2.5, 0)
n	1 / 0
n	1.5 / 0.0
n	MOD(5, 0)
n	CAST(NULL AS INTEGER) + 1
n	CAST(NULL AS NUMERIC(5,2)) * 2
n	5 - CAST(NULL AS INTEGER)
n	COALESCE(CAST(NULL AS INTEGER), 7)
n	COALESCE(CAST(NULL AS INTEGER), CAST(NULL AS INTEGER), 9)
n	COALESCE(1.5, 2)
n	NULLIF(3, 3)
n	NULLIF(3, 4)
n	CASE WHEN 1 < 2 THEN 10 WHEN 2 < 3 THEN 20 ELSE 30 END
n	CASE WHEN 1 > 2 THEN 10 WHEN 2 < 3 THEN 20 ELSE 30 END
n	CASE WHEN 1 > 2 THEN 10 WHEN 2 > 3 THEN 20 ELSE 30 END
n	CASE WHEN 1 > 2 THEN 10 END
n	CASE 3 WHEN 1 THEN 10 WHEN 3 THEN 30 ELSE 0 END
n	CASE WHEN 1 < 2 THEN 1.5 ELSE 2 END
n	CASE WHEN CAST(NULL AS INTEGER) = 1 THEN 1 ELSE 2 END
n	CHAR_LENGTH('hello')
n	CHAR_LENGTH('')
n	OCTET_LENGTH('abc')
n	POSITION('lo' IN 'hello')
n	POSITION('z' IN 'hello')
n	EXTRACT(YEAR FROM DATE '2024-02-29')
n	EXTRACT(MONTH FROM DATE '2024-02-29')
n	EXTRACT(DAY FROM TIMESTAMP '2024-02-29 13:14:15')
n	EXTRACT(HOUR FROM TIMESTAMP '2024-02-29 13:14:15')
n	EXTRACT(MINUTE FROM TIME '13:14:15')
n	EXTRACT(SECOND FROM TIMESTAMP '2024-01-02 03:04:05.5')
n	EXTRACT(DAY FROM INTERVAL '3 04:05:06' DAY TO SECOND)
n	EXTRACT(MONTH FROM INTERVAL '1-2' YEAR TO MONTH)
n	EXTRACT(YEAR FROM CAST(NULL AS DATE))
f	CAST(1.5 AS DOUBLE PRECISION) * 2
f	CAST(1 AS DOUBLE PRECISION) / 4
s	'ab' || 'cd'
s	'a' || 'b' || 'c'
s	'ab' || CAST(NULL AS VARCHAR(5))
s	CAST('x' AS VARCHAR(3)) || 'yz'
s	UPPER('Hello')
s	LOWER('HeLLo')
s	SUBSTRING('hello' FROM 2 FOR 3)
s	SUBSTRING('hello' FROM 3)
s	SUBSTRING('hello' FROM 0 FOR 3)
s	SUBSTRING('hello' FROM 4 FOR 10)
s	SUBSTRING(CAST(NULL AS VARCHAR(5)) FROM 1 FOR 2)
s	TRIM('  ab  ')
s	TRIM(LEADING 'x' FROM 'xxabxx')
s	TRIM(TRAILING 'x' FROM 'xxabxx')
s	TRIM(BOTH 'x' FROM 'xxabxx')
s	REPLACE('banana', 'an', 'AN')
s	CAST(123 AS VARCHAR(10))
s	CAST(12.50 AS VARCHAR(10))
s	CAST(-7 AS CHAR(5))
s	CAST('abcdef' AS CHAR(3))
s	CAST('abc' AS VARCHAR(2))
s	CAST(DATE '2024-03-05' AS VARCHAR(20))
s	CAST(TIMESTAMP '2024-03-05 06:07:08' AS VARCHAR(30))
s	CAST(TIME '06:07:08' AS CHAR(8))
s	COALESCE(CAST(NULL AS VARCHAR(3)), 'dflt')
s	NULLIF('a', 'b')
s	CASE 2 WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'many' END
s	CASE WHEN 1 > 2 THEN 'x' ELSE 'yy' END
d	DATE '2024-02-29'
d	CAST(DATE '2024-01-31' + INTERVAL '1' MONTH AS DATE)
d	CAST(DATE '2024-03-01' - INTERVAL '1' DAY AS DATE)
d	CAST(DATE '2023-12-31' + INTERVAL '1' YEAR AS DATE)
d	CAST(TIMESTAMP '2024-03-05 06:07:08' AS DATE)
d	CAST('2024-12-25' AS DATE)
d	CAST(NULL AS DATE)
ts	TIMESTAMP '2024-01-31 10:00:00' + INTERVAL '1' MONTH
ts	TIMESTAMP '2024-01-01 00:00:00' - INTERVAL '1' SECOND
ts	TIMESTAMP '2024-01-01 23:30:00' + INTERVAL '45' MINUTE
ts	TIMESTAMP '2024-02-28 12:00:00' + INTERVAL '1 12:00:00' DAY TO SECOND
ts	TIMESTAMP '2024-02-28 12:00:00.25' + INTERVAL '0.5' SECOND
ts	CAST(DATE '2024-03-05' AS TIMESTAMP)
ts	CAST('2024-03-05 01:02:03' AS TIMESTAMP)
t	TIME '10:00:00' + INTERVAL '3' HOUR
t	TIME '23:00:00' + INTERVAL '2' HOUR
t	TIME '10:00:00' - INTERVAL '30' MINUTE
t	CAST(TIMESTAMP '2024-03-05 06:07:08' AS TIME)
t	CAST('12:34:56' AS TIME)
ym	INTERVAL '1-2' YEAR TO MONTH + INTERVAL '3' MONTH
ym	INTERVAL '2' YEAR * 3
ym	INTERVAL '1-2' YEAR TO MONTH - INTERVAL '2' YEAR
dt	INTERVAL '1' DAY + INTERVAL '2' HOUR
dt	INTERVAL '3 04:05:06.5' DAY TO SECOND(1)
dt	INTERVAL '1:30' HOUR TO MINUTE * 2
dt	INTERVAL '10' MINUTE - INTERVAL '90' SECOND
b	1 < 2
b	2 < 1
b	1 = CAST(NULL AS INTEGER)
b	CAST(NULL AS INTEGER) IS NULL
b	3 IS NOT NULL
b	CAST(NULL AS VARCHAR(2)) IS NOT NULL
b	'abc' < 'abd'
b	'abc' = 'abc  '
b	1.50 = 1.5
b	1 < 2 AND 2 < 3
b	1 > 2 OR 2 < 3
b	1 > 2 AND CAST(NULL AS INTEGER) = 1
b	1 < 2 AND CAST(NULL AS INTEGER) = 1
b	1 < 2 OR CAST(NULL AS INTEGER) = 1
b	1 > 2 OR CAST(NULL AS INTEGER) = 1
b	(1 < 2 OR 2 > 3) AND (3 < 4 OR 5 < 6)
b	NOT (1 < 2 AND 3 > 4)
b	2 BETWEEN 1 AND 3
b	5 BETWEEN 1 AND 3
b	2 IN (1, 2, 3)
b	5 IN (1, 2)
b	5 NOT IN (1, 2)
b	5 IN (1, CAST(NULL AS INTEGER))
b	'hello' LIKE 'he%'
b	'hello' LIKE 'h_llo'
b	'hello' NOT LIKE '%z%'
b	DATE '2024-01-01' < DATE '2024-01-02'
b	TIMESTAMP '2024-01-01 10:00:00' > TIMESTAMP '2024-01-01 09:59:59.9'
b	INTERVAL '1' DAY > INTERVAL '23' HOUR
s	'a' || NULL
s	NULL || 'a'
n	1 + NULL
n	NULL * 2
n	NULL + NULL
n	-NULL
n	ABS(NULL)
s	UPPER(NULL)
s	SUBSTRING(NULL FROM 1 FOR 2)
n	COALESCE(NULL, 7)
b	1 = NULL
b	NULL = 1
b	1 < NULL
b	1 <> NULL
b	1 IN (NULL, 2)
b	1 IN (NULL, 1)
b	1 NOT IN (NULL, 2)
b	1 BETWEEN NULL AND 2
b	3 BETWEEN NULL AND 2
b	NULL IS NULL
b	NULL IS NOT NULL
b	'a' LIKE NULL
s	REPEAT('ab', 3)
s	REPEAT('ab', 0)
s	REPEAT('ab', -1)
n	CHAR_LENGTH(REPEAT('x', 15000) || 'y')
CASES
)

psql -h "$dir" -U pg -d postgres -X -q -v ON_ERROR_STOP=1 >/dev/null <<'SQL'
CREATE FUNCTION val(tag text, e text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  r text;
  q text;
BEGIN
  q := CASE tag
    WHEN 'ym' THEN 'SELECT (extract(year from (' || e || ')) * 12 + extract(month from (' || e ||
                   ')))::text'
    WHEN 'dt' THEN 'SELECT extract(epoch from (' || e || '))::text'
    WHEN 'b' THEN 'SELECT (CASE WHEN ' || e || ' THEN 1 WHEN NOT (' || e || ') THEN 0 END)::text'
    ELSE 'SELECT (' || e || ')::text' END;
  EXECUTE q INTO r;
  RETURN coalesce(r, 'null');
EXCEPTION WHEN others THEN
  RETURN 'error ' || SQLSTATE;
END $$;
SQL

{
  echo "# PostgreSQL 15 outcomes of the expression value cases, written by"
  echo "# sql/back/tests/scripts/expr_values_pg15.sh (do not edit)."
  while IFS=$'\t' read -r tag text; do
    quoted=${text//\'/\'\'}
    answer=$(psql -h "$dir" -U pg -d postgres -X -q -At -v ON_ERROR_STOP=1 \
      -c "SELECT val('$tag', '$quoted');" | tail -1)
    printf '%s\t%s\t%s\n' "$tag" "$text" "$answer"
  done <<< "$cases"
} > "$dir/result"

if [ "${1:-}" = --stdout ]; then
  cat "$dir/result"
else
  cp "$dir/result" "$out"
fi
