#!/bin/bash
# Runs ddl/tests/data/check_shapes.sql in PostgreSQL 15 and writes its
# outcomes into ddl/tests/data/check_shapes_pg15.txt, which
# named_objects_pg_test.cc reads (no server at test time). Re-run it
# whenever the statements change. Needs initdb, pg_ctl and psql of
# PostgreSQL 15; run as root it runs itself as postgres.
name=check_shapes
. "$(readlink -f "$(dirname "$0")/../../../scripts")/statements_pg15.sh"
