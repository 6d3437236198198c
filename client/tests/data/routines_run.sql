-- Routines that run, run in order by client/tests/routines_run_test.cc on
-- our server (definitions prepared with kind 3, blocks and queries as a
-- client sends them) and by scripts/routines_run_pg15.sh on PostgreSQL 15
-- (the bodies in PL/pgSQL, a block a DO, a trigger's action a function),
-- one statement a line, each compared: whether it succeeds (or the class
-- of its SQLSTATE) and the rows of a query.
CREATE TABLE SYSADM.RR_LOG (N INTEGER, V INTEGER, S VARCHAR(20)) ||| CREATE TABLE sysadm.rr_log (n integer, v integer, s varchar(20))
CREATE TABLE SYSADM.RR_T (K INTEGER, A INTEGER) ||| CREATE TABLE sysadm.rr_t (k integer, a integer)
INSERT INTO SYSADM.RR_T (K, A) VALUES (1, 1) ||| INSERT INTO sysadm.rr_t (k, a) VALUES (1, 1)
INSERT INTO SYSADM.RR_T (K, A) VALUES (2, 2) ||| INSERT INTO sysadm.rr_t (k, a) VALUES (2, 2)
INSERT INTO SYSADM.RR_T (K, A) VALUES (3, 3) ||| INSERT INTO sysadm.rr_t (k, a) VALUES (3, 3)
INSERT INTO SYSADM.RR_T (K, A) VALUES (4, 4) ||| INSERT INTO sysadm.rr_t (k, a) VALUES (4, 4)
INSERT INTO SYSADM.RR_T (K, A) VALUES (5, 5) ||| INSERT INTO sysadm.rr_t (k, a) VALUES (5, 5)
-- IN, INOUT and OUT parameters: the values the call gives back.
CREATE PROCEDURE SYSADM.RR_P (IN a INT, INOUT b INT, OUT c VARCHAR(20)) BEGIN SET b = a + b * 10; SET c = 'done'; END ||| CREATE PROCEDURE sysadm.rr_p (IN a int, INOUT b int, OUT c varchar(20)) LANGUAGE plpgsql AS $$ BEGIN b := a + b * 10; c := 'done'; END $$
BEGIN DECLARE b INT DEFAULT 5; DECLARE c VARCHAR(20); CALL SYSADM.RR_P(2, b, c); CALL SYSADM.RR_P(b, b, c); INSERT INTO SYSADM.RR_LOG (N, V, S) VALUES (1, b, c); END ||| DO $$ DECLARE b int := 5; c varchar(20); BEGIN CALL sysadm.rr_p(2, b, c); CALL sysadm.rr_p(b, b, c); INSERT INTO sysadm.rr_log (n, v, s) VALUES (1, b, c); END $$
-- WHILE with arithmetic and IF, REPEAT, LOOP with LEAVE and ITERATE, CASE.
BEGIN DECLARE i INT DEFAULT 0; DECLARE acc INT DEFAULT 0; WHILE i < 10 DO SET i = i + 1; IF i > 5 THEN SET acc = acc + i; ELSE SET acc = acc - 1; END IF; END WHILE; INSERT INTO SYSADM.RR_LOG (N, V, S) VALUES (2, acc, 'while'); END ||| DO $$ DECLARE i int := 0; acc int := 0; BEGIN WHILE i < 10 LOOP i := i + 1; IF i > 5 THEN acc := acc + i; ELSE acc := acc - 1; END IF; END LOOP; INSERT INTO sysadm.rr_log (n, v, s) VALUES (2, acc, 'while'); END $$
BEGIN DECLARE i INT DEFAULT 0; DECLARE acc INT DEFAULT 1; REPEAT SET i = i + 1; SET acc = acc * 2; UNTIL i >= 6 END REPEAT; INSERT INTO SYSADM.RR_LOG (N, V, S) VALUES (3, acc, 'repeat'); END ||| DO $$ DECLARE i int := 0; acc int := 1; BEGIN LOOP i := i + 1; acc := acc * 2; EXIT WHEN i >= 6; END LOOP; INSERT INTO sysadm.rr_log (n, v, s) VALUES (3, acc, 'repeat'); END $$
BEGIN DECLARE i INT DEFAULT 0; DECLARE acc INT DEFAULT 0; l1: LOOP SET i = i + 1; IF i > 20 THEN LEAVE l1; END IF; IF i < 10 THEN ITERATE l1; END IF; SET acc = acc + i; END LOOP l1; INSERT INTO SYSADM.RR_LOG (N, V, S) VALUES (4, acc, 'loop'); END ||| DO $$ DECLARE i int := 0; acc int := 0; BEGIN <<l1>> LOOP i := i + 1; IF i > 20 THEN EXIT l1; END IF; IF i < 10 THEN CONTINUE l1; END IF; acc := acc + i; END LOOP l1; INSERT INTO sysadm.rr_log (n, v, s) VALUES (4, acc, 'loop'); END $$
BEGIN DECLARE i INT DEFAULT 0; DECLARE acc INT DEFAULT 0; WHILE i < 6 DO SET i = i + 1; CASE i WHEN 1 THEN SET acc = acc + 100; WHEN 2 THEN SET acc = acc + 20; ELSE CASE WHEN i > 4 THEN SET acc = acc + 3; ELSE SET acc = acc - 1; END CASE; END CASE; END WHILE; INSERT INTO SYSADM.RR_LOG (N, V, S) VALUES (5, acc, 'case'); END ||| DO $$ DECLARE i int := 0; acc int := 0; BEGIN WHILE i < 6 LOOP i := i + 1; CASE i WHEN 1 THEN acc := acc + 100; WHEN 2 THEN acc := acc + 20; ELSE CASE WHEN i > 4 THEN acc := acc + 3; ELSE acc := acc - 1; END CASE; END CASE; END LOOP; INSERT INTO sysadm.rr_log (n, v, s) VALUES (5, acc, 'case'); END $$
-- Cursor loops: to the end of the rows, and a scrollable cursor's PRIOR, ABSOLUTE and RELATIVE.
BEGIN DECLARE x, total INT DEFAULT 0; DECLARE done INT DEFAULT 0; DECLARE c CURSOR FOR SELECT A FROM SYSADM.RR_T ORDER BY A; DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; OPEN c; l: LOOP FETCH c INTO x; IF done = 1 THEN LEAVE l; END IF; SET total = total + x * x; END LOOP l; CLOSE c; INSERT INTO SYSADM.RR_LOG (N, V, S) VALUES (6, total, 'cursor'); END ||| DO $$ DECLARE x int; total int := 0; c CURSOR FOR SELECT a FROM sysadm.rr_t ORDER BY a; BEGIN OPEN c; LOOP FETCH c INTO x; EXIT WHEN NOT FOUND; total := total + x * x; END LOOP; CLOSE c; INSERT INTO sysadm.rr_log (n, v, s) VALUES (6, total, 'cursor'); END $$
BEGIN DECLARE x INT; DECLARE acc INT DEFAULT 0; DECLARE c SCROLL CURSOR FOR SELECT A FROM SYSADM.RR_T ORDER BY A; OPEN c; FETCH LAST FROM c INTO x; SET acc = x; FETCH PRIOR FROM c INTO x; SET acc = acc * 10 + x; FETCH ABSOLUTE 2 FROM c INTO x; SET acc = acc * 10 + x; FETCH RELATIVE 2 FROM c INTO x; SET acc = acc * 10 + x; FETCH ABSOLUTE -5 FROM c INTO x; SET acc = acc * 10 + x; CLOSE c; INSERT INTO SYSADM.RR_LOG (N, V, S) VALUES (7, acc, 'scroll'); END ||| DO $$ DECLARE x int; acc int := 0; c SCROLL CURSOR FOR SELECT a FROM sysadm.rr_t ORDER BY a; BEGIN OPEN c; FETCH LAST FROM c INTO x; acc := x; FETCH PRIOR FROM c INTO x; acc := acc * 10 + x; FETCH ABSOLUTE 2 FROM c INTO x; acc := acc * 10 + x; FETCH RELATIVE 2 FROM c INTO x; acc := acc * 10 + x; FETCH ABSOLUTE -5 FROM c INTO x; acc := acc * 10 + x; CLOSE c; INSERT INTO sysadm.rr_log (n, v, s) VALUES (7, acc, 'scroll'); END $$
-- A handler: UNDO in an atomic block undoes the block's changes, as the EXCEPTION clause does.
BEGIN ATOMIC DECLARE UNDO HANDLER FOR SQLSTATE '45001' BEGIN END; INSERT INTO SYSADM.RR_LOG (N, V, S) VALUES (8, 1, 'before'); SIGNAL SQLSTATE '45001'; INSERT INTO SYSADM.RR_LOG (N, V, S) VALUES (8, 2, 'after'); END ||| DO $$ BEGIN INSERT INTO sysadm.rr_log (n, v, s) VALUES (8, 1, 'before'); RAISE SQLSTATE '45001'; INSERT INTO sysadm.rr_log (n, v, s) VALUES (8, 2, 'after'); EXCEPTION WHEN SQLSTATE '45001' THEN NULL; END $$
BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45001' INSERT INTO SYSADM.RR_LOG (N, V, S) VALUES (9, 0, 'handled'); SIGNAL SQLSTATE '45001'; END ||| DO $$ BEGIN RAISE SQLSTATE '45001'; EXCEPTION WHEN SQLSTATE '45001' THEN INSERT INTO sysadm.rr_log (n, v, s) VALUES (9, 0, 'handled'); END $$
SELECT N, V, S FROM SYSADM.RR_LOG ORDER BY N, V ||| SELECT n, v, s FROM sysadm.rr_log ORDER BY n, v
-- Conditions that reach the client: a signal, a CASE without a match, a duplicate key, a function past its end.
BEGIN SIGNAL SQLSTATE '45000'; END ||| DO $$ BEGIN RAISE SQLSTATE '45000'; END $$
BEGIN DECLARE EXIT HANDLER FOR SQLSTATE '45000' RESIGNAL; SIGNAL SQLSTATE '45000'; END ||| DO $$ BEGIN RAISE SQLSTATE '45000'; EXCEPTION WHEN SQLSTATE '45000' THEN RAISE; END $$
BEGIN DECLARE x INT DEFAULT 3; CASE x WHEN 1 THEN SET x = 2; END CASE; END ||| DO $$ DECLARE x int := 3; BEGIN CASE x WHEN 1 THEN x := 2; END CASE; END $$
CREATE TABLE SYSADM.RR_U (K INTEGER NOT NULL, PRIMARY KEY (K)) ||| CREATE TABLE sysadm.rr_u (k integer NOT NULL, PRIMARY KEY (k))
BEGIN INSERT INTO SYSADM.RR_U (K) VALUES (1); INSERT INTO SYSADM.RR_U (K) VALUES (1); END ||| DO $$ BEGIN INSERT INTO sysadm.rr_u (k) VALUES (1); INSERT INTO sysadm.rr_u (k) VALUES (1); END $$
SELECT K FROM SYSADM.RR_U ||| SELECT k FROM sysadm.rr_u
CREATE FUNCTION SYSADM.RR_F (a INT) RETURNS INT BEGIN IF a > 1 THEN RETURN a * 3; END IF; END ||| CREATE FUNCTION sysadm.rr_f (a int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN IF a > 1 THEN RETURN a * 3; END IF; END $$
SELECT SYSADM.RR_F(K) FROM SYSADM.RR_T ||| SELECT sysadm.rr_f(k) FROM sysadm.rr_t
-- Functions in a query's list and its WHERE.
SELECT K, SYSADM.RR_F(K) FROM SYSADM.RR_T WHERE K > 1 ORDER BY K ||| SELECT k, sysadm.rr_f(k) FROM sysadm.rr_t WHERE k > 1 ORDER BY k
SELECT K FROM SYSADM.RR_T WHERE SYSADM.RR_F(K + 1) > 10 ORDER BY K ||| SELECT k FROM sysadm.rr_t WHERE sysadm.rr_f(k + 1) > 10 ORDER BY k
-- Statement triggers with transition tables filling an audit table; a BEFORE trigger's signal refuses its statement.
CREATE TABLE SYSADM.RR_A (OP VARCHAR(10), K INTEGER, A INTEGER) ||| CREATE TABLE sysadm.rr_a (op varchar(10), k integer, a integer)
CREATE TRIGGER SYSADM.RR_TI AFTER INSERT ON SYSADM.RR_T REFERENCING NEW TABLE AS nt FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.RR_A (OP, K, A) SELECT 'insert', K, A FROM nt; END ||| CREATE FUNCTION sysadm.rr_ti() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.rr_a (op, k, a) SELECT 'insert', k, a FROM nt; RETURN NULL; END $$; CREATE TRIGGER rr_ti AFTER INSERT ON sysadm.rr_t REFERENCING NEW TABLE AS nt FOR EACH STATEMENT EXECUTE FUNCTION sysadm.rr_ti()
CREATE TRIGGER SYSADM.RR_TU AFTER UPDATE ON SYSADM.RR_T REFERENCING OLD TABLE AS ot NEW TABLE AS nt FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.RR_A (OP, K, A) SELECT 'old', K, A FROM ot; INSERT INTO SYSADM.RR_A (OP, K, A) SELECT 'new', K, A FROM nt; END ||| CREATE FUNCTION sysadm.rr_tu() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.rr_a (op, k, a) SELECT 'old', k, a FROM ot; INSERT INTO sysadm.rr_a (op, k, a) SELECT 'new', k, a FROM nt; RETURN NULL; END $$; CREATE TRIGGER rr_tu AFTER UPDATE ON sysadm.rr_t REFERENCING OLD TABLE AS ot NEW TABLE AS nt FOR EACH STATEMENT EXECUTE FUNCTION sysadm.rr_tu()
CREATE TRIGGER SYSADM.RR_TD AFTER DELETE ON SYSADM.RR_T REFERENCING OLD TABLE AS ot FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.RR_A (OP, K, A) SELECT 'delete', K, A FROM ot; END ||| CREATE FUNCTION sysadm.rr_td() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.rr_a (op, k, a) SELECT 'delete', k, a FROM ot; RETURN NULL; END $$; CREATE TRIGGER rr_td AFTER DELETE ON sysadm.rr_t REFERENCING OLD TABLE AS ot FOR EACH STATEMENT EXECUTE FUNCTION sysadm.rr_td()
INSERT INTO SYSADM.RR_T (K, A) VALUES (6, 6) ||| INSERT INTO sysadm.rr_t (k, a) VALUES (6, 6)
UPDATE SYSADM.RR_T SET A = A + 10 WHERE K > 4 ||| UPDATE sysadm.rr_t SET a = a + 10 WHERE k > 4
DELETE FROM SYSADM.RR_T WHERE K = 6 ||| DELETE FROM sysadm.rr_t WHERE k = 6
SELECT OP, K, A FROM SYSADM.RR_A ORDER BY OP, K ||| SELECT op, k, a FROM sysadm.rr_a ORDER BY op, k
CREATE TABLE SYSADM.RR_B (K INTEGER) ||| CREATE TABLE sysadm.rr_b (k integer)
INSERT INTO SYSADM.RR_B (K) VALUES (1) ||| INSERT INTO sysadm.rr_b (k) VALUES (1)
CREATE TRIGGER SYSADM.RR_TB BEFORE DELETE ON SYSADM.RR_B FOR EACH STATEMENT BEGIN ATOMIC SIGNAL SQLSTATE '45002'; END ||| CREATE FUNCTION sysadm.rr_tb() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE SQLSTATE '45002'; END $$; CREATE TRIGGER rr_tb BEFORE DELETE ON sysadm.rr_b FOR EACH STATEMENT EXECUTE FUNCTION sysadm.rr_tb()
DELETE FROM SYSADM.RR_B ||| DELETE FROM sysadm.rr_b
SELECT K FROM SYSADM.RR_B ||| SELECT k FROM sysadm.rr_b
