-- National values in procedures' own code, run in order by
-- routines/tests/started/routine_national_test.cc on our server (definitions
-- prepared with kind 3) and by routines/tests/scripts/routine_national_pg15.sh
-- on PostgreSQL 15 (the bodies in PL/pgSQL), one statement a line, each
-- compared: whether it succeeds (or the class of its SQLSTATE) and the rows
-- of a query. No fixed value is concatenated: PostgreSQL cuts a fixed
-- value's trailing blanks before it concatenates (routine_national_test.cc
-- tests that against SELECT). A varying value's trailing blanks count in a
-- compare, as PostgreSQL counts them (RNX_P5); no fixed value compared
-- differs from the other value by trailing blanks alone.
CREATE TABLE SYSADM.RNX_T (K INTEGER, N INTEGER, B INTEGER, W NCHAR VARYING(20)) ||| CREATE TABLE sysadm.rnx_t (k integer, n integer, b integer, w national character varying(20))
-- Comparisons of two national varying values in IF, a CASE and WHILE, NULLs among them.
CREATE PROCEDURE SYSADM.RNX_P1 (IN k INT, IN a NCHAR VARYING(5), IN b NCHAR VARYING(5)) MODIFIES SQL DATA BEGIN DECLARE n INT DEFAULT 0; IF a = b THEN INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 1, 1); ELSE INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 1, 0); END IF; IF a < b THEN INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 2, 1); ELSE INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 2, 0); END IF; SET n = CASE WHEN a >= b THEN 1 ELSE 0 END; INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 3, n); SET n = 0; WHILE a <> b AND n < 3 DO SET n = n + 1; END WHILE; INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 4, n); END ||| CREATE PROCEDURE sysadm.rnx_p1 (k int, a national character varying(5), b national character varying(5)) LANGUAGE plpgsql AS $$ DECLARE n int := 0; BEGIN IF a = b THEN INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 1, 1); ELSE INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 1, 0); END IF; IF a < b THEN INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 2, 1); ELSE INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 2, 0); END IF; n := CASE WHEN a >= b THEN 1 ELSE 0 END; INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 3, n); n := 0; WHILE a <> b AND n < 3 LOOP n := n + 1; END LOOP; INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 4, n); END $$
CALL SYSADM.RNX_P1(1, N'ab', N'ab') ||| CALL sysadm.rnx_p1(1, N'ab', N'ab')
CALL SYSADM.RNX_P1(2, N'ab', N'abc') ||| CALL sysadm.rnx_p1(2, N'ab', N'abc')
CALL SYSADM.RNX_P1(3, N'b', N'abc') ||| CALL sysadm.rnx_p1(3, N'b', N'abc')
CALL SYSADM.RNX_P1(4, NULL, N'ab') ||| CALL sysadm.rnx_p1(4, NULL, N'ab')
CALL SYSADM.RNX_P1(5, N'', N'a') ||| CALL sysadm.rnx_p1(5, N'', N'a')
CALL SYSADM.RNX_P1(6, N'a b', N'a') ||| CALL sysadm.rnx_p1(6, N'a b', N'a')
SELECT K, N, B FROM SYSADM.RNX_T ORDER BY K, N ||| SELECT k, n, b FROM sysadm.rnx_t ORDER BY k, n
DELETE FROM SYSADM.RNX_T ||| DELETE FROM sysadm.rnx_t
-- A fixed national value against a literal and a VARCHAR against a national value.
CREATE PROCEDURE SYSADM.RNX_P2 (IN k INT, IN a NCHAR(4), IN c VARCHAR(4)) MODIFIES SQL DATA BEGIN IF a = N'ab' THEN INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 1, 1); ELSE INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 1, 0); END IF; IF a > N'aa' THEN INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 2, 1); ELSE INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 2, 0); END IF; IF c = a THEN INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 3, 1); ELSE INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 3, 0); END IF; END ||| CREATE PROCEDURE sysadm.rnx_p2 (k int, a national character(4), c varchar(4)) LANGUAGE plpgsql AS $$ BEGIN IF a = N'ab' THEN INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 1, 1); ELSE INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 1, 0); END IF; IF a > N'aa' THEN INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 2, 1); ELSE INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 2, 0); END IF; IF c = a THEN INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 3, 1); ELSE INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 3, 0); END IF; END $$
CALL SYSADM.RNX_P2(1, N'ab', 'ab') ||| CALL sysadm.rnx_p2(1, N'ab', 'ab')
CALL SYSADM.RNX_P2(2, N'a', 'b') ||| CALL sysadm.rnx_p2(2, N'a', 'b')
CALL SYSADM.RNX_P2(3, NULL, 'ab') ||| CALL sysadm.rnx_p2(3, NULL, 'ab')
SELECT K, N, B FROM SYSADM.RNX_T ORDER BY K, N ||| SELECT k, n, b FROM sysadm.rnx_t ORDER BY k, n
DELETE FROM SYSADM.RNX_T ||| DELETE FROM sysadm.rnx_t
-- Concatenations of national varying values and a VARCHAR; a target too short refuses the call.
CREATE PROCEDURE SYSADM.RNX_P3 (IN k INT, IN a NCHAR VARYING(5), IN b NCHAR VARYING(5), IN c VARCHAR(5)) MODIFIES SQL DATA BEGIN DECLARE w NCHAR VARYING(12); DECLARE s NCHAR VARYING(4); SET w = a || b; INSERT INTO SYSADM.RNX_T (K, N, W) VALUES (k, 1, w); SET w = a || c || b; INSERT INTO SYSADM.RNX_T (K, N, W) VALUES (k, 2, w); SET w = N'<' || a || N'>'; INSERT INTO SYSADM.RNX_T (K, N, W) VALUES (k, 3, w); SET s = a || b; INSERT INTO SYSADM.RNX_T (K, N, W) VALUES (k, 4, s); END ||| CREATE PROCEDURE sysadm.rnx_p3 (k int, a national character varying(5), b national character varying(5), c varchar(5)) LANGUAGE plpgsql AS $$ DECLARE w national character varying(12); s national character varying(4); BEGIN w := a || b; INSERT INTO sysadm.rnx_t (k, n, w) VALUES (k, 1, w); w := a || c || b; INSERT INTO sysadm.rnx_t (k, n, w) VALUES (k, 2, w); w := N'<' || a || N'>'; INSERT INTO sysadm.rnx_t (k, n, w) VALUES (k, 3, w); s := a || b; INSERT INTO sysadm.rnx_t (k, n, w) VALUES (k, 4, s); END $$
CALL SYSADM.RNX_P3(1, N'ab', N'cd', 'xy') ||| CALL sysadm.rnx_p3(1, N'ab', N'cd', 'xy')
CALL SYSADM.RNX_P3(2, N'ab', NULL, 'xy') ||| CALL sysadm.rnx_p3(2, N'ab', NULL, 'xy')
CALL SYSADM.RNX_P3(3, N'', N'', '') ||| CALL sysadm.rnx_p3(3, N'', N'', '')
CALL SYSADM.RNX_P3(4, N'abc', N'de', 'x') ||| CALL sysadm.rnx_p3(4, N'abc', N'de', 'x')
SELECT K, N, W FROM SYSADM.RNX_T ORDER BY K, N ||| SELECT k, n, w FROM sysadm.rnx_t ORDER BY k, n
DELETE FROM SYSADM.RNX_T ||| DELETE FROM sysadm.rnx_t
-- Numbers and dates cast to national types.
CREATE PROCEDURE SYSADM.RNX_P4 (IN k INT, IN i INT, IN d DECIMAL(6,2)) MODIFIES SQL DATA BEGIN DECLARE w NCHAR VARYING(12); SET w = CAST(i AS NCHAR VARYING(12)); INSERT INTO SYSADM.RNX_T (K, N, W) VALUES (k, 1, w); SET w = CAST(d AS NCHAR VARYING(12)); INSERT INTO SYSADM.RNX_T (K, N, W) VALUES (k, 2, w); SET w = CAST(DATE '2024-01-02' AS NCHAR VARYING(12)); INSERT INTO SYSADM.RNX_T (K, N, W) VALUES (k, 3, w); END ||| CREATE PROCEDURE sysadm.rnx_p4 (k int, i int, d decimal(6,2)) LANGUAGE plpgsql AS $$ DECLARE w national character varying(12); BEGIN w := CAST(i AS national character varying(12)); INSERT INTO sysadm.rnx_t (k, n, w) VALUES (k, 1, w); w := CAST(d AS national character varying(12)); INSERT INTO sysadm.rnx_t (k, n, w) VALUES (k, 2, w); w := CAST(DATE '2024-01-02' AS national character varying(12)); INSERT INTO sysadm.rnx_t (k, n, w) VALUES (k, 3, w); END $$
CALL SYSADM.RNX_P4(1, 12, -1.50) ||| CALL sysadm.rnx_p4(1, 12, -1.50)
CALL SYSADM.RNX_P4(2, -7, 0.25) ||| CALL sysadm.rnx_p4(2, -7, 0.25)
CALL SYSADM.RNX_P4(3, NULL, NULL) ||| CALL sysadm.rnx_p4(3, NULL, NULL)
SELECT K, N, W FROM SYSADM.RNX_T ORDER BY K, N ||| SELECT k, n, w FROM sysadm.rnx_t ORDER BY k, n
DELETE FROM SYSADM.RNX_T ||| DELETE FROM sysadm.rnx_t
-- Trailing blanks: a varying value's own (counted), a literal's own (PostgreSQL's N'...' is a
-- fixed value, cut of its blanks: its side writes plain literals). PostgreSQL compares a fixed
-- value with a varying one as two fixed values; a query here reads the fixed one without its
-- padding and counts the varying one's blanks, and so does the routine (the SELECT model of
-- routine_national_test.cc).
CREATE PROCEDURE SYSADM.RNX_P5 (IN k INT, IN a NCHAR VARYING(5), IN b NCHAR VARYING(5)) MODIFIES SQL DATA BEGIN IF a = b THEN INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 1, 1); ELSE INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 1, 0); END IF; IF a < b THEN INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 2, 1); ELSE INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 2, 0); END IF; IF a > b THEN INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 3, 1); ELSE INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 3, 0); END IF; IF a = N'ab ' THEN INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 6, 1); ELSE INSERT INTO SYSADM.RNX_T (K, N, B) VALUES (k, 6, 0); END IF; END ||| CREATE PROCEDURE sysadm.rnx_p5 (k int, a national character varying(5), b national character varying(5)) LANGUAGE plpgsql AS $$ BEGIN IF a = b THEN INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 1, 1); ELSE INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 1, 0); END IF; IF a < b THEN INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 2, 1); ELSE INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 2, 0); END IF; IF a > b THEN INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 3, 1); ELSE INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 3, 0); END IF; IF a = 'ab ' THEN INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 6, 1); ELSE INSERT INTO sysadm.rnx_t (k, n, b) VALUES (k, 6, 0); END IF; END $$
CALL SYSADM.RNX_P5(1, N'ab', N'ab ') ||| CALL sysadm.rnx_p5(1, 'ab', 'ab ')
CALL SYSADM.RNX_P5(2, N'ab ', N'ab') ||| CALL sysadm.rnx_p5(2, 'ab ', 'ab')
CALL SYSADM.RNX_P5(3, N'ab  ', N'ab ') ||| CALL sysadm.rnx_p5(3, 'ab  ', 'ab ')
CALL SYSADM.RNX_P5(4, N'a', N'a') ||| CALL sysadm.rnx_p5(4, 'a', 'a')
CALL SYSADM.RNX_P5(5, N'', N' ') ||| CALL sysadm.rnx_p5(5, '', ' ')
CALL SYSADM.RNX_P5(6, N'ab ', N'ab ') ||| CALL sysadm.rnx_p5(6, 'ab ', 'ab ')
CALL SYSADM.RNX_P5(7, NULL, N'ab ') ||| CALL sysadm.rnx_p5(7, NULL, 'ab ')
SELECT K, N, B FROM SYSADM.RNX_T ORDER BY K, N ||| SELECT k, n, b FROM sysadm.rnx_t ORDER BY k, n
DELETE FROM SYSADM.RNX_T ||| DELETE FROM sysadm.rnx_t
