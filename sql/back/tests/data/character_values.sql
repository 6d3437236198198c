-- Casts of numbers into character types and concatenations of every pair
-- of character classes, run in order by sql/back/tests/started/character_values_test.cc
-- on our server and by sql/back/tests/scripts/character_values_pg15.sh on
-- PostgreSQL 15, one statement a line, each compared: whether it succeeds
-- (or the class of its SQLSTATE) and the rows of a query. Fixed values
-- fill their columns: PostgreSQL cuts a fixed value's trailing blanks
-- before it concatenates, we keep them. A number too long for its
-- character type is refused here, where PostgreSQL's explicit cast cuts it.
CREATE TABLE SYSADM.EG_NUM (K INTEGER, I INTEGER, D DECIMAL(5,1), M DECIMAL(3,0)) ||| CREATE TABLE sysadm.eg_num (k integer, i integer, d decimal(5,1), m decimal(3,0))
INSERT INTO SYSADM.EG_NUM VALUES (1, 7, 1.5, -1) ||| INSERT INTO sysadm.eg_num VALUES (1, 7, 1.5, -1)
INSERT INTO SYSADM.EG_NUM VALUES (2, 12345, 0.5, 0) ||| INSERT INTO sysadm.eg_num VALUES (2, 12345, 0.5, 0)
-- Each number into a type exactly as long as its text.
SELECT CAST(1 AS CHAR(1)), CAST(12 AS CHAR(2)), CAST(-1 AS CHAR(2)), CAST(1.5 AS CHAR(3)), CAST(0 AS CHAR(1)) FROM SYSADM.EG_NUM WHERE K = 1 ||| SELECT CAST(1 AS CHAR(1)), CAST(12 AS CHAR(2)), CAST(-1 AS CHAR(2)), CAST(1.5 AS CHAR(3)), CAST(0 AS CHAR(1)) FROM sysadm.eg_num WHERE k = 1
SELECT CAST(1 AS VARCHAR(1)), CAST(12 AS VARCHAR(2)), CAST(-1 AS VARCHAR(2)), CAST(1.5 AS VARCHAR(3)), CAST(99999 AS VARCHAR(5)) FROM SYSADM.EG_NUM WHERE K = 1 ||| SELECT CAST(1 AS VARCHAR(1)), CAST(12 AS VARCHAR(2)), CAST(-1 AS VARCHAR(2)), CAST(1.5 AS VARCHAR(3)), CAST(99999 AS VARCHAR(5)) FROM sysadm.eg_num WHERE k = 1
SELECT K, CAST(I AS CHAR(5)), CAST(D AS CHAR(3)), CAST(M AS CHAR(2)), CAST(I AS VARCHAR(5)), CAST(D AS VARCHAR(3)), CAST(M AS VARCHAR(2)) FROM SYSADM.EG_NUM ORDER BY K ||| SELECT k, CAST(i AS CHAR(5)), CAST(d AS CHAR(3)), CAST(m AS CHAR(2)), CAST(i AS VARCHAR(5)), CAST(d AS VARCHAR(3)), CAST(m AS VARCHAR(2)) FROM sysadm.eg_num ORDER BY k
SELECT CAST(1 AS NCHAR(1)), CAST(-1 AS NCHAR(2)), CAST(1.5 AS NCHAR VARYING(3)), CAST(I AS NCHAR VARYING(5)) FROM SYSADM.EG_NUM WHERE K = 2 ||| SELECT CAST(1 AS NCHAR(1)), CAST(-1 AS NCHAR(2)), CAST(1.5 AS NATIONAL CHARACTER VARYING(3)), CAST(i AS NATIONAL CHARACTER VARYING(5)) FROM sysadm.eg_num WHERE k = 2
SELECT K FROM SYSADM.EG_NUM WHERE CAST(I AS CHAR(1)) = '7' ||| SELECT k FROM sysadm.eg_num WHERE CAST(i AS CHAR(1)) = '7'
-- One character short: refused here.
SELECT CAST(12 AS CHAR(1)) FROM SYSADM.EG_NUM WHERE K = 1 ||| SELECT CAST(12 AS CHAR(1)) FROM sysadm.eg_num WHERE k = 1
SELECT CAST(-1 AS VARCHAR(1)) FROM SYSADM.EG_NUM WHERE K = 1 ||| SELECT CAST(-1 AS VARCHAR(1)) FROM sysadm.eg_num WHERE k = 1
SELECT CAST(I AS CHAR(4)) FROM SYSADM.EG_NUM WHERE K = 2 ||| SELECT CAST(i AS CHAR(4)) FROM sysadm.eg_num WHERE k = 2
-- Concatenations of each pair of character classes.
CREATE TABLE SYSADM.EG_STR (K INTEGER, C CHAR(3), V VARCHAR(5), NC NCHAR(3), NV NCHAR VARYING(5)) ||| CREATE TABLE sysadm.eg_str (k integer, c char(3), v varchar(5), nc national character(3), nv national character varying(5))
INSERT INTO SYSADM.EG_STR VALUES (1, 'abc', 'de', N'fgh', N'ij') ||| INSERT INTO sysadm.eg_str VALUES (1, 'abc', 'de', N'fgh', N'ij')
SELECT C || C, C || V, C || NC, C || NV, C || 'xy', C || N'xy' FROM SYSADM.EG_STR ||| SELECT c || c, c || v, c || nc, c || nv, c || 'xy', c || N'xy' FROM sysadm.eg_str
SELECT V || C, V || V, V || NC, V || NV, V || 'xy', V || N'xy' FROM SYSADM.EG_STR ||| SELECT v || c, v || v, v || nc, v || nv, v || 'xy', v || N'xy' FROM sysadm.eg_str
SELECT NC || C, NC || V, NC || NC, NC || NV, NC || 'xy', NC || N'xy' FROM SYSADM.EG_STR ||| SELECT nc || c, nc || v, nc || nc, nc || nv, nc || 'xy', nc || N'xy' FROM sysadm.eg_str
SELECT NV || C, NV || V, NV || NC, NV || NV, NV || 'xy', NV || N'xy' FROM SYSADM.EG_STR ||| SELECT nv || c, nv || v, nv || nc, nv || nv, nv || 'xy', nv || N'xy' FROM sysadm.eg_str
SELECT 'xy' || C, 'xy' || V, 'xy' || NC, 'xy' || NV, 'xy' || 'zw', 'xy' || N'zw' FROM SYSADM.EG_STR ||| SELECT 'xy' || c, 'xy' || v, 'xy' || nc, 'xy' || nv, 'xy' || 'zw', 'xy' || N'zw' FROM sysadm.eg_str
SELECT N'xy' || C, N'xy' || V, N'xy' || NC, N'xy' || NV, N'xy' || 'zw', N'xy' || N'zw' FROM SYSADM.EG_STR ||| SELECT N'xy' || c, N'xy' || v, N'xy' || nc, N'xy' || nv, N'xy' || 'zw', N'xy' || N'zw' FROM sysadm.eg_str
SELECT NV || V || NC || C, C || NV || V, (V || NV) || (NC || C) FROM SYSADM.EG_STR ||| SELECT nv || v || nc || c, c || nv || v, (v || nv) || (nc || c) FROM sysadm.eg_str
-- Stored into a national column and found by it.
INSERT INTO SYSADM.EG_STR (K, NV) SELECT 2, NV || V FROM SYSADM.EG_STR WHERE K = 1 ||| INSERT INTO sysadm.eg_str (k, nv) SELECT 2, nv || v FROM sysadm.eg_str WHERE k = 1
SELECT K, NV FROM SYSADM.EG_STR WHERE NV = N'ij' || 'de' ||| SELECT k, nv FROM sysadm.eg_str WHERE nv = N'ij' || 'de'
SELECT K, CHAR_LENGTH(NV || V), CHAR_LENGTH(V || NV) FROM SYSADM.EG_STR ORDER BY K ||| SELECT k, CHAR_LENGTH(nv || v), CHAR_LENGTH(v || nv) FROM sysadm.eg_str ORDER BY k
-- National characters past Latin-1, given by their code points: one character each.
CREATE TABLE SYSADM.EG_NAT (K INTEGER, N1 NCHAR(1), NV NCHAR VARYING(3)) ||| CREATE TABLE sysadm.eg_nat (k integer, n1 national character(1), nv national character varying(3))
INSERT INTO SYSADM.EG_NAT VALUES (1, U&'\20AC', U&'\00C4\0141\20AC') ||| INSERT INTO sysadm.eg_nat VALUES (1, U&'\20AC', U&'\00C4\0141\20AC')
INSERT INTO SYSADM.EG_NAT VALUES (2, U&'\20AC\20AC', NULL) ||| INSERT INTO sysadm.eg_nat VALUES (2, U&'\20AC\20AC', NULL)
INSERT INTO SYSADM.EG_NAT VALUES (3, NULL, U&'\00C4\0141\20ACx') ||| INSERT INTO sysadm.eg_nat VALUES (3, NULL, U&'\00C4\0141\20ACx')
SELECT K, CHAR_LENGTH(N1), CHAR_LENGTH(NV), CHAR_LENGTH(U&'\00C4\0141\20AC'), CHAR_LENGTH(NV || 'ab'), POSITION(U&'\20AC' IN NV) FROM SYSADM.EG_NAT ||| SELECT k, CHAR_LENGTH(n1), CHAR_LENGTH(nv), CHAR_LENGTH(U&'\00C4\0141\20AC'), CHAR_LENGTH(nv || 'ab'), POSITION(U&'\20AC' IN nv) FROM sysadm.eg_nat
SELECT K FROM SYSADM.EG_NAT WHERE N1 = U&'\20AC' AND NV = U&'\00C4' || U&'\0141\20AC' ||| SELECT k FROM sysadm.eg_nat WHERE n1 = U&'\20AC' AND nv = U&'\00C4' || U&'\0141\20AC'
