-- Changes through views made over a view with instead triggers, run in order by
-- routines/tests/started/instead_triggers_test.cc on our server and by
-- routines/tests/scripts/instead_view_chains_pg15.sh on PostgreSQL 15. PostgreSQL runs the inner
-- view's trigger for a change through the outer view; here the change is refused (-12258, naming
-- the inner view). Either way the table keeps its rows; the log PostgreSQL's triggers wrote is
-- cleared after them. A change through the inner view runs its trigger in both; through a view
-- over a view whose trigger is of another event the table changes in both (its DELETE, the
-- trigger's event, runs the trigger there and is refused here).
CREATE TABLE SYSADM.IVC_B (K INTEGER, A INTEGER) ||| create table sysadm.ivc_b (k integer, a integer)
INSERT INTO SYSADM.IVC_B (K, A) VALUES (1, 10) ||| insert into sysadm.ivc_b (k, a) values (1, 10)
INSERT INTO SYSADM.IVC_B (K, A) VALUES (2, 20) ||| insert into sysadm.ivc_b (k, a) values (2, 20)
INSERT INTO SYSADM.IVC_B (K, A) VALUES (3, 30) ||| insert into sysadm.ivc_b (k, a) values (3, 30)
CREATE TABLE SYSADM.IVC_L (OP VARCHAR(4), K INTEGER, A INTEGER) ||| create table sysadm.ivc_l (op varchar(4), k integer, a integer)
CREATE VIEW SYSADM.IVC_V AS SELECT K, A FROM SYSADM.IVC_B ||| create view sysadm.ivc_v as select k, a from sysadm.ivc_b
CREATE TRIGGER SYSADM.IVC_VU INSTEAD OF UPDATE ON SYSADM.IVC_V REFERENCING OLD TABLE AS OT NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVC_L SELECT 'old', K, A FROM OT; INSERT INTO SYSADM.IVC_L SELECT 'new', K, A FROM NT; END ||| CREATE FUNCTION sysadm.ivc_vu() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivc_l VALUES ('old', OLD.k, OLD.a); INSERT INTO sysadm.ivc_l VALUES ('new', NEW.k, NEW.a); RETURN NEW; END $$; CREATE TRIGGER ivc_vu INSTEAD OF UPDATE ON sysadm.ivc_v FOR EACH ROW EXECUTE FUNCTION sysadm.ivc_vu()
CREATE TRIGGER SYSADM.IVC_VD INSTEAD OF DELETE ON SYSADM.IVC_V REFERENCING OLD TABLE AS OT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVC_L SELECT 'del', K, A FROM OT; END ||| CREATE FUNCTION sysadm.ivc_vd() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivc_l VALUES ('del', OLD.k, OLD.a); RETURN OLD; END $$; CREATE TRIGGER ivc_vd INSTEAD OF DELETE ON sysadm.ivc_v FOR EACH ROW EXECUTE FUNCTION sysadm.ivc_vd()
CREATE TRIGGER SYSADM.IVC_VI INSTEAD OF INSERT ON SYSADM.IVC_V REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVC_L SELECT 'ins', K, A FROM NT; END ||| CREATE FUNCTION sysadm.ivc_vi() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivc_l VALUES ('ins', NEW.k, NEW.a); RETURN NEW; END $$; CREATE TRIGGER ivc_vi INSTEAD OF INSERT ON sysadm.ivc_v FOR EACH ROW EXECUTE FUNCTION sysadm.ivc_vi()
CREATE VIEW SYSADM.IVC_W AS SELECT K, A FROM SYSADM.IVC_V ||| create view sysadm.ivc_w as select k, a from sysadm.ivc_v
CREATE VIEW SYSADM.IVC_X AS SELECT A, K FROM SYSADM.IVC_W WHERE K > 0 ||| create view sysadm.ivc_x as select a, k from sysadm.ivc_w where k > 0
UPDATE SYSADM.IVC_W SET A = 0 WHERE K = 1 ||| update sysadm.ivc_w set a = 0 where k = 1
UPDATE SYSADM.IVC_W SET A = A + 1 ||| update sysadm.ivc_w set a = a + 1
DELETE FROM SYSADM.IVC_W WHERE K = 2 ||| delete from sysadm.ivc_w where k = 2
DELETE FROM SYSADM.IVC_W ||| delete from sysadm.ivc_w
INSERT INTO SYSADM.IVC_W (K, A) VALUES (5, 50) ||| insert into sysadm.ivc_w (k, a) values (5, 50)
INSERT INTO SYSADM.IVC_W (K, A) SELECT K + 10, A FROM SYSADM.IVC_B WHERE K < 3 ||| insert into sysadm.ivc_w (k, a) select k + 10, a from sysadm.ivc_b where k < 3
SELECT K, A FROM SYSADM.IVC_B ORDER BY K ||| select k, a from sysadm.ivc_b order by k
UPDATE SYSADM.IVC_X SET A = 0 WHERE K = 1 ||| update sysadm.ivc_x set a = 0 where k = 1
UPDATE SYSADM.IVC_X SET A = A + 1 ||| update sysadm.ivc_x set a = a + 1
DELETE FROM SYSADM.IVC_X WHERE K = 2 ||| delete from sysadm.ivc_x where k = 2
DELETE FROM SYSADM.IVC_X ||| delete from sysadm.ivc_x
INSERT INTO SYSADM.IVC_X (K, A) VALUES (5, 50) ||| insert into sysadm.ivc_x (k, a) values (5, 50)
INSERT INTO SYSADM.IVC_X (K, A) SELECT K + 10, A FROM SYSADM.IVC_B WHERE K < 3 ||| insert into sysadm.ivc_x (k, a) select k + 10, a from sysadm.ivc_b where k < 3
SELECT K, A FROM SYSADM.IVC_B ORDER BY K ||| select k, a from sysadm.ivc_b order by k
DELETE FROM SYSADM.IVC_L ||| delete from sysadm.ivc_l
UPDATE SYSADM.IVC_V SET A = 0 WHERE K = 1 ||| update sysadm.ivc_v set a = 0 where k = 1
DELETE FROM SYSADM.IVC_V WHERE K > 1 ||| delete from sysadm.ivc_v where k > 1
INSERT INTO SYSADM.IVC_V (K, A) SELECT K + 10, A FROM SYSADM.IVC_B WHERE K < 3 ||| insert into sysadm.ivc_v (k, a) select k + 10, a from sysadm.ivc_b where k < 3
SELECT OP, K, A FROM SYSADM.IVC_L ORDER BY OP, K, A ||| select op, k, a from sysadm.ivc_l order by op, k, a
SELECT K, A FROM SYSADM.IVC_B ORDER BY K ||| select k, a from sysadm.ivc_b order by k
CREATE VIEW SYSADM.IVC_V2 AS SELECT K, A FROM SYSADM.IVC_B ||| create view sysadm.ivc_v2 as select k, a from sysadm.ivc_b
CREATE TRIGGER SYSADM.IVC_V2D INSTEAD OF DELETE ON SYSADM.IVC_V2 FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVC_L VALUES ('d2', 0, 0); END ||| CREATE FUNCTION sysadm.ivc_v2d() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivc_l VALUES ('d2', 0, 0); RETURN OLD; END $$; CREATE TRIGGER ivc_v2d INSTEAD OF DELETE ON sysadm.ivc_v2 FOR EACH ROW EXECUTE FUNCTION sysadm.ivc_v2d()
CREATE VIEW SYSADM.IVC_W2 AS SELECT K, A FROM SYSADM.IVC_V2 ||| create view sysadm.ivc_w2 as select k, a from sysadm.ivc_v2
UPDATE SYSADM.IVC_W2 SET A = A + 1 WHERE K < 3 ||| update sysadm.ivc_w2 set a = a + 1 where k < 3
INSERT INTO SYSADM.IVC_W2 (K, A) VALUES (4, 40) ||| insert into sysadm.ivc_w2 (k, a) values (4, 40)
DELETE FROM SYSADM.IVC_W2 WHERE K = 3 ||| delete from sysadm.ivc_w2 where k = 3
SELECT K, A FROM SYSADM.IVC_B ORDER BY K ||| select k, a from sysadm.ivc_b order by k
-- The outer view's own instead trigger takes the change through it in both.
CREATE VIEW SYSADM.IVC_W3 AS SELECT K, A FROM SYSADM.IVC_V ||| create view sysadm.ivc_w3 as select k, a from sysadm.ivc_v
CREATE TRIGGER SYSADM.IVC_W3U INSTEAD OF UPDATE ON SYSADM.IVC_W3 REFERENCING NEW TABLE AS NT FOR EACH STATEMENT BEGIN ATOMIC INSERT INTO SYSADM.IVC_L SELECT 'w3', K, A FROM NT; END ||| CREATE FUNCTION sysadm.ivc_w3u() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO sysadm.ivc_l VALUES ('w3', NEW.k, NEW.a); RETURN NEW; END $$; CREATE TRIGGER ivc_w3u INSTEAD OF UPDATE ON sysadm.ivc_w3 FOR EACH ROW EXECUTE FUNCTION sysadm.ivc_w3u()
UPDATE SYSADM.IVC_W3 SET A = 7 WHERE K = 1 ||| update sysadm.ivc_w3 set a = 7 where k = 1
SELECT OP, K, A FROM SYSADM.IVC_L WHERE OP = 'w3' ||| select op, k, a from sysadm.ivc_l where op = 'w3'
SELECT K, A FROM SYSADM.IVC_B ORDER BY K ||| select k, a from sysadm.ivc_b order by k
