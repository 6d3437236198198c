#!/bin/bash
# Runs client/tests/data/routine_random.sql (written by routine_random.py)
# in PostgreSQL 15 and writes its outcomes into
# client/tests/data/routine_random_pg15.txt, which routine_faults_test.cc
# reads (no server at test time). The long form:
#   routine_random.py --count 2000 --name routine_random_long
#   ROUTINE_RANDOM_NAME=routine_random_long routine_random_pg15.sh
# and HARBOUND_ROUTINE_RANDOM_LONG=1 when the tests run. Needs initdb,
# pg_ctl and psql of PostgreSQL 15; run as root it runs itself as postgres.
name=${ROUTINE_RANDOM_NAME:-routine_random}
. "$(readlink -f "$(dirname "$0")")/statements_pg15.sh"
