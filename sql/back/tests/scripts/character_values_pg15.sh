#!/bin/bash
# Runs sql/back/tests/data/character_values.sql in PostgreSQL 15 and
# writes its outcomes into sql/back/tests/data/character_values_pg15.txt,
# which character_values_test.cc reads (no server at test time). Re-run it whenever the
# statements change. Needs initdb, pg_ctl and psql of PostgreSQL 15; run as
# root it runs itself as postgres.
name=character_values
. "$(readlink -f "$(dirname "$0")/../../../../scripts")/statements_pg15.sh"
