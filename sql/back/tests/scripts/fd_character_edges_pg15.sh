#!/bin/bash
# Runs sql/back/tests/data/fd_character_edges.sql in PostgreSQL 15 and
# writes its outcomes into sql/back/tests/data/fd_character_edges_pg15.txt,
# which fd_character_edges_test.cc reads (no server at test time). Re-run it whenever the
# statements change. Needs initdb, pg_ctl and psql of PostgreSQL 15; run as
# root it runs itself as postgres.
name=fd_character_edges
. "$(readlink -f "$(dirname "$0")/../../../../scripts")/statements_pg15.sh"
