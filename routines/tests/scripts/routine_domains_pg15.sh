#!/bin/bash
# Runs routines/tests/data/routine_domains.sql in PostgreSQL 15 and writes its
# outcomes into routines/tests/data/routine_domains_pg15.txt, which
# routine_domains_test.cc reads (no server at test time). Re-run it whenever
# the statements change. Needs initdb, pg_ctl and psql of PostgreSQL 15;
# run as root it runs itself as postgres.
name=routine_domains
. "$(readlink -f "$(dirname "$0")/../../../scripts")/statements_pg15.sh"
