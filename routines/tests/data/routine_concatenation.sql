-- Concatenations and character assignments in procedures, run in order by
-- routines/tests/started/call_test.cc on our server (definitions prepared with kind
-- 3) and by routines/tests/scripts/routine_concatenation_pg15.sh on
-- PostgreSQL 15 (the bodies in PL/pgSQL), one statement a line, each
-- compared: whether it succeeds (or the class of its SQLSTATE) and the rows
-- of a query. CHAR operands are left out: PostgreSQL cuts their blanks
-- before it concatenates, SQL keeps them (call_test.cc tests them).
CREATE TABLE SYSADM.RC_T (K INTEGER, N INTEGER, V VARCHAR(40), C CHAR(5)) ||| CREATE TABLE sysadm.rc_t (k integer, n integer, v varchar(40), c char(5))
CREATE TABLE SYSADM.RC_N (K INTEGER, N INTEGER, W NCHAR VARYING(10)) ||| CREATE TABLE sysadm.rc_n (k integer, n integer, w national character varying(10))
-- A literal NULL on either side, an empty literal, two literals, a chain with a null in the middle.
CREATE PROCEDURE SYSADM.RC_P1 (IN k INT, IN a VARCHAR(10), IN b VARCHAR(10)) MODIFIES SQL DATA BEGIN DECLARE v VARCHAR(20) DEFAULT 'q'; SET v = NULL || a; INSERT INTO SYSADM.RC_T (K, N, V) VALUES (k, 1, v); SET v = a || NULL; INSERT INTO SYSADM.RC_T (K, N, V) VALUES (k, 2, v); SET v = a || '' || b; INSERT INTO SYSADM.RC_T (K, N, V) VALUES (k, 3, v); SET v = '' || ''; INSERT INTO SYSADM.RC_T (K, N, V) VALUES (k, 4, v || '|'); SET v = 'ab' || 'cd'; INSERT INTO SYSADM.RC_T (K, N, V) VALUES (k, 5, v); SET v = b || a || b; INSERT INTO SYSADM.RC_T (K, N, V) VALUES (k, 6, v); SET v = NULL || a || b; INSERT INTO SYSADM.RC_T (K, N, V) VALUES (k, 7, v); END ||| CREATE PROCEDURE sysadm.rc_p1 (k int, a varchar(10), b varchar(10)) LANGUAGE plpgsql AS $$ DECLARE v varchar(20) := 'q'; BEGIN v := NULL || a; INSERT INTO sysadm.rc_t (k, n, v) VALUES (k, 1, v); v := a || NULL; INSERT INTO sysadm.rc_t (k, n, v) VALUES (k, 2, v); v := a || '' || b; INSERT INTO sysadm.rc_t (k, n, v) VALUES (k, 3, v); v := '' || ''; INSERT INTO sysadm.rc_t (k, n, v) VALUES (k, 4, v || '|'); v := 'ab' || 'cd'; INSERT INTO sysadm.rc_t (k, n, v) VALUES (k, 5, v); v := b || a || b; INSERT INTO sysadm.rc_t (k, n, v) VALUES (k, 6, v); v := NULL || a || b; INSERT INTO sysadm.rc_t (k, n, v) VALUES (k, 7, v); END $$
CALL SYSADM.RC_P1(1, 'ab', 'xyz') ||| CALL sysadm.rc_p1(1, 'ab', 'xyz')
CALL SYSADM.RC_P1(2, NULL, 'xyz') ||| CALL sysadm.rc_p1(2, NULL, 'xyz')
CALL SYSADM.RC_P1(3, '', '') ||| CALL sysadm.rc_p1(3, '', '')
CALL SYSADM.RC_P1(4, 'abcdefghij', 'klmnopqrst') ||| CALL sysadm.rc_p1(4, 'abcdefghij', 'klmnopqrst')
SELECT K, N, V FROM SYSADM.RC_T ORDER BY K, N ||| SELECT k, n, v FROM sysadm.rc_t ORDER BY k, n
DELETE FROM SYSADM.RC_T ||| DELETE FROM sysadm.rc_t
-- Targets: a CHAR takes the value padded, blanks past its length are cut, any other character lost refuses the call (nothing kept).
CREATE PROCEDURE SYSADM.RC_P2 (IN k INT, IN a VARCHAR(10)) MODIFIES SQL DATA BEGIN DECLARE c CHAR(4); DECLARE v VARCHAR(4); SET c = 'ab' || a; SET v = a || 'ab'; INSERT INTO SYSADM.RC_T (K, N, V, C) VALUES (k, 1, v, c); END ||| CREATE PROCEDURE sysadm.rc_p2 (k int, a varchar(10)) LANGUAGE plpgsql AS $$ DECLARE c char(4); v varchar(4); BEGIN c := 'ab' || a; v := a || 'ab'; INSERT INTO sysadm.rc_t (k, n, v, c) VALUES (k, 1, v, c); END $$
CALL SYSADM.RC_P2(1, 'c') ||| CALL sysadm.rc_p2(1, 'c')
CALL SYSADM.RC_P2(2, '') ||| CALL sysadm.rc_p2(2, '')
CALL SYSADM.RC_P2(3, 'xy') ||| CALL sysadm.rc_p2(3, 'xy')
CALL SYSADM.RC_P2(4, '    ') ||| CALL sysadm.rc_p2(4, '    ')
CALL SYSADM.RC_P2(5, 'xyz') ||| CALL sysadm.rc_p2(5, 'xyz')
CALL SYSADM.RC_P2(6, 'xy  z') ||| CALL sysadm.rc_p2(6, 'xy  z')
SELECT K, N, V, C FROM SYSADM.RC_T ORDER BY K, N ||| SELECT k, n, v, c FROM sysadm.rc_t ORDER BY k, n
-- National varying variables given to each other, to a fixed national one and to a VARCHAR, and taking a VARCHAR's value.
CREATE PROCEDURE SYSADM.RC_P3 (IN k INT, IN a VARCHAR(10)) MODIFIES SQL DATA BEGIN DECLARE u NCHAR VARYING(4); DECLARE w NCHAR VARYING(6); DECLARE s NCHAR VARYING(2); DECLARE f NCHAR(5); DECLARE v VARCHAR(3); SET u = a; SET w = u; INSERT INTO SYSADM.RC_N (K, N, W) VALUES (k, 1, w); SET f = u; INSERT INTO SYSADM.RC_N (K, N, W) VALUES (k, 2, f); SET w = f; INSERT INTO SYSADM.RC_N (K, N, W) VALUES (k, 3, w); SET s = w; INSERT INTO SYSADM.RC_N (K, N, W) VALUES (k, 4, s); SET v = u; INSERT INTO SYSADM.RC_T (K, N, V) VALUES (k, 5, v); END ||| CREATE PROCEDURE sysadm.rc_p3 (k int, a varchar(10)) LANGUAGE plpgsql AS $$ DECLARE u national character varying(4); w national character varying(6); s national character varying(2); f national character(5); v varchar(3); BEGIN u := a; w := u; INSERT INTO sysadm.rc_n (k, n, w) VALUES (k, 1, w); f := u; INSERT INTO sysadm.rc_n (k, n, w) VALUES (k, 2, f); w := f; INSERT INTO sysadm.rc_n (k, n, w) VALUES (k, 3, w); s := w; INSERT INTO sysadm.rc_n (k, n, w) VALUES (k, 4, s); v := u; INSERT INTO sysadm.rc_t (k, n, v) VALUES (k, 5, v); END $$
DELETE FROM SYSADM.RC_T ||| DELETE FROM sysadm.rc_t
CALL SYSADM.RC_P3(1, 'ab') ||| CALL sysadm.rc_p3(1, 'ab')
CALL SYSADM.RC_P3(2, NULL) ||| CALL sysadm.rc_p3(2, NULL)
CALL SYSADM.RC_P3(3, 'a ') ||| CALL sysadm.rc_p3(3, 'a ')
CALL SYSADM.RC_P3(4, 'abc') ||| CALL sysadm.rc_p3(4, 'abc')
CALL SYSADM.RC_P3(5, 'abcde') ||| CALL sysadm.rc_p3(5, 'abcde')
SELECT K, N, W FROM SYSADM.RC_N ORDER BY K, N ||| SELECT k, n, w FROM sysadm.rc_n ORDER BY k, n
SELECT K, N, V FROM SYSADM.RC_T ORDER BY K, N ||| SELECT k, n, v FROM sysadm.rc_t ORDER BY k, n
-- A NULL literal on either side of an arithmetic operator makes the value null.
DELETE FROM SYSADM.RC_T ||| DELETE FROM sysadm.rc_t
CREATE PROCEDURE SYSADM.RC_P4 (IN k INT, IN a INT) MODIFIES SQL DATA BEGIN DECLARE i INT DEFAULT 5; SET i = NULL + a; INSERT INTO SYSADM.RC_T (K, N, V) VALUES (k, i, 'add'); SET i = 5; SET i = a - NULL; INSERT INTO SYSADM.RC_T (K, N, V) VALUES (k, i, 'sub'); SET i = 5; SET i = NULL * a + 1; INSERT INTO SYSADM.RC_T (K, N, V) VALUES (k, i, 'mul'); SET i = 5; SET i = a / NULL; INSERT INTO SYSADM.RC_T (K, N, V) VALUES (k, i, 'div'); SET i = (a + 1) * 2 - NULL; INSERT INTO SYSADM.RC_T (K, N, V) VALUES (k, i, 'nested'); SET i = (a + 1) * 2; INSERT INTO SYSADM.RC_T (K, N, V) VALUES (k, i, 'plain'); END ||| CREATE PROCEDURE sysadm.rc_p4 (k int, a int) LANGUAGE plpgsql AS $$ DECLARE i int := 5; BEGIN i := NULL + a; INSERT INTO sysadm.rc_t (k, n, v) VALUES (k, i, 'add'); i := 5; i := a - NULL; INSERT INTO sysadm.rc_t (k, n, v) VALUES (k, i, 'sub'); i := 5; i := NULL * a + 1; INSERT INTO sysadm.rc_t (k, n, v) VALUES (k, i, 'mul'); i := 5; i := a / NULL; INSERT INTO sysadm.rc_t (k, n, v) VALUES (k, i, 'div'); i := (a + 1) * 2 - NULL; INSERT INTO sysadm.rc_t (k, n, v) VALUES (k, i, 'nested'); i := (a + 1) * 2; INSERT INTO sysadm.rc_t (k, n, v) VALUES (k, i, 'plain'); END $$
CALL SYSADM.RC_P4(1, 3) ||| CALL sysadm.rc_p4(1, 3)
CALL SYSADM.RC_P4(2, NULL) ||| CALL sysadm.rc_p4(2, NULL)
SELECT K, V, N FROM SYSADM.RC_T ORDER BY K, V ||| SELECT k, v, n FROM sysadm.rc_t ORDER BY k, v
