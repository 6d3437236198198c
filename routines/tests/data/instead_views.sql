-- Views that are not updatable (a join, a grouping, DISTINCT) changed through their INSTEAD OF
-- triggers, run in order by routines/tests/started/instead_triggers_test.cc on our server and by
-- routines/tests/scripts/instead_views_pg15.sh on PostgreSQL 15. Our triggers are statement
-- triggers reading their transition tables; PostgreSQL's are row triggers (it has no statement
-- INSTEAD OF trigger) whose bodies log the same rows: the log and the base tables after each
-- change are compared. Without a trigger of its event the change is refused.
CREATE TABLE SYSADM.IVX_B (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K)) ||| CREATE TABLE sysadm.ivx_b (k integer NOT NULL, a integer, PRIMARY KEY (k))
CREATE TABLE SYSADM.IVX_C (K INTEGER NOT NULL, N INTEGER, PRIMARY KEY (K)) ||| CREATE TABLE sysadm.ivx_c (k integer NOT NULL, n integer, PRIMARY KEY (k))
CREATE TABLE SYSADM.IVX_L (V VARCHAR(2), OP VARCHAR(4), K INTEGER, A INTEGER, N INTEGER) ||| CREATE TABLE sysadm.ivx_l (v varchar(2), op varchar(4), k integer, a integer, n integer)
INSERT INTO SYSADM.IVX_B (K, A) VALUES (1, 10) ||| INSERT INTO sysadm.ivx_b (k, a) VALUES (1, 10)
INSERT INTO SYSADM.IVX_B (K, A) VALUES (2, 20) ||| INSERT INTO sysadm.ivx_b (k, a) VALUES (2, 20)
INSERT INTO SYSADM.IVX_B (K, A) VALUES (3, 30) ||| INSERT INTO sysadm.ivx_b (k, a) VALUES (3, 30)
INSERT INTO SYSADM.IVX_C (K, N) VALUES (1, 100) ||| INSERT INTO sysadm.ivx_c (k, n) VALUES (1, 100)
INSERT INTO SYSADM.IVX_C (K, N) VALUES (2, 200) ||| INSERT INTO sysadm.ivx_c (k, n) VALUES (2, 200)
-- The view J: no trigger yet, every change refused.
CREATE VIEW SYSADM.IVX_J AS SELECT B.K, B.A, C.N FROM SYSADM.IVX_B B, SYSADM.IVX_C C WHERE B.K = C.K ||| CREATE VIEW sysadm.ivx_j AS SELECT b.k, b.a, c.n FROM sysadm.ivx_b b, sysadm.ivx_c c WHERE b.k = c.k
DELETE FROM SYSADM.IVX_J WHERE K = 1 ||| DELETE FROM sysadm.ivx_j WHERE k = 1
UPDATE SYSADM.IVX_J SET A = 0 ||| UPDATE sysadm.ivx_j SET a = 0
INSERT INTO SYSADM.IVX_J (K, A, N) VALUES (9, 90, 900) ||| INSERT INTO sysadm.ivx_j (k, a, n) VALUES (9, 90, 900)
-- An instead trigger of DELETE: the other events are still refused.
CREATE TRIGGER SYSADM.IVX_JD INSTEAD OF DELETE ON SYSADM.IVX_J REFERENCING OLD TABLE AS OT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'J', 'del', K, A, N FROM OT; END ||| CREATE FUNCTION sysadm.ivx_jd() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('J', 'del', OLD.k, OLD.a, OLD.n); RETURN OLD; END $$; CREATE TRIGGER ivx_jd INSTEAD OF DELETE ON sysadm.ivx_j FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_jd()
UPDATE SYSADM.IVX_J SET A = 0 WHERE K = 1 ||| UPDATE sysadm.ivx_j SET a = 0 WHERE k = 1
INSERT INTO SYSADM.IVX_J (K, A, N) SELECT K, A, 0 FROM SYSADM.IVX_B ||| INSERT INTO sysadm.ivx_j (k, a, n) SELECT k, a, 0 FROM sysadm.ivx_b
DELETE FROM SYSADM.IVX_J WHERE K = 2 ||| DELETE FROM sysadm.ivx_j WHERE k = 2
DELETE FROM SYSADM.IVX_J WHERE A > 500 ||| DELETE FROM sysadm.ivx_j WHERE a > 500
DELETE FROM SYSADM.IVX_J ||| DELETE FROM sysadm.ivx_j
SELECT V, OP, K, A, N FROM SYSADM.IVX_L ORDER BY V, OP, K, A ||| SELECT v, op, k, a, n FROM sysadm.ivx_l ORDER BY v, op, k, a
SELECT K, A FROM SYSADM.IVX_B ORDER BY K ||| SELECT k, a FROM sysadm.ivx_b ORDER BY k
DELETE FROM SYSADM.IVX_L ||| DELETE FROM sysadm.ivx_l
CREATE TRIGGER SYSADM.IVX_JU INSTEAD OF UPDATE ON SYSADM.IVX_J REFERENCING OLD TABLE AS OT NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'J', 'old', K, A, N FROM OT; INSERT INTO SYSADM.IVX_L SELECT 'J', 'new', K, A, N FROM NT; END ||| CREATE FUNCTION sysadm.ivx_ju() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('J', 'old', OLD.k, OLD.a, OLD.n); INSERT INTO sysadm.ivx_l VALUES ('J', 'new', NEW.k, NEW.a, NEW.n); RETURN NEW; END $$; CREATE TRIGGER ivx_ju INSTEAD OF UPDATE ON sysadm.ivx_j FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_ju()
UPDATE SYSADM.IVX_J SET A = A + 1 WHERE K = 2 ||| UPDATE sysadm.ivx_j SET a = a + 1 WHERE k = 2
UPDATE SYSADM.IVX_J SET A = 0, K = K + 5 ||| UPDATE sysadm.ivx_j SET a = 0, k = k + 5
UPDATE SYSADM.IVX_J SET N = NULL WHERE K > 7 ||| UPDATE sysadm.ivx_j SET n = NULL WHERE k > 7
SELECT V, OP, K, A, N FROM SYSADM.IVX_L ORDER BY V, OP, K, A ||| SELECT v, op, k, a, n FROM sysadm.ivx_l ORDER BY v, op, k, a
SELECT K, A FROM SYSADM.IVX_B ORDER BY K ||| SELECT k, a FROM sysadm.ivx_b ORDER BY k
DELETE FROM SYSADM.IVX_L ||| DELETE FROM sysadm.ivx_l
CREATE TRIGGER SYSADM.IVX_JI INSTEAD OF INSERT ON SYSADM.IVX_J REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'J', 'ins', K, A, N FROM NT; INSERT INTO SYSADM.IVX_B (K, A) SELECT K + 100, A FROM NT; END ||| CREATE FUNCTION sysadm.ivx_ji() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('J', 'ins', NEW.k, NEW.a, NEW.n); INSERT INTO sysadm.ivx_b (k, a) VALUES (NEW.k + 100, NEW.a); RETURN NEW; END $$; CREATE TRIGGER ivx_ji INSTEAD OF INSERT ON sysadm.ivx_j FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_ji()
INSERT INTO SYSADM.IVX_J (K, A, N) VALUES (9, 90, 900) ||| INSERT INTO sysadm.ivx_j (k, a, n) VALUES (9, 90, 900)
INSERT INTO SYSADM.IVX_J (K, A, N) SELECT K + 10, A, 0 FROM SYSADM.IVX_B WHERE K > 1 AND K < 100 ||| INSERT INTO sysadm.ivx_j (k, a, n) SELECT k + 10, a, 0 FROM sysadm.ivx_b WHERE k > 1 AND k < 100
INSERT INTO SYSADM.IVX_J (K, A, N) SELECT K, N, N FROM SYSADM.IVX_C WHERE K > 5 ||| INSERT INTO sysadm.ivx_j (k, a, n) SELECT k, n, n FROM sysadm.ivx_c WHERE k > 5
SELECT V, OP, K, A, N FROM SYSADM.IVX_L ORDER BY V, OP, K, A ||| SELECT v, op, k, a, n FROM sysadm.ivx_l ORDER BY v, op, k, a
SELECT K, A FROM SYSADM.IVX_B ORDER BY K ||| SELECT k, a FROM sysadm.ivx_b ORDER BY k
DELETE FROM SYSADM.IVX_L ||| DELETE FROM sysadm.ivx_l
-- The body's rows taken back: the base table as it began.
DELETE FROM SYSADM.IVX_B WHERE K > 100 ||| DELETE FROM sysadm.ivx_b WHERE k > 100
-- The view G: no trigger yet, every change refused.
CREATE VIEW SYSADM.IVX_G AS SELECT K, MAX(A) AS A, COUNT(*) AS N FROM SYSADM.IVX_B WHERE K < 3 GROUP BY K ||| CREATE VIEW sysadm.ivx_g AS SELECT k, max(a) AS a, count(*)::integer AS n FROM sysadm.ivx_b WHERE k < 3 GROUP BY k
DELETE FROM SYSADM.IVX_G WHERE K = 1 ||| DELETE FROM sysadm.ivx_g WHERE k = 1
UPDATE SYSADM.IVX_G SET A = 0 ||| UPDATE sysadm.ivx_g SET a = 0
INSERT INTO SYSADM.IVX_G (K, A, N) VALUES (9, 90, 900) ||| INSERT INTO sysadm.ivx_g (k, a, n) VALUES (9, 90, 900)
-- An instead trigger of DELETE: the other events are still refused.
CREATE TRIGGER SYSADM.IVX_GD INSTEAD OF DELETE ON SYSADM.IVX_G REFERENCING OLD TABLE AS OT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'G', 'del', K, A, N FROM OT; END ||| CREATE FUNCTION sysadm.ivx_gd() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('G', 'del', OLD.k, OLD.a, OLD.n); RETURN OLD; END $$; CREATE TRIGGER ivx_gd INSTEAD OF DELETE ON sysadm.ivx_g FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_gd()
UPDATE SYSADM.IVX_G SET A = 0 WHERE K = 1 ||| UPDATE sysadm.ivx_g SET a = 0 WHERE k = 1
INSERT INTO SYSADM.IVX_G (K, A, N) SELECT K, A, 0 FROM SYSADM.IVX_B ||| INSERT INTO sysadm.ivx_g (k, a, n) SELECT k, a, 0 FROM sysadm.ivx_b
DELETE FROM SYSADM.IVX_G WHERE K = 2 ||| DELETE FROM sysadm.ivx_g WHERE k = 2
DELETE FROM SYSADM.IVX_G WHERE A > 500 ||| DELETE FROM sysadm.ivx_g WHERE a > 500
DELETE FROM SYSADM.IVX_G ||| DELETE FROM sysadm.ivx_g
SELECT V, OP, K, A, N FROM SYSADM.IVX_L ORDER BY V, OP, K, A ||| SELECT v, op, k, a, n FROM sysadm.ivx_l ORDER BY v, op, k, a
SELECT K, A FROM SYSADM.IVX_B ORDER BY K ||| SELECT k, a FROM sysadm.ivx_b ORDER BY k
DELETE FROM SYSADM.IVX_L ||| DELETE FROM sysadm.ivx_l
CREATE TRIGGER SYSADM.IVX_GU INSTEAD OF UPDATE ON SYSADM.IVX_G REFERENCING OLD TABLE AS OT NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'G', 'old', K, A, N FROM OT; INSERT INTO SYSADM.IVX_L SELECT 'G', 'new', K, A, N FROM NT; END ||| CREATE FUNCTION sysadm.ivx_gu() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('G', 'old', OLD.k, OLD.a, OLD.n); INSERT INTO sysadm.ivx_l VALUES ('G', 'new', NEW.k, NEW.a, NEW.n); RETURN NEW; END $$; CREATE TRIGGER ivx_gu INSTEAD OF UPDATE ON sysadm.ivx_g FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_gu()
UPDATE SYSADM.IVX_G SET A = A + 1 WHERE K = 2 ||| UPDATE sysadm.ivx_g SET a = a + 1 WHERE k = 2
UPDATE SYSADM.IVX_G SET A = 0, K = K + 5 ||| UPDATE sysadm.ivx_g SET a = 0, k = k + 5
UPDATE SYSADM.IVX_G SET N = NULL WHERE K > 7 ||| UPDATE sysadm.ivx_g SET n = NULL WHERE k > 7
SELECT V, OP, K, A, N FROM SYSADM.IVX_L ORDER BY V, OP, K, A ||| SELECT v, op, k, a, n FROM sysadm.ivx_l ORDER BY v, op, k, a
SELECT K, A FROM SYSADM.IVX_B ORDER BY K ||| SELECT k, a FROM sysadm.ivx_b ORDER BY k
DELETE FROM SYSADM.IVX_L ||| DELETE FROM sysadm.ivx_l
CREATE TRIGGER SYSADM.IVX_GI INSTEAD OF INSERT ON SYSADM.IVX_G REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'G', 'ins', K, A, N FROM NT; INSERT INTO SYSADM.IVX_B (K, A) SELECT K + 100, A FROM NT; END ||| CREATE FUNCTION sysadm.ivx_gi() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('G', 'ins', NEW.k, NEW.a, NEW.n); INSERT INTO sysadm.ivx_b (k, a) VALUES (NEW.k + 100, NEW.a); RETURN NEW; END $$; CREATE TRIGGER ivx_gi INSTEAD OF INSERT ON sysadm.ivx_g FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_gi()
INSERT INTO SYSADM.IVX_G (K, A, N) VALUES (9, 90, 900) ||| INSERT INTO sysadm.ivx_g (k, a, n) VALUES (9, 90, 900)
INSERT INTO SYSADM.IVX_G (K, A, N) SELECT K + 10, A, 0 FROM SYSADM.IVX_B WHERE K > 1 AND K < 100 ||| INSERT INTO sysadm.ivx_g (k, a, n) SELECT k + 10, a, 0 FROM sysadm.ivx_b WHERE k > 1 AND k < 100
INSERT INTO SYSADM.IVX_G (K, A, N) SELECT K, N, N FROM SYSADM.IVX_C WHERE K > 5 ||| INSERT INTO sysadm.ivx_g (k, a, n) SELECT k, n, n FROM sysadm.ivx_c WHERE k > 5
SELECT V, OP, K, A, N FROM SYSADM.IVX_L ORDER BY V, OP, K, A ||| SELECT v, op, k, a, n FROM sysadm.ivx_l ORDER BY v, op, k, a
SELECT K, A FROM SYSADM.IVX_B ORDER BY K ||| SELECT k, a FROM sysadm.ivx_b ORDER BY k
DELETE FROM SYSADM.IVX_L ||| DELETE FROM sysadm.ivx_l
-- The body's rows taken back: the base table as it began.
DELETE FROM SYSADM.IVX_B WHERE K > 100 ||| DELETE FROM sysadm.ivx_b WHERE k > 100
-- The view D: no trigger yet, every change refused.
CREATE VIEW SYSADM.IVX_D AS SELECT DISTINCT B.K, B.A, C.N FROM SYSADM.IVX_B B, SYSADM.IVX_C C WHERE B.K = C.K ||| CREATE VIEW sysadm.ivx_d AS SELECT DISTINCT b.k, b.a, c.n FROM sysadm.ivx_b b, sysadm.ivx_c c WHERE b.k = c.k
DELETE FROM SYSADM.IVX_D WHERE K = 1 ||| DELETE FROM sysadm.ivx_d WHERE k = 1
UPDATE SYSADM.IVX_D SET A = 0 ||| UPDATE sysadm.ivx_d SET a = 0
INSERT INTO SYSADM.IVX_D (K, A, N) VALUES (9, 90, 900) ||| INSERT INTO sysadm.ivx_d (k, a, n) VALUES (9, 90, 900)
-- An instead trigger of DELETE: the other events are still refused.
CREATE TRIGGER SYSADM.IVX_DD INSTEAD OF DELETE ON SYSADM.IVX_D REFERENCING OLD TABLE AS OT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'D', 'del', K, A, N FROM OT; END ||| CREATE FUNCTION sysadm.ivx_dd() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('D', 'del', OLD.k, OLD.a, OLD.n); RETURN OLD; END $$; CREATE TRIGGER ivx_dd INSTEAD OF DELETE ON sysadm.ivx_d FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_dd()
UPDATE SYSADM.IVX_D SET A = 0 WHERE K = 1 ||| UPDATE sysadm.ivx_d SET a = 0 WHERE k = 1
INSERT INTO SYSADM.IVX_D (K, A, N) SELECT K, A, 0 FROM SYSADM.IVX_B ||| INSERT INTO sysadm.ivx_d (k, a, n) SELECT k, a, 0 FROM sysadm.ivx_b
DELETE FROM SYSADM.IVX_D WHERE K = 2 ||| DELETE FROM sysadm.ivx_d WHERE k = 2
DELETE FROM SYSADM.IVX_D WHERE A > 500 ||| DELETE FROM sysadm.ivx_d WHERE a > 500
DELETE FROM SYSADM.IVX_D ||| DELETE FROM sysadm.ivx_d
SELECT V, OP, K, A, N FROM SYSADM.IVX_L ORDER BY V, OP, K, A ||| SELECT v, op, k, a, n FROM sysadm.ivx_l ORDER BY v, op, k, a
SELECT K, A FROM SYSADM.IVX_B ORDER BY K ||| SELECT k, a FROM sysadm.ivx_b ORDER BY k
DELETE FROM SYSADM.IVX_L ||| DELETE FROM sysadm.ivx_l
CREATE TRIGGER SYSADM.IVX_DU INSTEAD OF UPDATE ON SYSADM.IVX_D REFERENCING OLD TABLE AS OT NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'D', 'old', K, A, N FROM OT; INSERT INTO SYSADM.IVX_L SELECT 'D', 'new', K, A, N FROM NT; END ||| CREATE FUNCTION sysadm.ivx_du() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('D', 'old', OLD.k, OLD.a, OLD.n); INSERT INTO sysadm.ivx_l VALUES ('D', 'new', NEW.k, NEW.a, NEW.n); RETURN NEW; END $$; CREATE TRIGGER ivx_du INSTEAD OF UPDATE ON sysadm.ivx_d FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_du()
UPDATE SYSADM.IVX_D SET A = A + 1 WHERE K = 2 ||| UPDATE sysadm.ivx_d SET a = a + 1 WHERE k = 2
UPDATE SYSADM.IVX_D SET A = 0, K = K + 5 ||| UPDATE sysadm.ivx_d SET a = 0, k = k + 5
UPDATE SYSADM.IVX_D SET N = NULL WHERE K > 7 ||| UPDATE sysadm.ivx_d SET n = NULL WHERE k > 7
SELECT V, OP, K, A, N FROM SYSADM.IVX_L ORDER BY V, OP, K, A ||| SELECT v, op, k, a, n FROM sysadm.ivx_l ORDER BY v, op, k, a
SELECT K, A FROM SYSADM.IVX_B ORDER BY K ||| SELECT k, a FROM sysadm.ivx_b ORDER BY k
DELETE FROM SYSADM.IVX_L ||| DELETE FROM sysadm.ivx_l
CREATE TRIGGER SYSADM.IVX_DI INSTEAD OF INSERT ON SYSADM.IVX_D REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'D', 'ins', K, A, N FROM NT; INSERT INTO SYSADM.IVX_B (K, A) SELECT K + 100, A FROM NT; END ||| CREATE FUNCTION sysadm.ivx_di() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('D', 'ins', NEW.k, NEW.a, NEW.n); INSERT INTO sysadm.ivx_b (k, a) VALUES (NEW.k + 100, NEW.a); RETURN NEW; END $$; CREATE TRIGGER ivx_di INSTEAD OF INSERT ON sysadm.ivx_d FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_di()
INSERT INTO SYSADM.IVX_D (K, A, N) VALUES (9, 90, 900) ||| INSERT INTO sysadm.ivx_d (k, a, n) VALUES (9, 90, 900)
INSERT INTO SYSADM.IVX_D (K, A, N) SELECT K + 10, A, 0 FROM SYSADM.IVX_B WHERE K > 1 AND K < 100 ||| INSERT INTO sysadm.ivx_d (k, a, n) SELECT k + 10, a, 0 FROM sysadm.ivx_b WHERE k > 1 AND k < 100
INSERT INTO SYSADM.IVX_D (K, A, N) SELECT K, N, N FROM SYSADM.IVX_C WHERE K > 5 ||| INSERT INTO sysadm.ivx_d (k, a, n) SELECT k, n, n FROM sysadm.ivx_c WHERE k > 5
SELECT V, OP, K, A, N FROM SYSADM.IVX_L ORDER BY V, OP, K, A ||| SELECT v, op, k, a, n FROM sysadm.ivx_l ORDER BY v, op, k, a
SELECT K, A FROM SYSADM.IVX_B ORDER BY K ||| SELECT k, a FROM sysadm.ivx_b ORDER BY k
DELETE FROM SYSADM.IVX_L ||| DELETE FROM sysadm.ivx_l
-- The body's rows taken back: the base table as it began.
DELETE FROM SYSADM.IVX_B WHERE K > 100 ||| DELETE FROM sysadm.ivx_b WHERE k > 100
-- A change's transition tables are laid out as its target's rows, not as those of a table its
-- query reads (INSERT ... SELECT, a subquery) with a shorter or a longer row.
CREATE TABLE SYSADM.IVX_W (K INTEGER NOT NULL, A INTEGER, D VARCHAR(40), PRIMARY KEY (K)) ||| CREATE TABLE sysadm.ivx_w (k integer NOT NULL, a integer, d varchar(40), PRIMARY KEY (k))
CREATE TABLE SYSADM.IVX_N (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K)) ||| CREATE TABLE sysadm.ivx_n (k integer NOT NULL, a integer, PRIMARY KEY (k))
CREATE TABLE SYSADM.IVX_X (K INTEGER NOT NULL, A INTEGER, D VARCHAR(40), E VARCHAR(40), F VARCHAR(40), PRIMARY KEY (K)) ||| CREATE TABLE sysadm.ivx_x (k integer NOT NULL, a integer, d varchar(40), e varchar(40), f varchar(40), PRIMARY KEY (k))
CREATE TABLE SYSADM.IVX_WL (OP VARCHAR(4), K INTEGER, A INTEGER, D VARCHAR(40)) ||| CREATE TABLE sysadm.ivx_wl (op varchar(4), k integer, a integer, d varchar(40))
INSERT INTO SYSADM.IVX_X VALUES (1, 11, 'dddddddddddddddddddddddddddddddddddddd', 'eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee', 'eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee') ||| INSERT INTO sysadm.ivx_x VALUES (1, 11, 'dddddddddddddddddddddddddddddddddddddd', 'eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee', 'eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee')
INSERT INTO SYSADM.IVX_X VALUES (2, 22, 'x', 'eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee', 'eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee') ||| INSERT INTO sysadm.ivx_x VALUES (2, 22, 'x', 'eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee', 'eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee')
CREATE TRIGGER SYSADM.IVX_WI AFTER INSERT ON SYSADM.IVX_W REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_WL SELECT 'w', K, A, D FROM NT; END ||| CREATE FUNCTION sysadm.ivx_wi() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_wl SELECT 'w', k, a, d FROM nt; RETURN NULL; END $$; CREATE TRIGGER ivx_wi AFTER INSERT ON sysadm.ivx_w REFERENCING NEW TABLE AS nt FOR EACH STATEMENT EXECUTE FUNCTION sysadm.ivx_wi()
CREATE TRIGGER SYSADM.IVX_WU AFTER UPDATE ON SYSADM.IVX_W REFERENCING OLD TABLE AS OT NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_WL SELECT 'wold', K, A, D FROM OT; INSERT INTO SYSADM.IVX_WL SELECT 'wnew', K, A, D FROM NT; END ||| CREATE FUNCTION sysadm.ivx_wu() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_wl SELECT 'wold', k, a, d FROM ot; INSERT INTO sysadm.ivx_wl SELECT 'wnew', k, a, d FROM nt; RETURN NULL; END $$; CREATE TRIGGER ivx_wu AFTER UPDATE ON sysadm.ivx_w REFERENCING OLD TABLE AS ot NEW TABLE AS nt FOR EACH STATEMENT EXECUTE FUNCTION sysadm.ivx_wu()
CREATE TRIGGER SYSADM.IVX_WD AFTER DELETE ON SYSADM.IVX_W REFERENCING OLD TABLE AS OT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_WL SELECT 'wdel', K, A, D FROM OT; END ||| CREATE FUNCTION sysadm.ivx_wd() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_wl SELECT 'wdel', k, a, d FROM ot; RETURN NULL; END $$; CREATE TRIGGER ivx_wd AFTER DELETE ON sysadm.ivx_w REFERENCING OLD TABLE AS ot FOR EACH STATEMENT EXECUTE FUNCTION sysadm.ivx_wd()
CREATE TRIGGER SYSADM.IVX_NI AFTER INSERT ON SYSADM.IVX_N REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_WL SELECT 'n', K, A, CAST(NULL AS VARCHAR(40)) FROM NT; END ||| CREATE FUNCTION sysadm.ivx_ni() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_wl SELECT 'n', k, a, CAST(NULL AS varchar(40)) FROM nt; RETURN NULL; END $$; CREATE TRIGGER ivx_ni AFTER INSERT ON sysadm.ivx_n REFERENCING NEW TABLE AS nt FOR EACH STATEMENT EXECUTE FUNCTION sysadm.ivx_ni()
INSERT INTO SYSADM.IVX_W (K, A, D) SELECT K, A, 'dddddddddddddddddddddddddddddddddddddd' FROM SYSADM.IVX_B ||| INSERT INTO sysadm.ivx_w (k, a, d) SELECT k, a, 'dddddddddddddddddddddddddddddddddddddd' FROM sysadm.ivx_b
INSERT INTO SYSADM.IVX_W (K, A, D) SELECT K + 10, A, D FROM SYSADM.IVX_X ||| INSERT INTO sysadm.ivx_w (k, a, d) SELECT k + 10, a, d FROM sysadm.ivx_x
INSERT INTO SYSADM.IVX_N (K, A) SELECT K, A FROM SYSADM.IVX_X WHERE D <> 'x' ||| INSERT INTO sysadm.ivx_n (k, a) SELECT k, a FROM sysadm.ivx_x WHERE d <> 'x'
UPDATE SYSADM.IVX_W SET D = 'u' WHERE K IN (SELECT K FROM SYSADM.IVX_B WHERE K < 3) ||| UPDATE sysadm.ivx_w SET d = 'u' WHERE k IN (SELECT k FROM sysadm.ivx_b WHERE k < 3)
UPDATE SYSADM.IVX_W SET A = A + 1 WHERE K IN (SELECT K + 10 FROM SYSADM.IVX_X) ||| UPDATE sysadm.ivx_w SET a = a + 1 WHERE k IN (SELECT k + 10 FROM sysadm.ivx_x)
DELETE FROM SYSADM.IVX_W WHERE K IN (SELECT K + 10 FROM SYSADM.IVX_X WHERE D = 'x') ||| DELETE FROM sysadm.ivx_w WHERE k IN (SELECT k + 10 FROM sysadm.ivx_x WHERE d = 'x')
SELECT OP, K, A, D FROM SYSADM.IVX_WL ORDER BY OP, K ||| SELECT op, k, a, d FROM sysadm.ivx_wl ORDER BY op, k
SELECT K, A, D FROM SYSADM.IVX_W ORDER BY K ||| SELECT k, a, d FROM sysadm.ivx_w ORDER BY k
SELECT K, A FROM SYSADM.IVX_N ORDER BY K ||| SELECT k, a FROM sysadm.ivx_n ORDER BY k
-- Computed columns (an aggregate of a grouped view, an expression of a view of one table) read
-- through an instead trigger's transition tables: the triggers are made (they were refused, -12200
-- naming the view: the body's reads were taken for the INSERT's own use of the view), two of them
-- on one view, and each logs the computed values of the change's rows.
CREATE TABLE SYSADM.IVX_A (K INTEGER, A INTEGER) ||| CREATE TABLE sysadm.ivx_a (k integer, a integer)
INSERT INTO SYSADM.IVX_A (K, A) VALUES (1, 10) ||| INSERT INTO sysadm.ivx_a (k, a) VALUES (1, 10)
INSERT INTO SYSADM.IVX_A (K, A) VALUES (1, 15) ||| INSERT INTO sysadm.ivx_a (k, a) VALUES (1, 15)
INSERT INTO SYSADM.IVX_A (K, A) VALUES (2, 20) ||| INSERT INTO sysadm.ivx_a (k, a) VALUES (2, 20)
CREATE VIEW SYSADM.IVX_M AS SELECT K, MAX(A) AS M FROM SYSADM.IVX_A GROUP BY K ||| CREATE VIEW sysadm.ivx_m AS SELECT k, max(a) AS m FROM sysadm.ivx_a GROUP BY k
CREATE TRIGGER SYSADM.IVX_MD INSTEAD OF DELETE ON SYSADM.IVX_M REFERENCING OLD TABLE AS OT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'M', 'del', K, M, M * 2 FROM OT; END ||| CREATE FUNCTION sysadm.ivx_md() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('M', 'del', OLD.k, OLD.m, OLD.m * 2); RETURN OLD; END $$; CREATE TRIGGER ivx_md INSTEAD OF DELETE ON sysadm.ivx_m FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_md()
CREATE TRIGGER SYSADM.IVX_MU INSTEAD OF UPDATE ON SYSADM.IVX_M REFERENCING OLD TABLE AS OT NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'M', 'old', K, M, M + 1 FROM OT; INSERT INTO SYSADM.IVX_L SELECT 'M', 'new', K, M, K + M FROM NT; END ||| CREATE FUNCTION sysadm.ivx_mu() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('M', 'old', OLD.k, OLD.m, OLD.m + 1); INSERT INTO sysadm.ivx_l VALUES ('M', 'new', NEW.k, NEW.m, NEW.k + NEW.m); RETURN NEW; END $$; CREATE TRIGGER ivx_mu INSTEAD OF UPDATE ON sysadm.ivx_m FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_mu()
DELETE FROM SYSADM.IVX_M WHERE K = 2 ||| DELETE FROM sysadm.ivx_m WHERE k = 2
DELETE FROM SYSADM.IVX_M ||| DELETE FROM sysadm.ivx_m
UPDATE SYSADM.IVX_M SET M = M + 100 WHERE K = 1 ||| UPDATE sysadm.ivx_m SET m = m + 100 WHERE k = 1
SELECT V, OP, K, A, N FROM SYSADM.IVX_L WHERE V = 'M' ORDER BY OP, K, A ||| SELECT v, op, k, a, n FROM sysadm.ivx_l WHERE v = 'M' ORDER BY op, k, a
SELECT K, A FROM SYSADM.IVX_A ORDER BY K, A ||| SELECT k, a FROM sysadm.ivx_a ORDER BY k, a
CREATE VIEW SYSADM.IVX_E AS SELECT K, A + 1 AS E FROM SYSADM.IVX_A ||| CREATE VIEW sysadm.ivx_e AS SELECT k, a + 1 AS e FROM sysadm.ivx_a
CREATE TRIGGER SYSADM.IVX_ED INSTEAD OF DELETE ON SYSADM.IVX_E REFERENCING OLD TABLE AS OT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'E', 'del', K, E, E * K FROM OT; END ||| CREATE FUNCTION sysadm.ivx_ed() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('E', 'del', OLD.k, OLD.e, OLD.e * OLD.k); RETURN OLD; END $$; CREATE TRIGGER ivx_ed INSTEAD OF DELETE ON sysadm.ivx_e FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_ed()
DELETE FROM SYSADM.IVX_E WHERE K = 1 ||| DELETE FROM sysadm.ivx_e WHERE k = 1
SELECT V, OP, K, A, N FROM SYSADM.IVX_L WHERE V = 'E' ORDER BY OP, K, A ||| SELECT v, op, k, a, n FROM sysadm.ivx_l WHERE v = 'E' ORDER BY op, k, a
SELECT K, A FROM SYSADM.IVX_A ORDER BY K, A ||| SELECT k, a FROM sysadm.ivx_a ORDER BY k, a
-- A grouped view changed by INSERT ... SELECT from itself (and from another grouped view): its
-- instead trigger of INSERT takes the rows the query gives, without and with NEW TABLE; one group
-- first, so that a statement trigger without a transition table and PostgreSQL's row trigger fire
-- alike.
CREATE TABLE SYSADM.IVX_J1 (K INTEGER, A INTEGER) ||| create table sysadm.ivx_j1 (k integer, a integer)
INSERT INTO SYSADM.IVX_J1 (K, A) VALUES (1, 10) ||| insert into sysadm.ivx_j1 (k, a) values (1, 10)
CREATE VIEW SYSADM.IVX_JV AS SELECT K, SUM(A) AS S FROM SYSADM.IVX_J1 GROUP BY K ||| create view sysadm.ivx_jv as select k, sum(a) as s from sysadm.ivx_j1 group by k
CREATE TRIGGER SYSADM.IVX_JT INSTEAD OF INSERT ON SYSADM.IVX_JV FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L VALUES ('Q', 'ins', 0, 0, 0); END ||| CREATE FUNCTION sysadm.ivx_jt() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('Q', 'ins', 0, 0, 0); RETURN NEW; END $$; CREATE TRIGGER ivx_jt INSTEAD OF INSERT ON sysadm.ivx_jv FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_jt()
INSERT INTO SYSADM.IVX_JV SELECT K + 10, S FROM SYSADM.IVX_JV ||| insert into sysadm.ivx_jv select k + 10, s from sysadm.ivx_jv
SELECT V, OP, K, A, N FROM SYSADM.IVX_L WHERE V = 'Q' ORDER BY OP, K, A ||| select v, op, k, a, n from sysadm.ivx_l where v = 'Q' order by op, k, a
INSERT INTO SYSADM.IVX_J1 (K, A) VALUES (1, 5) ||| insert into sysadm.ivx_j1 (k, a) values (1, 5)
INSERT INTO SYSADM.IVX_J1 (K, A) VALUES (2, 20) ||| insert into sysadm.ivx_j1 (k, a) values (2, 20)
CREATE VIEW SYSADM.IVX_JN AS SELECT K, SUM(A) AS S FROM SYSADM.IVX_J1 GROUP BY K ||| create view sysadm.ivx_jn as select k, sum(a) as s from sysadm.ivx_j1 group by k
CREATE TRIGGER SYSADM.IVX_JNT INSTEAD OF INSERT ON SYSADM.IVX_JN REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'N', 'ins', K, S, 0 FROM NT; INSERT INTO SYSADM.IVX_J1 SELECT K, S FROM NT WHERE K > 30; END ||| CREATE FUNCTION sysadm.ivx_jnt() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('N', 'ins', NEW.k, NEW.s, 0); IF NEW.k > 30 THEN INSERT INTO sysadm.ivx_j1 VALUES (NEW.k, NEW.s); END IF; RETURN NEW; END $$; CREATE TRIGGER ivx_jnt INSTEAD OF INSERT ON sysadm.ivx_jn FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_jnt()
INSERT INTO SYSADM.IVX_JN SELECT K + 10, S FROM SYSADM.IVX_JN ||| insert into sysadm.ivx_jn select k + 10, s from sysadm.ivx_jn
INSERT INTO SYSADM.IVX_JN (S, K) SELECT S * 2, K + 20 FROM SYSADM.IVX_JN WHERE S > 16 ||| insert into sysadm.ivx_jn (s, k) select s * 2, k + 20 from sysadm.ivx_jn where s > 16
INSERT INTO SYSADM.IVX_JN SELECT K + 30, S FROM SYSADM.IVX_JV WHERE K = 2 ||| insert into sysadm.ivx_jn select k + 30, s from sysadm.ivx_jv where k = 2
SELECT V, OP, K, A, N FROM SYSADM.IVX_L WHERE V = 'N' ORDER BY V, OP, K, A ||| select v, op, k, a, n from sysadm.ivx_l where v = 'N' order by v, op, k, a
SELECT K, A FROM SYSADM.IVX_J1 ORDER BY K, A ||| select k, a from sysadm.ivx_j1 order by k, a
-- A view of one table computing a column, its instead triggers without transition tables: a
-- condition on the computed column finds the rows through the view's query (one row each here,
-- so that a statement trigger and PostgreSQL's row trigger fire alike).
CREATE VIEW SYSADM.IVX_F AS SELECT K, A + 1 AS E FROM SYSADM.IVX_A ||| create view sysadm.ivx_f as select k, a + 1 as e from sysadm.ivx_a
CREATE TRIGGER SYSADM.IVX_FD INSTEAD OF DELETE ON SYSADM.IVX_F FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L VALUES ('F', 'del', 0, 0, 0); END ||| CREATE FUNCTION sysadm.ivx_fd() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('F', 'del', 0, 0, 0); RETURN OLD; END $$; CREATE TRIGGER ivx_fd INSTEAD OF DELETE ON sysadm.ivx_f FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_fd()
CREATE TRIGGER SYSADM.IVX_FU INSTEAD OF UPDATE ON SYSADM.IVX_F FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L VALUES ('F', 'upd', 0, 0, 0); END ||| CREATE FUNCTION sysadm.ivx_fu() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('F', 'upd', 0, 0, 0); RETURN NEW; END $$; CREATE TRIGGER ivx_fu INSTEAD OF UPDATE ON sysadm.ivx_f FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_fu()
DELETE FROM SYSADM.IVX_F WHERE E = 21 ||| delete from sysadm.ivx_f where e = 21
UPDATE SYSADM.IVX_F SET K = 9 WHERE E = 11 ||| update sysadm.ivx_f set k = 9 where e = 11
UPDATE SYSADM.IVX_F SET K = K + 1 WHERE E * 2 > 40 ||| update sysadm.ivx_f set k = k + 1 where e * 2 > 40
SELECT V, OP, K, A, N FROM SYSADM.IVX_L WHERE V = 'F' ORDER BY V, OP, K, A ||| select v, op, k, a, n from sysadm.ivx_l where v = 'F' order by v, op, k, a
SELECT K, A FROM SYSADM.IVX_A ORDER BY K, A ||| select k, a from sysadm.ivx_a order by k, a
-- A value for the computed column, taken by the trigger without a transition table (one row).
UPDATE SYSADM.IVX_F SET E = 5 WHERE K = 2 ||| update sysadm.ivx_f set e = 5 where k = 2
SELECT V, OP, K, A, N FROM SYSADM.IVX_L WHERE V = 'F' ORDER BY V, OP, K, A ||| select v, op, k, a, n from sysadm.ivx_l where v = 'F' order by v, op, k, a
-- A view of one table computing a column, its instead triggers keeping transition tables: a
-- condition on the computed column and a value for it reach the triggers, whose transition tables
-- hold the view's rows (the computed column's values, or the value the change gives it); the
-- table changes only as the bodies change it.
CREATE TABLE SYSADM.IVX_H (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K)) ||| create table sysadm.ivx_h (k integer not null, a integer, primary key (k))
INSERT INTO SYSADM.IVX_H (K, A) VALUES (1, 10) ||| insert into sysadm.ivx_h (k, a) values (1, 10)
INSERT INTO SYSADM.IVX_H (K, A) VALUES (2, 20) ||| insert into sysadm.ivx_h (k, a) values (2, 20)
INSERT INTO SYSADM.IVX_H (K, A) VALUES (3, 30) ||| insert into sysadm.ivx_h (k, a) values (3, 30)
CREATE VIEW SYSADM.IVX_P (K, A, E) AS SELECT K, A, A * 2 FROM SYSADM.IVX_H ||| create view sysadm.ivx_p (k, a, e) as select k, a, a * 2 from sysadm.ivx_h
CREATE TRIGGER SYSADM.IVX_PD INSTEAD OF DELETE ON SYSADM.IVX_P REFERENCING OLD TABLE AS OT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'P', 'del', K, A, E FROM OT; END ||| CREATE FUNCTION sysadm.ivx_pd() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('P', 'del', OLD.k, OLD.a, OLD.e); RETURN OLD; END $$; CREATE TRIGGER ivx_pd INSTEAD OF DELETE ON sysadm.ivx_p FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_pd()
CREATE TRIGGER SYSADM.IVX_PU INSTEAD OF UPDATE ON SYSADM.IVX_P REFERENCING OLD TABLE AS OT NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'P', 'old', K, A, E FROM OT; INSERT INTO SYSADM.IVX_L SELECT 'P', 'new', K, A, E FROM NT; END ||| CREATE FUNCTION sysadm.ivx_pu() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('P', 'old', OLD.k, OLD.a, OLD.e); INSERT INTO sysadm.ivx_l VALUES ('P', 'new', NEW.k, NEW.a, NEW.e); RETURN NEW; END $$; CREATE TRIGGER ivx_pu INSTEAD OF UPDATE ON sysadm.ivx_p FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_pu()
CREATE TRIGGER SYSADM.IVX_PI INSTEAD OF INSERT ON SYSADM.IVX_P REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L SELECT 'P', 'ins', K, A, E FROM NT; END ||| CREATE FUNCTION sysadm.ivx_pi() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l VALUES ('P', 'ins', NEW.k, NEW.a, NEW.e); RETURN NEW; END $$; CREATE TRIGGER ivx_pi INSTEAD OF INSERT ON sysadm.ivx_p FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_pi()
DELETE FROM SYSADM.IVX_P WHERE E = 40 ||| delete from sysadm.ivx_p where e = 40
DELETE FROM SYSADM.IVX_P WHERE E > 100 ||| delete from sysadm.ivx_p where e > 100
DELETE FROM SYSADM.IVX_P WHERE E < 50 AND K <> 2 ||| delete from sysadm.ivx_p where e < 50 and k <> 2
UPDATE SYSADM.IVX_P SET E = 5 WHERE K = 1 ||| update sysadm.ivx_p set e = 5 where k = 1
UPDATE SYSADM.IVX_P SET A = A + 1 WHERE E >= 40 ||| update sysadm.ivx_p set a = a + 1 where e >= 40
UPDATE SYSADM.IVX_P SET E = E + 1, A = E ||| update sysadm.ivx_p set e = e + 1, a = e
INSERT INTO SYSADM.IVX_P (K, A) VALUES (7, 70) ||| insert into sysadm.ivx_p (k, a) values (7, 70)
INSERT INTO SYSADM.IVX_P VALUES (8, 80, 1) ||| insert into sysadm.ivx_p values (8, 80, 1)
SELECT V, OP, K, A, N FROM SYSADM.IVX_L WHERE V = 'P' ORDER BY V, OP, K, A, N ||| select v, op, k, a, n from sysadm.ivx_l where v = 'P' order by v, op, k, a, n
SELECT K, A FROM SYSADM.IVX_H ORDER BY K ||| select k, a from sysadm.ivx_h order by k
-- The view read as it stands: the computed column from the table's rows, which no change reached.
SELECT K, A, E FROM SYSADM.IVX_P ORDER BY K ||| select k, a, e from sysadm.ivx_p order by k
-- A body that changes the table itself, with what its transition table holds.
CREATE TABLE SYSADM.IVX_HB (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K)) ||| create table sysadm.ivx_hb (k integer not null, a integer, primary key (k))
INSERT INTO SYSADM.IVX_HB (K, A) VALUES (1, 10) ||| insert into sysadm.ivx_hb (k, a) values (1, 10)
INSERT INTO SYSADM.IVX_HB (K, A) VALUES (2, 20) ||| insert into sysadm.ivx_hb (k, a) values (2, 20)
CREATE VIEW SYSADM.IVX_PB (K, A, E) AS SELECT K, A, A * 2 FROM SYSADM.IVX_HB ||| create view sysadm.ivx_pb (k, a, e) as select k, a, a * 2 from sysadm.ivx_hb
CREATE TRIGGER SYSADM.IVX_PBD INSTEAD OF DELETE ON SYSADM.IVX_PB REFERENCING OLD TABLE AS OT FOR EACH STATEMENT BEGIN ATOMIC DELETE FROM SYSADM.IVX_HB WHERE K IN (SELECT K FROM OT WHERE E = 40); END ||| CREATE FUNCTION sysadm.ivx_pbd() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN DELETE FROM sysadm.ivx_hb WHERE k = OLD.k AND OLD.e = 40; RETURN OLD; END $$; CREATE TRIGGER ivx_pbd INSTEAD OF DELETE ON sysadm.ivx_pb FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_pbd()
CREATE TRIGGER SYSADM.IVX_PBU INSTEAD OF UPDATE ON SYSADM.IVX_PB REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC DELETE FROM SYSADM.IVX_HB WHERE K IN (SELECT K FROM NT); INSERT INTO SYSADM.IVX_HB SELECT K, E FROM NT; END ||| CREATE FUNCTION sysadm.ivx_pbu() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN DELETE FROM sysadm.ivx_hb WHERE k = NEW.k; INSERT INTO sysadm.ivx_hb VALUES (NEW.k, NEW.e); RETURN NEW; END $$; CREATE TRIGGER ivx_pbu INSTEAD OF UPDATE ON sysadm.ivx_pb FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_pbu()
DELETE FROM SYSADM.IVX_PB WHERE E > 0 ||| delete from sysadm.ivx_pb where e > 0
UPDATE SYSADM.IVX_PB SET E = E + 3 WHERE E = 20 ||| update sysadm.ivx_pb set e = e + 3 where e = 20
SELECT K, A, E FROM SYSADM.IVX_PB ORDER BY K ||| select k, a, e from sysadm.ivx_pb order by k
-- Values an instead trigger's new transition table takes are assigned to the view's column types,
-- as an INSERT into the table assigns them: past a SMALLINT, INTEGER, DECIMAL(5,2) or FLOAT
-- column's range, or longer than a VARCHAR(3), the change is refused (the log's wider columns would
-- take the value). A view of the table's columns, and one computing a column beside them (its
-- changes find their rows through the view's query).
CREATE TABLE SYSADM.IVX_NB (K INTEGER NOT NULL, S SMALLINT, I INTEGER, D DECIMAL(5,2), F FLOAT, C VARCHAR(3), PRIMARY KEY (K)) ||| create table sysadm.ivx_nb (k integer not null, s smallint, i integer, d decimal(5,2), f float, c varchar(3), primary key (k))
CREATE TABLE SYSADM.IVX_NL (V VARCHAR(2), OP VARCHAR(4), K INTEGER, S INTEGER, I DECIMAL(15,0), D DECIMAL(15,2), F FLOAT, C VARCHAR(10)) ||| create table sysadm.ivx_nl (v varchar(2), op varchar(4), k integer, s integer, i decimal(15,0), d decimal(15,2), f float, c varchar(10))
INSERT INTO SYSADM.IVX_NB VALUES (1, 1, 1, 1.5, 2, 'a') ||| insert into sysadm.ivx_nb values (1, 1, 1, 1.5, 2, 'a')
INSERT INTO SYSADM.IVX_NB (K, S) VALUES (2, 70000) ||| insert into sysadm.ivx_nb (k, s) values (2, 70000)
INSERT INTO SYSADM.IVX_NB (K, I) VALUES (2, 3000000000) ||| insert into sysadm.ivx_nb (k, i) values (2, 3000000000)
INSERT INTO SYSADM.IVX_NB (K, D) VALUES (2, 1000) ||| insert into sysadm.ivx_nb (k, d) values (2, 1000)
INSERT INTO SYSADM.IVX_NB (K, F) VALUES (2, 1E400) ||| insert into sysadm.ivx_nb (k, f) values (2, 1E400)
INSERT INTO SYSADM.IVX_NB (K, C) VALUES (2, 'abcd') ||| insert into sysadm.ivx_nb (k, c) values (2, 'abcd')
CREATE VIEW SYSADM.IVX_NV AS SELECT K, S, I, D, F, C FROM SYSADM.IVX_NB ||| create view sysadm.ivx_nv as select k, s, i, d, f, c from sysadm.ivx_nb
CREATE VIEW SYSADM.IVX_NW (K, S, I, D, F, C, E) AS SELECT K, S, I, D, F, C, K * 2 FROM SYSADM.IVX_NB ||| create view sysadm.ivx_nw (k, s, i, d, f, c, e) as select k, s, i, d, f, c, k * 2 from sysadm.ivx_nb
CREATE TRIGGER SYSADM.IVX_NVI INSTEAD OF INSERT ON SYSADM.IVX_NV REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_NL SELECT 'V', 'ins', K, S, I, D, F, C FROM NT; END ||| CREATE FUNCTION sysadm.ivx_nvi() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_nl VALUES ('V', 'ins', NEW.k, NEW.s, NEW.i, NEW.d, NEW.f, NEW.c); RETURN NEW; END $$; CREATE TRIGGER ivx_nvi INSTEAD OF INSERT ON sysadm.ivx_nv FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_nvi()
CREATE TRIGGER SYSADM.IVX_NVU INSTEAD OF UPDATE ON SYSADM.IVX_NV REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_NL SELECT 'V', 'upd', K, S, I, D, F, C FROM NT; END ||| CREATE FUNCTION sysadm.ivx_nvu() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_nl VALUES ('V', 'upd', NEW.k, NEW.s, NEW.i, NEW.d, NEW.f, NEW.c); RETURN NEW; END $$; CREATE TRIGGER ivx_nvu INSTEAD OF UPDATE ON sysadm.ivx_nv FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_nvu()
CREATE TRIGGER SYSADM.IVX_NWI INSTEAD OF INSERT ON SYSADM.IVX_NW REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_NL SELECT 'W', 'ins', K, S, I, D, F, C FROM NT; END ||| CREATE FUNCTION sysadm.ivx_nwi() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_nl VALUES ('W', 'ins', NEW.k, NEW.s, NEW.i, NEW.d, NEW.f, NEW.c); RETURN NEW; END $$; CREATE TRIGGER ivx_nwi INSTEAD OF INSERT ON sysadm.ivx_nw FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_nwi()
CREATE TRIGGER SYSADM.IVX_NWU INSTEAD OF UPDATE ON SYSADM.IVX_NW REFERENCING OLD TABLE AS OT NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_NL SELECT 'W', 'upd', K, S, I, D, F, C FROM NT; END ||| CREATE FUNCTION sysadm.ivx_nwu() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_nl VALUES ('W', 'upd', NEW.k, NEW.s, NEW.i, NEW.d, NEW.f, NEW.c); RETURN NEW; END $$; CREATE TRIGGER ivx_nwu INSTEAD OF UPDATE ON sysadm.ivx_nw FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_nwu()
INSERT INTO SYSADM.IVX_NV (K, S) VALUES (5, 70000) ||| insert into sysadm.ivx_nv (k, s) values (5, 70000)
INSERT INTO SYSADM.IVX_NV (K, S) VALUES (5, -32769) ||| insert into sysadm.ivx_nv (k, s) values (5, -32769)
INSERT INTO SYSADM.IVX_NV (K, I) VALUES (5, 3000000000) ||| insert into sysadm.ivx_nv (k, i) values (5, 3000000000)
INSERT INTO SYSADM.IVX_NV (K, D) VALUES (5, 1000) ||| insert into sysadm.ivx_nv (k, d) values (5, 1000)
INSERT INTO SYSADM.IVX_NV (K, F) VALUES (5, 1E400) ||| insert into sysadm.ivx_nv (k, f) values (5, 1E400)
INSERT INTO SYSADM.IVX_NV (K, C) VALUES (5, 'abcd') ||| insert into sysadm.ivx_nv (k, c) values (5, 'abcd')
INSERT INTO SYSADM.IVX_NV (K, S) SELECT K + 5, S * 50000 FROM SYSADM.IVX_NB ||| insert into sysadm.ivx_nv (k, s) select k + 5, s * 50000 from sysadm.ivx_nb
INSERT INTO SYSADM.IVX_NV VALUES (6, 32767, 2147483647, 999.99, 3, 'xyz') ||| insert into sysadm.ivx_nv values (6, 32767, 2147483647, 999.99, 3, 'xyz')
UPDATE SYSADM.IVX_NV SET S = 70000 ||| update sysadm.ivx_nv set s = 70000
UPDATE SYSADM.IVX_NV SET S = S + 40000 WHERE K = 1 ||| update sysadm.ivx_nv set s = s + 40000 where k = 1
UPDATE SYSADM.IVX_NV SET I = -3000000000 ||| update sysadm.ivx_nv set i = -3000000000
UPDATE SYSADM.IVX_NV SET D = -1000 ||| update sysadm.ivx_nv set d = -1000
UPDATE SYSADM.IVX_NV SET F = -1E400 ||| update sysadm.ivx_nv set f = -1E400
UPDATE SYSADM.IVX_NV SET C = 'abcd' ||| update sysadm.ivx_nv set c = 'abcd'
UPDATE SYSADM.IVX_NV SET S = -32768, C = 'pq' WHERE K = 1 ||| update sysadm.ivx_nv set s = -32768, c = 'pq' where k = 1
INSERT INTO SYSADM.IVX_NW (K, S) VALUES (5, 70000) ||| insert into sysadm.ivx_nw (k, s) values (5, 70000)
INSERT INTO SYSADM.IVX_NW (K, I) VALUES (5, 3000000000) ||| insert into sysadm.ivx_nw (k, i) values (5, 3000000000)
INSERT INTO SYSADM.IVX_NW (K, D) VALUES (5, 1000) ||| insert into sysadm.ivx_nw (k, d) values (5, 1000)
INSERT INTO SYSADM.IVX_NW (K, F) VALUES (5, 1E400) ||| insert into sysadm.ivx_nw (k, f) values (5, 1E400)
INSERT INTO SYSADM.IVX_NW (K, C) VALUES (5, 'abcd') ||| insert into sysadm.ivx_nw (k, c) values (5, 'abcd')
INSERT INTO SYSADM.IVX_NW (K, S) SELECT K + 5, S * 50000 FROM SYSADM.IVX_NB ||| insert into sysadm.ivx_nw (k, s) select k + 5, s * 50000 from sysadm.ivx_nb
INSERT INTO SYSADM.IVX_NW (K, S, I, D, F, C) VALUES (7, 32767, -2147483648, -999.99, 4, 'xyz') ||| insert into sysadm.ivx_nw (k, s, i, d, f, c) values (7, 32767, -2147483648, -999.99, 4, 'xyz')
UPDATE SYSADM.IVX_NW SET S = 70000 WHERE E = 2 ||| update sysadm.ivx_nw set s = 70000 where e = 2
UPDATE SYSADM.IVX_NW SET I = I + 3000000000 ||| update sysadm.ivx_nw set i = i + 3000000000
UPDATE SYSADM.IVX_NW SET D = 1000 ||| update sysadm.ivx_nw set d = 1000
UPDATE SYSADM.IVX_NW SET F = 1E400 ||| update sysadm.ivx_nw set f = 1E400
UPDATE SYSADM.IVX_NW SET C = 'abcd' WHERE E > 0 ||| update sysadm.ivx_nw set c = 'abcd' where e > 0
UPDATE SYSADM.IVX_NW SET S = 32767, D = 12.5 WHERE E = 2 ||| update sysadm.ivx_nw set s = 32767, d = 12.5 where e = 2
SELECT V, OP, K, S, I, D, F, C FROM SYSADM.IVX_NL ORDER BY V, OP, K ||| select v, op, k, s, i, d, f, c from sysadm.ivx_nl order by v, op, k
SELECT K, S, I, D, F, C FROM SYSADM.IVX_NB ORDER BY K ||| select k, s, i, d, f, c from sysadm.ivx_nb order by k
-- A view all of whose columns are computed, its instead triggers keeping no transition table: each
-- change of it runs the trigger and changes only what the body changes; the rows found by a
-- condition on the computed column. Without a trigger of the event UPDATE and INSERT are refused.
CREATE TABLE SYSADM.IVX_CB (K INTEGER NOT NULL, A INTEGER, PRIMARY KEY (K)) ||| create table sysadm.ivx_cb (k integer not null, a integer, primary key (k))
INSERT INTO SYSADM.IVX_CB (K, A) VALUES (1, 10) ||| insert into sysadm.ivx_cb (k, a) values (1, 10)
INSERT INTO SYSADM.IVX_CB (K, A) VALUES (2, 20) ||| insert into sysadm.ivx_cb (k, a) values (2, 20)
INSERT INTO SYSADM.IVX_CB (K, A) VALUES (3, 30) ||| insert into sysadm.ivx_cb (k, a) values (3, 30)
CREATE VIEW SYSADM.IVX_CC (X) AS SELECT A * 2 FROM SYSADM.IVX_CB ||| create view sysadm.ivx_cc (x) as select a * 2 from sysadm.ivx_cb
UPDATE SYSADM.IVX_CC SET X = 0 ||| update sysadm.ivx_cc set x = 0
INSERT INTO SYSADM.IVX_CC VALUES (5) ||| insert into sysadm.ivx_cc values (5)
CREATE TRIGGER SYSADM.IVX_CCU INSTEAD OF UPDATE ON SYSADM.IVX_CC FOR EACH STATEMENT BEGIN ATOMIC UPDATE SYSADM.IVX_CB SET A = 7 WHERE K = 1; END ||| CREATE FUNCTION sysadm.ivx_ccu() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN UPDATE sysadm.ivx_cb SET a = 7 WHERE k = 1; RETURN NEW; END $$; CREATE TRIGGER ivx_ccu INSTEAD OF UPDATE ON sysadm.ivx_cc FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_ccu()
CREATE TRIGGER SYSADM.IVX_CCD INSTEAD OF DELETE ON SYSADM.IVX_CC FOR EACH STATEMENT BEGIN ATOMIC DELETE FROM SYSADM.IVX_CB WHERE K = 3; END ||| CREATE FUNCTION sysadm.ivx_ccd() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN DELETE FROM sysadm.ivx_cb WHERE k = 3; RETURN OLD; END $$; CREATE TRIGGER ivx_ccd INSTEAD OF DELETE ON sysadm.ivx_cc FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_ccd()
INSERT INTO SYSADM.IVX_CC VALUES (5) ||| insert into sysadm.ivx_cc values (5)
UPDATE SYSADM.IVX_CC SET X = 0 WHERE X = 40 ||| update sysadm.ivx_cc set x = 0 where x = 40
SELECT K, A FROM SYSADM.IVX_CB ORDER BY K ||| select k, a from sysadm.ivx_cb order by k
UPDATE SYSADM.IVX_CC SET X = X + 1 ||| update sysadm.ivx_cc set x = x + 1
DELETE FROM SYSADM.IVX_CC WHERE X = 60 ||| delete from sysadm.ivx_cc where x = 60
SELECT K, A FROM SYSADM.IVX_CB ORDER BY K ||| select k, a from sysadm.ivx_cb order by k
DELETE FROM SYSADM.IVX_CC ||| delete from sysadm.ivx_cc
SELECT X FROM SYSADM.IVX_CC ORDER BY X ||| select x from sysadm.ivx_cc order by x
CREATE TRIGGER SYSADM.IVX_CCI INSTEAD OF INSERT ON SYSADM.IVX_CC FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_L (V, OP) VALUES ('C', 'ins'); END ||| CREATE FUNCTION sysadm.ivx_cci() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_l (v, op) VALUES ('C', 'ins'); RETURN NEW; END $$; CREATE TRIGGER ivx_cci INSTEAD OF INSERT ON sysadm.ivx_cc FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_cci()
INSERT INTO SYSADM.IVX_CC VALUES (5) ||| insert into sysadm.ivx_cc values (5)
INSERT INTO SYSADM.IVX_CC (X) SELECT A FROM SYSADM.IVX_CB WHERE K = 2 ||| insert into sysadm.ivx_cc (x) select a from sysadm.ivx_cb where k = 2
SELECT V, OP, K, A, N FROM SYSADM.IVX_L WHERE V = 'C' ORDER BY V, OP ||| select v, op, k, a, n from sysadm.ivx_l where v = 'C' order by v, op
SELECT K, A FROM SYSADM.IVX_CB ORDER BY K ||| select k, a from sysadm.ivx_cb order by k
-- A change of the all-computed view made by a trigger's body on another table and by a
-- procedure's: each runs the view's instead trigger as the change itself does.
CREATE TABLE SYSADM.IVX_CT (K INTEGER) ||| create table sysadm.ivx_ct (k integer)
CREATE TRIGGER SYSADM.IVX_CTI AFTER INSERT ON SYSADM.IVX_CT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_CC VALUES (9); UPDATE SYSADM.IVX_CC SET X = 0 WHERE X = 14; END ||| CREATE FUNCTION sysadm.ivx_cti() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_cc VALUES (9); UPDATE sysadm.ivx_cc SET x = 0 WHERE x = 14; RETURN NULL; END $$; CREATE TRIGGER ivx_cti AFTER INSERT ON sysadm.ivx_ct FOR EACH STATEMENT EXECUTE FUNCTION sysadm.ivx_cti()
INSERT INTO SYSADM.IVX_CT VALUES (1) ||| insert into sysadm.ivx_ct values (1)
CREATE PROCEDURE SYSADM.IVX_CP () MODIFIES SQL DATA BEGIN INSERT INTO SYSADM.IVX_CC VALUES (8); DELETE FROM SYSADM.IVX_CC WHERE X = 7; END ||| CREATE PROCEDURE sysadm.ivx_cp() LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_cc VALUES (8); DELETE FROM sysadm.ivx_cc WHERE x = 7; END $$
CALL SYSADM.IVX_CP () ||| call sysadm.ivx_cp()
SELECT V, OP, K, A, N FROM SYSADM.IVX_L WHERE V = 'C' ORDER BY V, OP ||| select v, op, k, a, n from sysadm.ivx_l where v = 'C' order by v, op
SELECT K, A FROM SYSADM.IVX_CB ORDER BY K ||| select k, a from sysadm.ivx_cb order by k
-- A view's columns of domains with checks, its instead triggers keeping transition tables: a value
-- breaking its column's domain is refused before the trigger runs (as an INSERT into the table
-- refuses it), on INSERT, INSERT ... SELECT and UPDATE, through a view of the table's columns and
-- through one computing a column beside them; a null and the values that meet the checks go through.
CREATE DOMAIN SYSADM.IVX_DP AS INTEGER CHECK (VALUE > 0) ||| create domain sysadm.ivx_dp as integer check (value > 0)
CREATE DOMAIN SYSADM.IVX_DC AS VARCHAR(3) CHECK (VALUE <> 'bad') ||| create domain sysadm.ivx_dc as varchar(3) check (value <> 'bad')
CREATE TABLE SYSADM.IVX_DB (K INTEGER NOT NULL, P SYSADM.IVX_DP, C SYSADM.IVX_DC, PRIMARY KEY (K)) ||| create table sysadm.ivx_db (k integer not null, p sysadm.ivx_dp, c sysadm.ivx_dc, primary key (k))
CREATE TABLE SYSADM.IVX_DL (V VARCHAR(2), OP VARCHAR(4), K INTEGER, P INTEGER, C VARCHAR(3)) ||| create table sysadm.ivx_dl (v varchar(2), op varchar(4), k integer, p integer, c varchar(3))
INSERT INTO SYSADM.IVX_DB VALUES (1, 1, 'a') ||| insert into sysadm.ivx_db values (1, 1, 'a')
INSERT INTO SYSADM.IVX_DB VALUES (2, 0, 'a') ||| insert into sysadm.ivx_db values (2, 0, 'a')
INSERT INTO SYSADM.IVX_DB VALUES (2, 2, 'bad') ||| insert into sysadm.ivx_db values (2, 2, 'bad')
CREATE VIEW SYSADM.IVX_DV AS SELECT K, P, C FROM SYSADM.IVX_DB ||| create view sysadm.ivx_dv as select k, p, c from sysadm.ivx_db
CREATE VIEW SYSADM.IVX_DW (K, P, C, E) AS SELECT K, P, C, K * 2 FROM SYSADM.IVX_DB ||| create view sysadm.ivx_dw (k, p, c, e) as select k, p, c, k * 2 from sysadm.ivx_db
CREATE TRIGGER SYSADM.IVX_DVI INSTEAD OF INSERT ON SYSADM.IVX_DV REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_DL SELECT 'V', 'ins', K, P, C FROM NT; END ||| CREATE FUNCTION sysadm.ivx_dvi() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_dl VALUES ('V', 'ins', NEW.k, NEW.p, NEW.c); RETURN NEW; END $$; CREATE TRIGGER ivx_dvi INSTEAD OF INSERT ON sysadm.ivx_dv FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_dvi()
CREATE TRIGGER SYSADM.IVX_DVU INSTEAD OF UPDATE ON SYSADM.IVX_DV REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_DL SELECT 'V', 'upd', K, P, C FROM NT; END ||| CREATE FUNCTION sysadm.ivx_dvu() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_dl VALUES ('V', 'upd', NEW.k, NEW.p, NEW.c); RETURN NEW; END $$; CREATE TRIGGER ivx_dvu INSTEAD OF UPDATE ON sysadm.ivx_dv FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_dvu()
CREATE TRIGGER SYSADM.IVX_DWI INSTEAD OF INSERT ON SYSADM.IVX_DW REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_DL SELECT 'W', 'ins', K, P, C FROM NT; END ||| CREATE FUNCTION sysadm.ivx_dwi() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_dl VALUES ('W', 'ins', NEW.k, NEW.p, NEW.c); RETURN NEW; END $$; CREATE TRIGGER ivx_dwi INSTEAD OF INSERT ON sysadm.ivx_dw FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_dwi()
CREATE TRIGGER SYSADM.IVX_DWU INSTEAD OF UPDATE ON SYSADM.IVX_DW REFERENCING OLD TABLE AS OT NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVX_DL SELECT 'W', 'upd', K, P, C FROM NT; END ||| CREATE FUNCTION sysadm.ivx_dwu() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivx_dl VALUES ('W', 'upd', NEW.k, NEW.p, NEW.c); RETURN NEW; END $$; CREATE TRIGGER ivx_dwu INSTEAD OF UPDATE ON sysadm.ivx_dw FOR EACH ROW EXECUTE FUNCTION sysadm.ivx_dwu()
INSERT INTO SYSADM.IVX_DV VALUES (5, 0, 'a') ||| insert into sysadm.ivx_dv values (5, 0, 'a')
INSERT INTO SYSADM.IVX_DV (K, C) VALUES (5, 'bad') ||| insert into sysadm.ivx_dv (k, c) values (5, 'bad')
INSERT INTO SYSADM.IVX_DV (K, P) SELECT K + 5, P - 1 FROM SYSADM.IVX_DB ||| insert into sysadm.ivx_dv (k, p) select k + 5, p - 1 from sysadm.ivx_db
INSERT INTO SYSADM.IVX_DV VALUES (5, 3, 'ok') ||| insert into sysadm.ivx_dv values (5, 3, 'ok')
INSERT INTO SYSADM.IVX_DV (K) VALUES (6) ||| insert into sysadm.ivx_dv (k) values (6)
UPDATE SYSADM.IVX_DV SET P = -1 ||| update sysadm.ivx_dv set p = -1
UPDATE SYSADM.IVX_DV SET C = 'bad' WHERE K = 1 ||| update sysadm.ivx_dv set c = 'bad' where k = 1
UPDATE SYSADM.IVX_DV SET P = P - 1 WHERE K = 1 ||| update sysadm.ivx_dv set p = p - 1 where k = 1
UPDATE SYSADM.IVX_DV SET P = P + 1, C = 'b' ||| update sysadm.ivx_dv set p = p + 1, c = 'b'
INSERT INTO SYSADM.IVX_DW (K, P) VALUES (5, -7) ||| insert into sysadm.ivx_dw (k, p) values (5, -7)
INSERT INTO SYSADM.IVX_DW (K, C) SELECT K + 5, 'bad' FROM SYSADM.IVX_DB ||| insert into sysadm.ivx_dw (k, c) select k + 5, 'bad' from sysadm.ivx_db
INSERT INTO SYSADM.IVX_DW (K, P, C) VALUES (7, 7, NULL) ||| insert into sysadm.ivx_dw (k, p, c) values (7, 7, null)
UPDATE SYSADM.IVX_DW SET P = 0 WHERE E = 2 ||| update sysadm.ivx_dw set p = 0 where e = 2
UPDATE SYSADM.IVX_DW SET C = 'bad' ||| update sysadm.ivx_dw set c = 'bad'
UPDATE SYSADM.IVX_DW SET P = 4 WHERE E = 2 ||| update sysadm.ivx_dw set p = 4 where e = 2
SELECT V, OP, K, P, C FROM SYSADM.IVX_DL ORDER BY V, OP, K ||| select v, op, k, p, c from sysadm.ivx_dl order by v, op, k
SELECT K, P, C FROM SYSADM.IVX_DB ORDER BY K ||| select k, p, c from sysadm.ivx_db order by k
