#!/bin/bash
# Runs ddl/tests/data/unique_nulls.sql in PostgreSQL 15 and writes its
# outcomes into ddl/tests/data/unique_nulls_pg15.txt, which
# unique_nulls_pg_test.cc reads (no server at test time). Re-run it
# whenever the statements change. Needs initdb, pg_ctl and psql of
# PostgreSQL 15; run as root it runs itself as postgres.
name=unique_nulls
. "$(readlink -f "$(dirname "$0")/../../../scripts")/statements_pg15.sh"
