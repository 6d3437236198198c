#!/bin/bash
# Runs sql/back/tests/data/al_char_patterns.sql in PostgreSQL 15 and writes its
# outcomes into sql/back/tests/data/al_char_patterns_pg15.txt, which
# char_patterns_pg_test.cc reads (no server at test time). Re-run it
# whenever the statements change. Needs initdb, pg_ctl and psql of
# PostgreSQL 15; run as root it runs itself as postgres.
name=al_char_patterns
. "$(readlink -f "$(dirname "$0")/../../../../scripts")/statements_pg15.sh"
