-- Routines and triggers at the edges of their values, cursors and events,
-- run in order by routines/tests/started/routine_faults_test.cc on our server and by
-- routines/tests/scripts/routine_faults_pg15.sh on PostgreSQL 15 (the bodies
-- in PL/pgSQL, a block a DO, a trigger's action a function), one statement
-- a line: whether it succeeds (or the class of its SQLSTATE) and a query's
-- rows.
CREATE TABLE SYSADM.RFX_LOG (N INTEGER, V INTEGER, S VARCHAR(20)) ||| CREATE TABLE sysadm.rfx_log (n integer, v integer, s varchar(20))
-- An exact target past its precision (its values logged times 100) is refused (22003) wherever it is given a value: SET, RETURN, OUT, FETCH INTO, SELECT INTO.
BEGIN DECLARE d DECIMAL(5,2); DECLARE e INTEGER DEFAULT 123456; SET d = e; SET e = d; INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (1, e, 'set'); END ||| DO $$ DECLARE d decimal(5,2); e integer := 123456; BEGIN d := e; e := d; INSERT INTO sysadm.rfx_log (n, v, s) VALUES (1, e, 'set'); END $$
BEGIN DECLARE d DECIMAL(5,2); DECLARE e INTEGER DEFAULT 999; SET d = e; INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (2, d * 100, 'set'); SET d = -999.99; INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (2, d * 100, 'set'); END ||| DO $$ DECLARE d decimal(5,2); e integer := 999; BEGIN d := e; INSERT INTO sysadm.rfx_log (n, v, s) VALUES (2, d * 100, 'set'); d := -999.99; INSERT INTO sysadm.rfx_log (n, v, s) VALUES (2, d * 100, 'set'); END $$
BEGIN DECLARE d DECIMAL(5,2); SET d = -1000; END ||| DO $$ DECLARE d decimal(5,2); BEGIN d := -1000; END $$
BEGIN DECLARE d NUMERIC(3,0); DECLARE f DECIMAL(9,4) DEFAULT 1000.5; SET d = f; END ||| DO $$ DECLARE d numeric(3,0); f decimal(9,4) := 1000.5; BEGIN d := f; END $$
BEGIN DECLARE d DECIMAL(4,4); DECLARE b BIGINT DEFAULT 1; SET d = b; END ||| DO $$ DECLARE d decimal(4,4); b bigint := 1; BEGIN d := b; END $$
BEGIN DECLARE d DECIMAL(4,4); DECLARE b DECIMAL(3,2) DEFAULT 0.25; SET d = b; INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (3, d * 100, 'set'); END ||| DO $$ DECLARE d decimal(4,4); b decimal(3,2) := 0.25; BEGIN d := b; INSERT INTO sysadm.rfx_log (n, v, s) VALUES (3, d * 100, 'set'); END $$
CREATE FUNCTION SYSADM.RFX_R (a INTEGER) RETURNS DECIMAL(5,2) BEGIN RETURN a; END ||| CREATE FUNCTION sysadm.rfx_r (a integer) RETURNS decimal LANGUAGE plpgsql AS $$ DECLARE r decimal(5,2); BEGIN r := a; RETURN r; END $$
SELECT CAST(SYSADM.RFX_R(999) * 100 AS INTEGER) FROM SYSADM.RFX_LOG WHERE N = 3 ||| SELECT CAST(sysadm.rfx_r(999) * 100 AS integer) FROM sysadm.rfx_log WHERE n = 3
SELECT CAST(SYSADM.RFX_R(99999) * 100 AS INTEGER) FROM SYSADM.RFX_LOG WHERE N = 3 ||| SELECT CAST(sysadm.rfx_r(99999) * 100 AS integer) FROM sysadm.rfx_log WHERE n = 3
CREATE FUNCTION SYSADM.RFX_R9 (a DECIMAL(12,2)) RETURNS DECIMAL(9,2) BEGIN RETURN a; END ||| CREATE FUNCTION sysadm.rfx_r9 (a decimal(12,2)) RETURNS decimal LANGUAGE plpgsql AS $$ DECLARE r decimal(9,2); BEGIN r := a; RETURN r; END $$
SELECT CAST(SYSADM.RFX_R9(1234567.89) * 100 AS INTEGER) FROM SYSADM.RFX_LOG WHERE N = 3 ||| SELECT CAST(sysadm.rfx_r9(1234567.89) * 100 AS integer) FROM sysadm.rfx_log WHERE n = 3
SELECT CAST(SYSADM.RFX_R9(12345678.9) * 100 AS INTEGER) FROM SYSADM.RFX_LOG WHERE N = 3 ||| SELECT CAST(sysadm.rfx_r9(12345678.9) * 100 AS integer) FROM sysadm.rfx_log WHERE n = 3
CREATE PROCEDURE SYSADM.RFX_P (IN a INTEGER, OUT d DECIMAL(5,2)) BEGIN SET d = a; END ||| CREATE PROCEDURE sysadm.rfx_p (IN a integer, INOUT d decimal) LANGUAGE plpgsql AS $$ DECLARE r decimal(5,2); BEGIN r := a; d := r; END $$
BEGIN DECLARE d DECIMAL(5,2); CALL SYSADM.RFX_P(123, d); INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (4, d * 100, 'out'); END ||| DO $$ DECLARE d decimal(5,2); BEGIN CALL sysadm.rfx_p(123, d); INSERT INTO sysadm.rfx_log (n, v, s) VALUES (4, d * 100, 'out'); END $$
BEGIN DECLARE d DECIMAL(5,2); CALL SYSADM.RFX_P(123456, d); END ||| DO $$ DECLARE d decimal(5,2); BEGIN CALL sysadm.rfx_p(123456, d); END $$
CREATE TABLE SYSADM.RFX_N (K INTEGER, X INTEGER) ||| CREATE TABLE sysadm.rfx_n (k integer, x integer)
INSERT INTO SYSADM.RFX_N (K, X) VALUES (1, 123) ||| INSERT INTO sysadm.rfx_n (k, x) VALUES (1, 123)
INSERT INTO SYSADM.RFX_N (K, X) VALUES (2, 123456) ||| INSERT INTO sysadm.rfx_n (k, x) VALUES (2, 123456)
BEGIN DECLARE d DECIMAL(5,2); SELECT X INTO d FROM SYSADM.RFX_N WHERE K = 1; INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (5, d * 100, 'select'); END ||| DO $$ DECLARE d decimal(5,2); BEGIN SELECT x INTO d FROM sysadm.rfx_n WHERE k = 1; INSERT INTO sysadm.rfx_log (n, v, s) VALUES (5, d * 100, 'select'); END $$
BEGIN DECLARE d DECIMAL(5,2); SELECT X INTO d FROM SYSADM.RFX_N WHERE K = 2; END ||| DO $$ DECLARE d decimal(5,2); BEGIN SELECT x INTO d FROM sysadm.rfx_n WHERE k = 2; END $$
BEGIN DECLARE d DECIMAL(5,2); DECLARE c CURSOR FOR SELECT X FROM SYSADM.RFX_N ORDER BY X; OPEN c; FETCH c INTO d; INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (6, d * 100, 'fetch'); FETCH c INTO d; CLOSE c; END ||| DO $$ DECLARE d decimal(5,2); c CURSOR FOR SELECT x FROM sysadm.rfx_n ORDER BY x; BEGIN OPEN c; FETCH c INTO d; INSERT INTO sysadm.rfx_log (n, v, s) VALUES (6, d * 100, 'fetch'); FETCH c INTO d; CLOSE c; END $$
SELECT N, V, S FROM SYSADM.RFX_LOG ORDER BY N, V ||| SELECT n, v, s FROM sysadm.rfx_log ORDER BY n, v
-- A cursor's inputs are the values its OPEN found.
CREATE TABLE SYSADM.RFX_CT (K INTEGER NOT NULL, PRIMARY KEY (K)) ||| CREATE TABLE sysadm.rfx_ct (k integer NOT NULL, PRIMARY KEY (k))
INSERT INTO SYSADM.RFX_CT (K) VALUES (1) ||| INSERT INTO sysadm.rfx_ct (k) VALUES (1)
INSERT INTO SYSADM.RFX_CT (K) VALUES (2) ||| INSERT INTO sysadm.rfx_ct (k) VALUES (2)
INSERT INTO SYSADM.RFX_CT (K) VALUES (3) ||| INSERT INTO sysadm.rfx_ct (k) VALUES (3)
INSERT INTO SYSADM.RFX_CT (K) VALUES (4) ||| INSERT INTO sysadm.rfx_ct (k) VALUES (4)
BEGIN DECLARE lim INT DEFAULT 2; DECLARE x INT; DECLARE done INT DEFAULT 0; DECLARE c CURSOR FOR SELECT K FROM SYSADM.RFX_CT WHERE K > lim ORDER BY K; DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; OPEN c; SET lim = 0; l: LOOP FETCH c INTO x; IF done = 1 THEN LEAVE l; END IF; SET lim = lim + 10; INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (10, x, 'cursor'); END LOOP l; CLOSE c; SET lim = 3; OPEN c; SET lim = 1; SET done = 0; l2: LOOP FETCH c INTO x; IF done = 1 THEN LEAVE l2; END IF; INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (11, x, 'again'); END LOOP l2; CLOSE c; END ||| DO $$ DECLARE lim int := 2; x int; c CURSOR FOR SELECT k FROM sysadm.rfx_ct WHERE k > lim ORDER BY k; BEGIN OPEN c; lim := 0; LOOP FETCH c INTO x; EXIT WHEN NOT FOUND; lim := lim + 10; INSERT INTO sysadm.rfx_log (n, v, s) VALUES (10, x, 'cursor'); END LOOP; CLOSE c; lim := 3; OPEN c; lim := 1; LOOP FETCH c INTO x; EXIT WHEN NOT FOUND; INSERT INTO sysadm.rfx_log (n, v, s) VALUES (11, x, 'again'); END LOOP; CLOSE c; END $$
BEGIN DECLARE lim VARCHAR(5) DEFAULT 'b'; DECLARE x INT; DECLARE c SCROLL CURSOR FOR SELECT K FROM SYSADM.RFX_CT WHERE K >= CHARACTER_LENGTH(lim) ORDER BY K; OPEN c; SET lim = 'bbb'; FETCH FIRST FROM c INTO x; INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (12, x, 'scroll'); FETCH LAST FROM c INTO x; INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (12, x, 'scroll'); CLOSE c; END ||| DO $$ DECLARE lim varchar(5) := 'b'; x int; c SCROLL CURSOR FOR SELECT k FROM sysadm.rfx_ct WHERE k >= char_length(lim) ORDER BY k; BEGIN OPEN c; lim := 'bbb'; FETCH FIRST FROM c INTO x; INSERT INTO sysadm.rfx_log (n, v, s) VALUES (12, x, 'scroll'); FETCH LAST FROM c INTO x; INSERT INTO sysadm.rfx_log (n, v, s) VALUES (12, x, 'scroll'); CLOSE c; END $$
SELECT N, V, S FROM SYSADM.RFX_LOG WHERE N >= 10 ORDER BY N, V ||| SELECT n, v, s FROM sysadm.rfx_log WHERE n >= 10 ORDER BY n, v
CREATE TABLE SYSADM.RFX_ONE (K INTEGER) ||| CREATE TABLE sysadm.rfx_one (k integer)
INSERT INTO SYSADM.RFX_ONE (K) VALUES (1) ||| INSERT INTO sysadm.rfx_one (k) VALUES (1)
-- A stored function named like a built-in: the built-in keeps its own argument count.
CREATE FUNCTION SYSADM.MOD (a INT, b INT, c INT) RETURNS INT BEGIN RETURN a + b + c; END ||| CREATE FUNCTION sysadm.mod (a int, b int, c int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN a + b + c; END $$
SELECT MOD(8, 5), SYSADM.MOD(1, 2, 3) FROM SYSADM.RFX_ONE ||| SELECT mod(8, 5), sysadm.mod(1, 2, 3) FROM sysadm.rfx_one
SELECT MOD(8, 5, 1) FROM SYSADM.RFX_ONE ||| SELECT sysadm.mod(8, 5, 1) FROM sysadm.rfx_one
BEGIN DECLARE x INT; SET x = MOD(8, 5); INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (30, x, 'mod'); SELECT MOD(9, 5) INTO x FROM SYSADM.RFX_ONE; INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (30, x, 'mod'); END ||| DO $$ DECLARE x int; BEGIN x := mod(8, 5); INSERT INTO sysadm.rfx_log (n, v, s) VALUES (30, x, 'mod'); SELECT mod(9, 5) INTO x FROM sysadm.rfx_one; INSERT INTO sysadm.rfx_log (n, v, s) VALUES (30, x, 'mod'); END $$
SELECT V, S FROM SYSADM.RFX_LOG WHERE N = 30 ORDER BY V ||| SELECT v, s FROM sysadm.rfx_log WHERE n = 30 ORDER BY v
CREATE FUNCTION SYSADM.UPPER (a VARCHAR(10)) RETURNS VARCHAR(10) BEGIN RETURN 'stored'; END ||| CREATE FUNCTION sysadm.upper (a varchar(10)) RETURNS varchar LANGUAGE plpgsql AS $$ BEGIN RETURN 'stored'; END $$
SELECT UPPER('a'), SYSADM.UPPER('a') FROM SYSADM.RFX_ONE ||| SELECT upper('a'), sysadm.upper('a') FROM sysadm.rfx_one
-- A positioned change whose cursor reads one row by its key's equality.
CREATE TABLE SYSADM.RFX_PK (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K)) ||| CREATE TABLE sysadm.rfx_pk (k integer NOT NULL, a integer, PRIMARY KEY (k))
INSERT INTO SYSADM.RFX_PK (K, A) VALUES (1, 10) ||| INSERT INTO sysadm.rfx_pk (k, a) VALUES (1, 10)
INSERT INTO SYSADM.RFX_PK (K, A) VALUES (2, 20) ||| INSERT INTO sysadm.rfx_pk (k, a) VALUES (2, 20)
INSERT INTO SYSADM.RFX_PK (K, A) VALUES (3, 30) ||| INSERT INTO sysadm.rfx_pk (k, a) VALUES (3, 30)
BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT A FROM SYSADM.RFX_PK WHERE K = 2 FOR UPDATE OF A; OPEN c; FETCH c INTO x; UPDATE SYSADM.RFX_PK SET A = x + 1 WHERE CURRENT OF c; CLOSE c; END ||| DO $$ DECLARE x int; c CURSOR FOR SELECT a FROM sysadm.rfx_pk WHERE k = 2 FOR UPDATE; BEGIN OPEN c; FETCH c INTO x; UPDATE sysadm.rfx_pk SET a = x + 1 WHERE CURRENT OF c; CLOSE c; END $$
BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT A FROM SYSADM.RFX_PK WHERE K = 3 FOR UPDATE; OPEN c; FETCH c INTO x; DELETE FROM SYSADM.RFX_PK WHERE CURRENT OF c; CLOSE c; END ||| DO $$ DECLARE x int; c CURSOR FOR SELECT a FROM sysadm.rfx_pk WHERE k = 3 FOR UPDATE; BEGIN OPEN c; FETCH c INTO x; DELETE FROM sysadm.rfx_pk WHERE CURRENT OF c; CLOSE c; END $$
BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT A FROM SYSADM.RFX_PK WHERE K = 2 FOR UPDATE OF A; DECLARE CONTINUE HANDLER FOR NOT FOUND SET x = -1; OPEN c; FETCH c INTO x; FETCH c INTO x; UPDATE SYSADM.RFX_PK SET A = 0 WHERE CURRENT OF c; CLOSE c; END ||| DO $$ DECLARE x int; c CURSOR FOR SELECT a FROM sysadm.rfx_pk WHERE k = 2 FOR UPDATE; BEGIN OPEN c; FETCH c INTO x; FETCH c INTO x; UPDATE sysadm.rfx_pk SET a = 0 WHERE CURRENT OF c; CLOSE c; END $$
CREATE PROCEDURE SYSADM.RFX_PP (IN key INT) MODIFIES SQL DATA BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT A FROM SYSADM.RFX_PK WHERE K = key FOR UPDATE OF A; OPEN c; FETCH c INTO x; UPDATE SYSADM.RFX_PK SET A = x * 2 WHERE CURRENT OF c; CLOSE c; END ||| CREATE PROCEDURE sysadm.rfx_pp (IN key int) LANGUAGE plpgsql AS $$ DECLARE x int; c CURSOR FOR SELECT a FROM sysadm.rfx_pk WHERE k = key FOR UPDATE; BEGIN OPEN c; FETCH c INTO x; UPDATE sysadm.rfx_pk SET a = x * 2 WHERE CURRENT OF c; CLOSE c; END $$
CALL SYSADM.RFX_PP(1) ||| CALL sysadm.rfx_pp(1)
SELECT K, A FROM SYSADM.RFX_PK ORDER BY K ||| SELECT k, a FROM sysadm.rfx_pk ORDER BY k
DROP FUNCTION SYSADM.MOD RESTRICT ||| DROP FUNCTION sysadm.mod(int, int, int)
DROP FUNCTION SYSADM.UPPER RESTRICT ||| DROP FUNCTION sysadm.upper(varchar)
-- A trigger's UPDATE OF list: it fires only when the UPDATE's SET list names one of its columns (searched, positioned, through a view), BEFORE and AFTER.
CREATE TABLE SYSADM.RFX_UT (K INTEGER, A INTEGER, B INTEGER) ||| CREATE TABLE sysadm.rfx_ut (k integer, a integer, b integer)
INSERT INTO SYSADM.RFX_UT (K, A, B) VALUES (1, 10, 100) ||| INSERT INTO sysadm.rfx_ut (k, a, b) VALUES (1, 10, 100)
INSERT INTO SYSADM.RFX_UT (K, A, B) VALUES (2, 20, 200) ||| INSERT INTO sysadm.rfx_ut (k, a, b) VALUES (2, 20, 200)
INSERT INTO SYSADM.RFX_UT (K, A, B) VALUES (3, 30, 300) ||| INSERT INTO sysadm.rfx_ut (k, a, b) VALUES (3, 30, 300)
CREATE TABLE SYSADM.RFX_UL (T VARCHAR(20)) ||| CREATE TABLE sysadm.rfx_ul (t varchar(20))
CREATE TRIGGER SYSADM.RFX_UTA AFTER UPDATE OF A ON SYSADM.RFX_UT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.RFX_UL (T) VALUES ('after a'); END ||| CREATE FUNCTION sysadm.rfx_uta() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.rfx_ul (t) VALUES ('after a'); RETURN NULL; END $$; CREATE TRIGGER rfx_uta AFTER update of a ON sysadm.rfx_ut FOR EACH STATEMENT EXECUTE FUNCTION sysadm.rfx_uta()
CREATE TRIGGER SYSADM.RFX_UTB AFTER UPDATE OF B, A ON SYSADM.RFX_UT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.RFX_UL (T) VALUES ('after b a'); END ||| CREATE FUNCTION sysadm.rfx_utb() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.rfx_ul (t) VALUES ('after b a'); RETURN NULL; END $$; CREATE TRIGGER rfx_utb AFTER update of b, a ON sysadm.rfx_ut FOR EACH STATEMENT EXECUTE FUNCTION sysadm.rfx_utb()
CREATE TRIGGER SYSADM.RFX_UTS AFTER UPDATE ON SYSADM.RFX_UT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.RFX_UL (T) VALUES ('after any'); END ||| CREATE FUNCTION sysadm.rfx_uts() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.rfx_ul (t) VALUES ('after any'); RETURN NULL; END $$; CREATE TRIGGER rfx_uts AFTER update ON sysadm.rfx_ut FOR EACH STATEMENT EXECUTE FUNCTION sysadm.rfx_uts()
CREATE TRIGGER SYSADM.RFX_UTK BEFORE UPDATE OF K ON SYSADM.RFX_UT FOR EACH STATEMENT BEGIN ATOMIC DECLARE x INT; SET x = 0; SET x = 1 / x; END ||| CREATE FUNCTION sysadm.rfx_utk() RETURNS trigger LANGUAGE plpgsql AS $$ DECLARE x int := 0; BEGIN x := 1 / x; RETURN NULL; END $$; CREATE TRIGGER rfx_utk BEFORE UPDATE OF k ON sysadm.rfx_ut FOR EACH STATEMENT EXECUTE FUNCTION sysadm.rfx_utk()
UPDATE SYSADM.RFX_UT SET A = A + 1 WHERE K = 1 ||| UPDATE sysadm.rfx_ut SET A = A + 1 WHERE K = 1
SELECT T FROM SYSADM.RFX_UL ORDER BY T ||| SELECT t FROM sysadm.rfx_ul ORDER BY t
DELETE FROM SYSADM.RFX_UL ||| DELETE FROM sysadm.rfx_ul
UPDATE SYSADM.RFX_UT SET B = 5 WHERE K = 2 ||| UPDATE sysadm.rfx_ut SET B = 5 WHERE K = 2
SELECT T FROM SYSADM.RFX_UL ORDER BY T ||| SELECT t FROM sysadm.rfx_ul ORDER BY t
DELETE FROM SYSADM.RFX_UL ||| DELETE FROM sysadm.rfx_ul
UPDATE SYSADM.RFX_UT SET B = B WHERE K = 99 ||| UPDATE sysadm.rfx_ut SET B = B WHERE K = 99
UPDATE SYSADM.RFX_UT SET K = K ||| UPDATE sysadm.rfx_ut SET K = K
UPDATE SYSADM.RFX_UT SET B = 1, K = 2 WHERE K = 3 ||| UPDATE sysadm.rfx_ut SET B = 1, K = 2 WHERE K = 3
SELECT T FROM SYSADM.RFX_UL ORDER BY T ||| SELECT t FROM sysadm.rfx_ul ORDER BY t
DELETE FROM SYSADM.RFX_UL ||| DELETE FROM sysadm.rfx_ul
BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT B FROM SYSADM.RFX_UT WHERE K = 2 FOR UPDATE OF B; OPEN c; FETCH c INTO x; UPDATE SYSADM.RFX_UT SET B = x + 1 WHERE CURRENT OF c; CLOSE c; END ||| DO $$ DECLARE x int; c CURSOR FOR SELECT b FROM sysadm.rfx_ut WHERE k = 2 FOR UPDATE; BEGIN OPEN c; FETCH c INTO x; UPDATE sysadm.rfx_ut SET b = x + 1 WHERE CURRENT OF c; CLOSE c; END $$
SELECT T FROM SYSADM.RFX_UL ORDER BY T ||| SELECT t FROM sysadm.rfx_ul ORDER BY t
DELETE FROM SYSADM.RFX_UL ||| DELETE FROM sysadm.rfx_ul
BEGIN DECLARE x INT; DECLARE c CURSOR FOR SELECT K FROM SYSADM.RFX_UT WHERE K = 3 FOR UPDATE OF K; OPEN c; FETCH c INTO x; UPDATE SYSADM.RFX_UT SET K = 4 WHERE CURRENT OF c; CLOSE c; END ||| DO $$ DECLARE x int; c CURSOR FOR SELECT k FROM sysadm.rfx_ut WHERE k = 3 FOR UPDATE; BEGIN OPEN c; FETCH c INTO x; UPDATE sysadm.rfx_ut SET k = 4 WHERE CURRENT OF c; CLOSE c; END $$
CREATE VIEW SYSADM.RFX_UV AS SELECT K, A AS X, B FROM SYSADM.RFX_UT ||| CREATE VIEW sysadm.rfx_uv AS SELECT k, a AS x, b FROM sysadm.rfx_ut
UPDATE SYSADM.RFX_UV SET X = 50 WHERE K = 3 ||| UPDATE sysadm.rfx_uv SET X = 50 WHERE K = 3
SELECT T FROM SYSADM.RFX_UL ORDER BY T ||| SELECT t FROM sysadm.rfx_ul ORDER BY t
DELETE FROM SYSADM.RFX_UL ||| DELETE FROM sysadm.rfx_ul
UPDATE SYSADM.RFX_UV SET B = 0 WHERE K = 3 ||| UPDATE sysadm.rfx_uv SET B = 0 WHERE K = 3
SELECT T FROM SYSADM.RFX_UL ORDER BY T ||| SELECT t FROM sysadm.rfx_ul ORDER BY t
SELECT K, A, B FROM SYSADM.RFX_UT ORDER BY K ||| SELECT k, a, b FROM sysadm.rfx_ut ORDER BY k
-- A trigger whose body is a SIGNAL alone keeps its UPDATE OF list: it refuses only an UPDATE naming one of its columns.
CREATE TABLE SYSADM.RFX_UG (K INTEGER, A INTEGER, B INTEGER) ||| CREATE TABLE sysadm.rfx_ug (k integer, a integer, b integer)
INSERT INTO SYSADM.RFX_UG (K, A, B) VALUES (1, 10, 100) ||| INSERT INTO sysadm.rfx_ug (k, a, b) VALUES (1, 10, 100)
CREATE TRIGGER SYSADM.RFX_UGB AFTER UPDATE OF B ON SYSADM.RFX_UG FOR EACH STATEMENT BEGIN ATOMIC SIGNAL SQLSTATE '45004'; END ||| CREATE FUNCTION sysadm.rfx_ugb() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE SQLSTATE '45004'; END $$; CREATE TRIGGER rfx_ugb AFTER update of b ON sysadm.rfx_ug FOR EACH STATEMENT EXECUTE FUNCTION sysadm.rfx_ugb()
CREATE TRIGGER SYSADM.RFX_UGK BEFORE UPDATE OF K ON SYSADM.RFX_UG FOR EACH STATEMENT BEGIN ATOMIC SIGNAL SQLSTATE '45005'; END ||| CREATE FUNCTION sysadm.rfx_ugk() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE SQLSTATE '45005'; END $$; CREATE TRIGGER rfx_ugk BEFORE update of k ON sysadm.rfx_ug FOR EACH STATEMENT EXECUTE FUNCTION sysadm.rfx_ugk()
UPDATE SYSADM.RFX_UG SET B = 7 ||| UPDATE sysadm.rfx_ug SET B = 7
UPDATE SYSADM.RFX_UG SET K = 7, A = 0 ||| UPDATE sysadm.rfx_ug SET K = 7, A = 0
UPDATE SYSADM.RFX_UG SET A = A + 1 ||| UPDATE sysadm.rfx_ug SET A = A + 1
SELECT K, A, B FROM SYSADM.RFX_UG ||| SELECT k, a, b FROM sysadm.rfx_ug
-- CALL arguments that are expressions: an input's value, an output's target a variable.
CREATE TABLE SYSADM.RFX_CA (V INTEGER) ||| CREATE TABLE sysadm.rfx_ca (v integer)
CREATE PROCEDURE SYSADM.RFX_CP (IN a INT) MODIFIES SQL DATA BEGIN INSERT INTO SYSADM.RFX_CA (V) VALUES (a); END ||| CREATE PROCEDURE sysadm.rfx_cp (IN a int) LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.rfx_ca (v) VALUES (a); END $$
CALL SYSADM.RFX_CP(1 + 2) ||| CALL sysadm.rfx_cp(1 + 2)
BEGIN DECLARE x INT DEFAULT 4; CALL SYSADM.RFX_CP(x * 2 - 1); END ||| DO $$ DECLARE x int := 4; BEGIN CALL sysadm.rfx_cp(x * 2 - 1); END $$
CREATE PROCEDURE SYSADM.RFX_CO (IN a INT, OUT b INT) BEGIN SET b = a * 10; END ||| CREATE PROCEDURE sysadm.rfx_co (IN a int, INOUT b int) LANGUAGE plpgsql AS $$ BEGIN b := a * 10; END $$
BEGIN DECLARE y INT; CALL SYSADM.RFX_CO(CHARACTER_LENGTH('abc') + 1, y); INSERT INTO SYSADM.RFX_CA (V) VALUES (y); END ||| DO $$ DECLARE y int; BEGIN CALL sysadm.rfx_co(char_length('abc') + 1, y); INSERT INTO sysadm.rfx_ca (v) VALUES (y); END $$
SELECT V FROM SYSADM.RFX_CA ORDER BY V ||| SELECT v FROM sysadm.rfx_ca ORDER BY v
-- A function calling itself in its own SELECT INTO, and two functions of a module calling each other so.
CREATE FUNCTION SYSADM.RFX_SF (n INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; IF n <= 0 THEN RETURN 0; END IF; SELECT SYSADM.RFX_SF(n - 1) + K INTO r FROM SYSADM.RFX_ONE; RETURN r; END ||| CREATE FUNCTION sysadm.rfx_sf (n int) RETURNS int LANGUAGE plpgsql AS $$ DECLARE r int; BEGIN IF n <= 0 THEN RETURN 0; END IF; SELECT sysadm.rfx_sf(n - 1) + k INTO r FROM sysadm.rfx_one; RETURN r; END $$
SELECT SYSADM.RFX_SF(6), SYSADM.RFX_SF(0) FROM SYSADM.RFX_ONE ||| SELECT sysadm.rfx_sf(6), sysadm.rfx_sf(0) FROM sysadm.rfx_one
CREATE MODULE SYSADM.RFX_MM DECLARE FUNCTION RFX_EV (n INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; IF n <= 0 THEN RETURN 1; END IF; SELECT RFX_OD(n - 1) INTO r FROM SYSADM.RFX_ONE; RETURN r; END; DECLARE FUNCTION RFX_OD (n INT) RETURNS INT READS SQL DATA BEGIN DECLARE r INT; IF n <= 0 THEN RETURN 0; END IF; SELECT RFX_EV(n - 1) INTO r FROM SYSADM.RFX_ONE; RETURN r; END; END MODULE ||| CREATE FUNCTION sysadm.rfx_ev (n int) RETURNS int LANGUAGE plpgsql AS $$ DECLARE r int; BEGIN IF n <= 0 THEN RETURN 1; END IF; SELECT sysadm.rfx_od(n - 1) INTO r FROM sysadm.rfx_one; RETURN r; END $$; CREATE FUNCTION sysadm.rfx_od (n int) RETURNS int LANGUAGE plpgsql AS $$ DECLARE r int; BEGIN IF n <= 0 THEN RETURN 0; END IF; SELECT sysadm.rfx_ev(n - 1) INTO r FROM sysadm.rfx_one; RETURN r; END $$
SELECT SYSADM.RFX_EV(7), SYSADM.RFX_EV(10), SYSADM.RFX_OD(5) FROM SYSADM.RFX_ONE ||| SELECT sysadm.rfx_ev(7), sysadm.rfx_ev(10), sysadm.rfx_od(5) FROM sysadm.rfx_one
-- An interval given another qualifier of its family ((j) HOUR of a DAY TO SECOND j) keeps the whole units of the new qualifier.
BEGIN DECLARE j INTERVAL DAY TO SECOND DEFAULT INTERVAL '1 02:03:04' DAY TO SECOND; DECLARE h INTERVAL HOUR; SET h = (j) HOUR; INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (60, 1, CAST(h AS VARCHAR(20))); SET j = INTERVAL '-1 02:03:04' DAY TO SECOND; SET h = (j) HOUR; INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (60, 2, CAST(h AS VARCHAR(20))); END ||| DO $$ DECLARE j interval := interval '1 02:03:04'; BEGIN INSERT INTO sysadm.rfx_log (n, v, s) VALUES (60, 1, trunc(extract(epoch FROM j) / 3600)::text); j := -interval '1 02:03:04'; INSERT INTO sysadm.rfx_log (n, v, s) VALUES (60, 2, trunc(extract(epoch FROM j) / 3600)::text); END $$
BEGIN DECLARE j INTERVAL YEAR TO MONTH DEFAULT INTERVAL '1-02' YEAR TO MONTH; DECLARE m INTERVAL MONTH; DECLARE k INTERVAL HOUR TO MINUTE DEFAULT INTERVAL '30:15' HOUR TO MINUTE; DECLARE d INTERVAL DAY; SET m = (j) MONTH; SET d = (k) DAY; INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (61, 1, CAST(m AS VARCHAR(20))); INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (61, 2, CAST(d AS VARCHAR(20))); END ||| DO $$ DECLARE j interval := interval '1 year 2 months'; k interval := interval '30:15'; BEGIN INSERT INTO sysadm.rfx_log (n, v, s) VALUES (61, 1, (extract(year FROM j) * 12 + extract(month FROM j))::text); INSERT INTO sysadm.rfx_log (n, v, s) VALUES (61, 2, trunc(extract(epoch FROM k) / 86400)::text); END $$
-- An interval qualifier after a value that is neither a difference of two datetimes nor an interval of its family (a number, an expression, a date) is refused where the routine is defined, in a block and at CREATE, and nothing is stored.
BEGIN DECLARE i INT DEFAULT 5; DECLARE d INTERVAL HOUR; SET d = (i) HOUR; END ||| DO $$ DECLARE i int := 5; d interval; BEGIN d := (i) HOUR; END $$
BEGIN DECLARE i INT DEFAULT 5; DECLARE d INTERVAL HOUR TO MINUTE; SET d = (i * 2 - 1) HOUR TO MINUTE; END ||| DO $$ DECLARE i int := 5; d interval; BEGIN d := (i * 2 - 1) HOUR TO MINUTE; END $$
BEGIN DECLARE t DATE DEFAULT DATE '2024-01-31'; DECLARE d INTERVAL DAY; SET d = (t) DAY; END ||| DO $$ DECLARE t date := date '2024-01-31'; d interval; BEGIN d := (t) DAY; END $$
CREATE PROCEDURE SYSADM.RFX_IV (IN a INTEGER) BEGIN DECLARE d INTERVAL HOUR; SET d = (a) HOUR; END ||| CREATE PROCEDURE sysadm.rfx_iv (a integer) LANGUAGE plpgsql AS $$ DECLARE d interval; BEGIN d := (a) HOUR; END $$
CALL SYSADM.RFX_IV(5) ||| CALL sysadm.rfx_iv(5)
-- So is one over a value whose type the routine learns from its function alone (a CAST or a built-in over NULL): the routine is not stored.
BEGIN DECLARE d INTERVAL HOUR; SET d = (CAST(NULL AS INTEGER)) HOUR; END ||| DO $$ DECLARE d interval; BEGIN d := (CAST(NULL AS integer)) HOUR; END $$
BEGIN DECLARE d INTERVAL HOUR; SET d = (ABS(NULL)) HOUR; END ||| DO $$ DECLARE d interval; BEGIN d := (abs(NULL)) HOUR; END $$
BEGIN DECLARE d INTERVAL DAY; SET d = (CAST(NULL AS DATE)) DAY; END ||| DO $$ DECLARE d interval; BEGIN d := (CAST(NULL AS date)) DAY; END $$
CREATE PROCEDURE SYSADM.RFX_XIV () BEGIN DECLARE d INTERVAL HOUR; SET d = (CAST(NULL AS INTEGER)) HOUR; END ||| CREATE PROCEDURE sysadm.rfx_xiv () LANGUAGE plpgsql AS $$ DECLARE d interval; BEGIN d := (CAST(NULL AS integer)) HOUR; END $$
CALL SYSADM.RFX_XIV() ||| CALL sysadm.rfx_xiv()
SELECT N, V, S FROM SYSADM.RFX_LOG WHERE N >= 60 ORDER BY N, V ||| SELECT n, v, s FROM sysadm.rfx_log WHERE n >= 60 ORDER BY n, v
-- A DECIMAL parameter takes an argument of more fraction digits rounded half away from zero, whether a query, a routine's SET or its CALL passes it.
CREATE FUNCTION SYSADM.RFX_FD3 (x DECIMAL(5,2)) RETURNS DECIMAL(9,3) BEGIN RETURN x; END ||| CREATE FUNCTION sysadm.rfx_fd3 (x decimal) RETURNS decimal LANGUAGE plpgsql AS $$ DECLARE r decimal(5,2) := x; BEGIN RETURN r; END $$
SELECT CAST(SYSADM.RFX_FD3(1.009) * 1000 AS INTEGER), CAST(SYSADM.RFX_FD3(-1.005) * 1000 AS INTEGER), CAST(SYSADM.RFX_FD3(2.004) * 1000 AS INTEGER) FROM SYSADM.RFX_ONE ||| SELECT CAST(sysadm.rfx_fd3(1.009) * 1000 AS integer), CAST(sysadm.rfx_fd3(-1.005) * 1000 AS integer), CAST(sysadm.rfx_fd3(2.004) * 1000 AS integer) FROM sysadm.rfx_one
BEGIN DECLARE y DECIMAL(9,3); DECLARE z DECIMAL(9,3) DEFAULT -1.005; SET y = SYSADM.RFX_FD3(1.009); INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (70, y * 1000, 'literal'); SET y = SYSADM.RFX_FD3(z); INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (70, y * 1000, 'variable'); SET y = SYSADM.RFX_FD3(z + 0.001); INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (70, y * 1000, 'computed'); END ||| DO $$ DECLARE y decimal(9,3); z decimal(9,3) := -1.005; BEGIN y := sysadm.rfx_fd3(1.009); INSERT INTO sysadm.rfx_log (n, v, s) VALUES (70, y * 1000, 'literal'); y := sysadm.rfx_fd3(z); INSERT INTO sysadm.rfx_log (n, v, s) VALUES (70, y * 1000, 'variable'); y := sysadm.rfx_fd3(z + 0.001); INSERT INTO sysadm.rfx_log (n, v, s) VALUES (70, y * 1000, 'computed'); END $$
CREATE PROCEDURE SYSADM.RFX_PD (IN x DECIMAL(5,2), OUT y DECIMAL(9,3)) BEGIN SET y = x; END ||| CREATE PROCEDURE sysadm.rfx_pd (x decimal, OUT y decimal) LANGUAGE plpgsql AS $$ DECLARE r decimal(5,2) := x; BEGIN y := r; END $$
BEGIN DECLARE y DECIMAL(9,3); DECLARE z DECIMAL(9,3) DEFAULT 2.345; CALL SYSADM.RFX_PD(z, y); INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (71, y * 1000, 'variable'); CALL SYSADM.RFX_PD(-0.125, y); INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (71, y * 1000, 'literal'); END ||| DO $$ DECLARE y decimal(9,3); z decimal(9,3) := 2.345; BEGIN CALL sysadm.rfx_pd(z, y); INSERT INTO sysadm.rfx_log (n, v, s) VALUES (71, y * 1000, 'variable'); CALL sysadm.rfx_pd(-0.125, y); INSERT INTO sysadm.rfx_log (n, v, s) VALUES (71, y * 1000, 'literal'); END $$
BEGIN DECLARE y DECIMAL(9,3); CALL SYSADM.RFX_PD(999.996, y); END ||| DO $$ DECLARE y decimal; BEGIN CALL sysadm.rfx_pd(999.996, y); END $$
-- A REAL target takes no value past a REAL's range (22003) in SET, RETURN, OUT, FETCH INTO and SELECT INTO; one within it is kept.
BEGIN DECLARE f REAL; DECLARE g DOUBLE PRECISION DEFAULT 1e300; SET f = g; END ||| DO $$ DECLARE f real; g double precision := 1e300; BEGIN f := g; END $$
BEGIN DECLARE f REAL; DECLARE g DOUBLE PRECISION DEFAULT -1e300; SET f = g; END ||| DO $$ DECLARE f real; g double precision := -1e300; BEGIN f := g; END $$
BEGIN DECLARE f REAL; DECLARE g DOUBLE PRECISION DEFAULT 1e37; SET f = g; IF f > 9e36 THEN INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (72, 1, 'kept'); END IF; SET f = -g; IF f < -9e36 THEN INSERT INTO SYSADM.RFX_LOG (N, V, S) VALUES (72, 2, 'kept'); END IF; END ||| DO $$ DECLARE f real; g double precision := 1e37; BEGIN f := g; IF f > 9e36 THEN INSERT INTO sysadm.rfx_log (n, v, s) VALUES (72, 1, 'kept'); END IF; f := -g; IF f < -9e36 THEN INSERT INTO sysadm.rfx_log (n, v, s) VALUES (72, 2, 'kept'); END IF; END $$
CREATE FUNCTION SYSADM.RFX_FR (g DOUBLE PRECISION) RETURNS REAL BEGIN RETURN g; END ||| CREATE FUNCTION sysadm.rfx_fr (g double precision) RETURNS real LANGUAGE plpgsql AS $$ BEGIN RETURN g; END $$
SELECT SYSADM.RFX_FR(1e300) FROM SYSADM.RFX_ONE ||| SELECT sysadm.rfx_fr(1e300) FROM sysadm.rfx_one
SELECT CASE WHEN SYSADM.RFX_FR(1e30) > 9e29 THEN 1 ELSE 0 END FROM SYSADM.RFX_ONE ||| SELECT CASE WHEN sysadm.rfx_fr(1e30) > 9e29 THEN 1 ELSE 0 END FROM sysadm.rfx_one
CREATE PROCEDURE SYSADM.RFX_PO (IN g DOUBLE PRECISION, OUT h DOUBLE PRECISION) BEGIN SET h = g; END ||| CREATE PROCEDURE sysadm.rfx_po (g double precision, OUT h double precision) LANGUAGE plpgsql AS $$ BEGIN h := g; END $$
BEGIN DECLARE f REAL; CALL SYSADM.RFX_PO(1e300, f); END ||| DO $$ DECLARE f real; h double precision; BEGIN CALL sysadm.rfx_po(1e300, h); f := h; END $$
CREATE PROCEDURE SYSADM.RFX_PR (IN g DOUBLE PRECISION, OUT f REAL) BEGIN SET f = g; END ||| CREATE PROCEDURE sysadm.rfx_pr (g double precision, OUT f real) LANGUAGE plpgsql AS $$ BEGIN f := g; END $$
BEGIN DECLARE f DOUBLE PRECISION; CALL SYSADM.RFX_PR(-1e300, f); END ||| DO $$ DECLARE f double precision; r real; BEGIN CALL sysadm.rfx_pr(-1e300, r); f := r; END $$
CREATE TABLE SYSADM.RFX_DB (G DOUBLE PRECISION) ||| CREATE TABLE sysadm.rfx_db (g double precision)
INSERT INTO SYSADM.RFX_DB (G) VALUES (1e300) ||| INSERT INTO sysadm.rfx_db (g) VALUES (1e300)
BEGIN DECLARE f REAL; DECLARE c CURSOR FOR SELECT G FROM SYSADM.RFX_DB; OPEN c; FETCH c INTO f; CLOSE c; END ||| DO $$ DECLARE f real; c CURSOR FOR SELECT g FROM sysadm.rfx_db; BEGIN OPEN c; FETCH c INTO f; CLOSE c; END $$
BEGIN DECLARE f REAL; SELECT G INTO f FROM SYSADM.RFX_DB; END ||| DO $$ DECLARE f real; BEGIN SELECT g INTO f FROM sysadm.rfx_db; END $$
SELECT N, V, S FROM SYSADM.RFX_LOG WHERE N >= 70 ORDER BY N, V ||| SELECT n, v, s FROM sysadm.rfx_log WHERE n >= 70 ORDER BY n, v
