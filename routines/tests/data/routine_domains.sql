-- Values a routine gives to a type a domain names keep the domain's checks,
-- run in order by routines/tests/started/routine_domains_test.cc on our
-- server and by routines/tests/scripts/routine_domains_pg15.sh on PostgreSQL
-- 15 (the bodies in PL/pgSQL, a block a DO, an OUT parameter INOUT), one
-- statement a line: whether it succeeds (or the class of its SQLSTATE) and a
-- query's rows.
CREATE DOMAIN SYSADM.RDM_SMALL AS INTEGER CONSTRAINT RDM_SMALL_RANGE CHECK (VALUE BETWEEN 1 AND 9) ||| CREATE DOMAIN sysadm.rdm_small AS integer CONSTRAINT rdm_small_range CHECK (VALUE BETWEEN 1 AND 9)
CREATE DOMAIN SYSADM.RDM_CODE AS VARCHAR(5) CONSTRAINT RDM_CODE_A CHECK (VALUE LIKE 'A%') ||| CREATE DOMAIN sysadm.rdm_code AS varchar(5) CONSTRAINT rdm_code_a CHECK (VALUE LIKE 'A%')
CREATE DOMAIN SYSADM.RDM_PRICE AS DECIMAL(7,2) CONSTRAINT RDM_PRICE_SIGN CHECK (VALUE >= 0) ||| CREATE DOMAIN sysadm.rdm_price AS decimal(7,2) CONSTRAINT rdm_price_sign CHECK (VALUE >= 0)
CREATE TABLE SYSADM.RDM_LOG (N INTEGER, V INTEGER, S VARCHAR(10)) ||| CREATE TABLE sysadm.rdm_log (n integer, v integer, s varchar(10))
CREATE TABLE SYSADM.RDM_ONE (K INTEGER) ||| CREATE TABLE sysadm.rdm_one (k integer)
INSERT INTO SYSADM.RDM_ONE VALUES (1) ||| INSERT INTO sysadm.rdm_one VALUES (1)
CREATE TABLE SYSADM.RDM_N (K INTEGER, X INTEGER) ||| CREATE TABLE sysadm.rdm_n (k integer, x integer)
INSERT INTO SYSADM.RDM_N VALUES (1, 3) ||| INSERT INTO sysadm.rdm_n VALUES (1, 3)
INSERT INTO SYSADM.RDM_N VALUES (2, 30) ||| INSERT INTO sysadm.rdm_n VALUES (2, 30)
-- A CAST to the domain in SET, in a procedure and in a block.
CREATE PROCEDURE SYSADM.RDM_PSET (IN X INTEGER, OUT Y INTEGER) BEGIN DECLARE V INTEGER; SET V = CAST(X AS SYSADM.RDM_SMALL); SET Y = V; END ||| CREATE PROCEDURE sysadm.rdm_pset (IN x integer, INOUT y integer) LANGUAGE plpgsql AS $$ DECLARE v integer; BEGIN v := CAST(x AS sysadm.rdm_small); y := v; END $$
BEGIN DECLARE y INTEGER; CALL SYSADM.RDM_PSET(5, y); INSERT INTO SYSADM.RDM_LOG VALUES (1, y, 'cast'); END ||| DO $$ DECLARE y integer; BEGIN CALL sysadm.rdm_pset(5, y); INSERT INTO sysadm.rdm_log VALUES (1, y, 'cast'); END $$
BEGIN DECLARE y INTEGER; CALL SYSADM.RDM_PSET(30, y); INSERT INTO SYSADM.RDM_LOG VALUES (1, y, 'cast'); END ||| DO $$ DECLARE y integer; BEGIN CALL sysadm.rdm_pset(30, y); INSERT INTO sysadm.rdm_log VALUES (1, y, 'cast'); END $$
BEGIN DECLARE v INTEGER; SET v = CAST(30 AS SYSADM.RDM_SMALL); END ||| DO $$ DECLARE v integer; BEGIN v := CAST(30 AS sysadm.rdm_small); END $$
BEGIN DECLARE v INTEGER; SET v = CAST(NULL AS SYSADM.RDM_SMALL); INSERT INTO SYSADM.RDM_LOG VALUES (1, v, 'null'); END ||| DO $$ DECLARE v integer; BEGIN v := CAST(NULL AS sysadm.rdm_small); INSERT INTO sysadm.rdm_log VALUES (1, v, 'null'); END $$
-- RETURN of a function whose result the domain types.
CREATE FUNCTION SYSADM.RDM_F (a INTEGER) RETURNS SYSADM.RDM_SMALL BEGIN RETURN a; END ||| CREATE FUNCTION sysadm.rdm_f (a integer) RETURNS sysadm.rdm_small LANGUAGE plpgsql AS $$ BEGIN RETURN a; END $$
SELECT SYSADM.RDM_F(4) FROM SYSADM.RDM_ONE ||| SELECT sysadm.rdm_f(4) FROM sysadm.rdm_one
SELECT SYSADM.RDM_F(30) FROM SYSADM.RDM_ONE ||| SELECT sysadm.rdm_f(30) FROM sysadm.rdm_one
SELECT SYSADM.RDM_F(0) FROM SYSADM.RDM_ONE ||| SELECT sysadm.rdm_f(0) FROM sysadm.rdm_one
-- An IF and a WHILE whose condition casts to the domain.
BEGIN DECLARE x INTEGER DEFAULT 3; IF CAST(x AS SYSADM.RDM_SMALL) > 0 THEN INSERT INTO SYSADM.RDM_LOG VALUES (2, x, 'if'); END IF; END ||| DO $$ DECLARE x integer := 3; BEGIN IF CAST(x AS sysadm.rdm_small) > 0 THEN INSERT INTO sysadm.rdm_log VALUES (2, x, 'if'); END IF; END $$
BEGIN DECLARE x INTEGER DEFAULT 30; IF CAST(x AS SYSADM.RDM_SMALL) > 0 THEN INSERT INTO SYSADM.RDM_LOG VALUES (2, x, 'if'); END IF; END ||| DO $$ DECLARE x integer := 30; BEGIN IF CAST(x AS sysadm.rdm_small) > 0 THEN INSERT INTO sysadm.rdm_log VALUES (2, x, 'if'); END IF; END $$
BEGIN DECLARE x INTEGER DEFAULT 7; WHILE CAST(x AS SYSADM.RDM_SMALL) > 0 DO SET x = x + 1; END WHILE; END ||| DO $$ DECLARE x integer := 7; BEGIN WHILE CAST(x AS sysadm.rdm_small) > 0 LOOP x := x + 1; END LOOP; END $$
-- A variable the domain types: DEFAULT, SET, FETCH INTO, SELECT INTO.
BEGIN DECLARE v SYSADM.RDM_SMALL DEFAULT 30; END ||| DO $$ DECLARE v sysadm.rdm_small := 30; BEGIN END $$
BEGIN DECLARE v SYSADM.RDM_SMALL DEFAULT 3; INSERT INTO SYSADM.RDM_LOG VALUES (3, v, 'default'); END ||| DO $$ DECLARE v sysadm.rdm_small := 3; BEGIN INSERT INTO sysadm.rdm_log VALUES (3, v, 'default'); END $$
BEGIN DECLARE v SYSADM.RDM_SMALL; SET v = 9; INSERT INTO SYSADM.RDM_LOG VALUES (4, v, 'set'); SET v = NULL; INSERT INTO SYSADM.RDM_LOG VALUES (4, v, 'set'); END ||| DO $$ DECLARE v sysadm.rdm_small; BEGIN v := 9; INSERT INTO sysadm.rdm_log VALUES (4, v, 'set'); v := NULL; INSERT INTO sysadm.rdm_log VALUES (4, v, 'set'); END $$
BEGIN DECLARE v SYSADM.RDM_SMALL; SET v = 9; SET v = v + 1; END ||| DO $$ DECLARE v sysadm.rdm_small; BEGIN v := 9; v := v + 1; END $$
BEGIN DECLARE v SYSADM.RDM_SMALL DEFAULT 4; BEGIN DECLARE EXIT HANDLER FOR SQLEXCEPTION INSERT INTO SYSADM.RDM_LOG VALUES (5, v, 'kept'); SET v = 10; END; INSERT INTO SYSADM.RDM_LOG VALUES (5, v, 'after'); END ||| DO $$ DECLARE v sysadm.rdm_small := 4; BEGIN BEGIN v := 10; EXCEPTION WHEN others THEN INSERT INTO sysadm.rdm_log VALUES (5, v, 'kept'); END; INSERT INTO sysadm.rdm_log VALUES (5, v, 'after'); END $$
BEGIN DECLARE v SYSADM.RDM_SMALL; DECLARE c CURSOR FOR SELECT X FROM SYSADM.RDM_N ORDER BY X; OPEN c; FETCH c INTO v; INSERT INTO SYSADM.RDM_LOG VALUES (6, v, 'fetch'); CLOSE c; END ||| DO $$ DECLARE v sysadm.rdm_small; c CURSOR FOR SELECT x FROM sysadm.rdm_n ORDER BY x; BEGIN OPEN c; FETCH c INTO v; INSERT INTO sysadm.rdm_log VALUES (6, v, 'fetch'); CLOSE c; END $$
BEGIN DECLARE v SYSADM.RDM_SMALL; DECLARE c CURSOR FOR SELECT X FROM SYSADM.RDM_N ORDER BY X; OPEN c; FETCH c INTO v; FETCH c INTO v; CLOSE c; END ||| DO $$ DECLARE v sysadm.rdm_small; c CURSOR FOR SELECT x FROM sysadm.rdm_n ORDER BY x; BEGIN OPEN c; FETCH c INTO v; FETCH c INTO v; CLOSE c; END $$
BEGIN DECLARE v SYSADM.RDM_SMALL; SELECT X INTO v FROM SYSADM.RDM_N WHERE K = 1; INSERT INTO SYSADM.RDM_LOG VALUES (7, v, 'into'); END ||| DO $$ DECLARE v sysadm.rdm_small; BEGIN SELECT x INTO v FROM sysadm.rdm_n WHERE k = 1; INSERT INTO sysadm.rdm_log VALUES (7, v, 'into'); END $$
BEGIN DECLARE v SYSADM.RDM_SMALL; SELECT X INTO v FROM SYSADM.RDM_N WHERE K = 2; END ||| DO $$ DECLARE v sysadm.rdm_small; BEGIN SELECT x INTO v FROM sysadm.rdm_n WHERE k = 2; END $$
BEGIN DECLARE c SYSADM.RDM_CODE; SET c = 'AB'; INSERT INTO SYSADM.RDM_LOG VALUES (8, CHARACTER_LENGTH(c), c); END ||| DO $$ DECLARE c sysadm.rdm_code; BEGIN c := 'AB'; INSERT INTO sysadm.rdm_log VALUES (8, char_length(c), c); END $$
BEGIN DECLARE c SYSADM.RDM_CODE; SET c = 'BA'; END ||| DO $$ DECLARE c sysadm.rdm_code; BEGIN c := 'BA'; END $$
BEGIN DECLARE p SYSADM.RDM_PRICE; SET p = 2.5; INSERT INTO SYSADM.RDM_LOG VALUES (9, p * 100, 'price'); END ||| DO $$ DECLARE p sysadm.rdm_price; BEGIN p := 2.5; INSERT INTO sysadm.rdm_log VALUES (9, p * 100, 'price'); END $$
BEGIN DECLARE p SYSADM.RDM_PRICE; SET p = -0.01; END ||| DO $$ DECLARE p sysadm.rdm_price; BEGIN p := -0.01; END $$
-- Parameters the domain types: an IN value at the call, an OUT value as it is given.
CREATE PROCEDURE SYSADM.RDM_PIN (IN a SYSADM.RDM_SMALL) MODIFIES SQL DATA BEGIN INSERT INTO SYSADM.RDM_LOG VALUES (10, a, 'in'); END ||| CREATE PROCEDURE sysadm.rdm_pin (IN a sysadm.rdm_small) LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.rdm_log VALUES (10, a, 'in'); END $$
BEGIN CALL SYSADM.RDM_PIN(8); END ||| DO $$ BEGIN CALL sysadm.rdm_pin(8); END $$
BEGIN CALL SYSADM.RDM_PIN(30); END ||| DO $$ BEGIN CALL sysadm.rdm_pin(30); END $$
BEGIN DECLARE x INTEGER DEFAULT 11; CALL SYSADM.RDM_PIN(x); END ||| DO $$ DECLARE x integer := 11; BEGIN CALL sysadm.rdm_pin(x); END $$
CREATE FUNCTION SYSADM.RDM_FIN (a SYSADM.RDM_SMALL) RETURNS INTEGER BEGIN RETURN a * 10; END ||| CREATE FUNCTION sysadm.rdm_fin (a sysadm.rdm_small) RETURNS integer LANGUAGE plpgsql AS $$ BEGIN RETURN a * 10; END $$
SELECT SYSADM.RDM_FIN(3) FROM SYSADM.RDM_ONE ||| SELECT sysadm.rdm_fin(3) FROM sysadm.rdm_one
SELECT SYSADM.RDM_FIN(30) FROM SYSADM.RDM_ONE ||| SELECT sysadm.rdm_fin(30) FROM sysadm.rdm_one
CREATE PROCEDURE SYSADM.RDM_POUT (IN a INTEGER, OUT b SYSADM.RDM_SMALL) BEGIN SET b = a; END ||| CREATE PROCEDURE sysadm.rdm_pout (IN a integer, INOUT b sysadm.rdm_small) LANGUAGE plpgsql AS $$ BEGIN b := a; END $$
BEGIN DECLARE y INTEGER; CALL SYSADM.RDM_POUT(6, y); INSERT INTO SYSADM.RDM_LOG VALUES (11, y, 'out'); END ||| DO $$ DECLARE y sysadm.rdm_small; BEGIN CALL sysadm.rdm_pout(6, y); INSERT INTO sysadm.rdm_log VALUES (11, y, 'out'); END $$
BEGIN DECLARE y INTEGER; CALL SYSADM.RDM_POUT(60, y); END ||| DO $$ DECLARE y sysadm.rdm_small; BEGIN CALL sysadm.rdm_pout(60, y); END $$
SELECT N, V, S FROM SYSADM.RDM_LOG ORDER BY N, V, S ||| SELECT n, v, s FROM sysadm.rdm_log ORDER BY n, v NULLS LAST, s
