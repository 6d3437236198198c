-- SET PATH against PostgreSQL 15's search_path, run in order by
-- ddl/tests/started/comment_path_test.cc on our server and by
-- ddl/tests/scripts/schema_path_pg15.sh on PostgreSQL 15, one statement
-- a line, each compared: whether it succeeds (or the class of its
-- SQLSTATE) and the rows of a query. PostgreSQL runs each statement in a
-- session of its own, so its spelling after " ||| " sets the search_path
-- that our session's last SET PATH left before the statement itself.
CREATE SCHEMA SP_A
CREATE SCHEMA SP_B
CREATE TABLE SP_A.SP_T (A INTEGER)
CREATE TABLE SP_B.SP_T (A INTEGER)
CREATE TABLE SP_B.SP_ONLY_B (B INTEGER)
INSERT INTO SP_A.SP_T VALUES (1)
INSERT INTO SP_B.SP_T VALUES (2)
INSERT INTO SP_B.SP_ONLY_B VALUES (3)
SET PATH SP_A ||| SET search_path TO sp_a
SELECT A FROM SP_T ||| SET search_path TO sp_a; SELECT A FROM SP_T
SELECT B FROM SP_ONLY_B ||| SET search_path TO sp_a; SELECT B FROM SP_ONLY_B
INSERT INTO SP_T VALUES (4) ||| SET search_path TO sp_a; INSERT INTO SP_T VALUES (4)
SELECT A FROM SP_T ORDER BY A ||| SET search_path TO sp_a; SELECT A FROM SP_T ORDER BY A
SET PATH SP_B, SP_A ||| SET search_path TO sp_b, sp_a
SELECT A FROM SP_T ORDER BY A ||| SET search_path TO sp_b, sp_a; SELECT A FROM SP_T ORDER BY A
SELECT B FROM SP_ONLY_B ||| SET search_path TO sp_b, sp_a; SELECT B FROM SP_ONLY_B
INSERT INTO SP_T VALUES (5) ||| SET search_path TO sp_b, sp_a; INSERT INTO SP_T VALUES (5)
UPDATE SP_T SET A = A + 10 ||| SET search_path TO sp_b, sp_a; UPDATE SP_T SET A = A + 10
SELECT A FROM SP_T ORDER BY A ||| SET search_path TO sp_b, sp_a; SELECT A FROM SP_T ORDER BY A
SET PATH SP_A, SP_B ||| SET search_path TO sp_a, sp_b
SELECT A FROM SP_T ORDER BY A ||| SET search_path TO sp_a, sp_b; SELECT A FROM SP_T ORDER BY A
SELECT T.A, O.B FROM SP_T T, SP_ONLY_B O ORDER BY T.A ||| SET search_path TO sp_a, sp_b; SELECT T.A, O.B FROM SP_T T, SP_ONLY_B O ORDER BY T.A
DELETE FROM SP_T WHERE A = 4 ||| SET search_path TO sp_a, sp_b; DELETE FROM SP_T WHERE A = 4
SELECT A FROM SP_T ORDER BY A ||| SET search_path TO sp_a, sp_b; SELECT A FROM SP_T ORDER BY A
SELECT A FROM SP_A.SP_T ORDER BY A
SELECT A FROM SP_B.SP_T ORDER BY A
SET PATH SYSADM ||| SET search_path TO sysadm
SELECT A FROM SP_T ||| SET search_path TO sysadm; SELECT A FROM SP_T
SELECT A FROM SP_A.SP_T ORDER BY A ||| SET search_path TO sysadm; SELECT A FROM SP_A.SP_T ORDER BY A
