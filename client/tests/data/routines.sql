-- Procedures, functions and triggers, run in order by
-- client/tests/routine_definition_test.cc on our server (definitions
-- prepared with kind 3) and by scripts/routines_pg15.sh on PostgreSQL 15,
-- one statement a line, each compared: whether it succeeds (or the class of
-- its SQLSTATE) and the rows of a query. PostgreSQL's spelling after " ||| "
-- is theirs alone (its bodies in PL/pgSQL, a trigger's action a function).
CREATE TABLE SYSADM.RP_T (A INTEGER, B VARCHAR(10)) ||| CREATE TABLE sysadm.rp_t (a INTEGER, b VARCHAR(10)); CREATE FUNCTION sysadm.rp_action() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$
CREATE PROCEDURE SYSADM.RP_P (IN a INT, INOUT b INT, OUT c VARCHAR(20)) BEGIN SET b = a + b; SET c = 'done'; END ||| CREATE PROCEDURE sysadm.rp_p (IN a INT, INOUT b INT, OUT c VARCHAR(20)) LANGUAGE plpgsql AS $$ BEGIN b := a + b; c := 'done'; END $$
SELECT P.ORDINAL_POSITION, P.PARAMETER_MODE, P.PARAMETER_NAME, P.DATA_TYPE FROM SYSTEM.PARAMETERS P, SYSTEM.OBJECTS O WHERE P.SPECIFIC_ID = O.OBJECT_ID AND O.OBJECT_NAME = 'RP_P' ORDER BY 1 ||| SELECT ordinal_position, parameter_mode, upper(parameter_name), upper(data_type) FROM information_schema.parameters WHERE specific_schema = 'sysadm' AND specific_name LIKE 'rp\_p\_%' ORDER BY 1
CREATE PROCEDURE SYSADM.RP_P (IN a INT, INOUT b INT, OUT c VARCHAR(20)) BEGIN SET b = a; END ||| CREATE PROCEDURE sysadm.rp_p (IN a INT, INOUT b INT, OUT c VARCHAR(20)) LANGUAGE plpgsql AS $$ BEGIN b := a; END $$
CREATE FUNCTION SYSADM.RP_F (x INT, y SMALLINT) RETURNS INT RETURN x + y ||| CREATE FUNCTION sysadm.rp_f (x INT, y SMALLINT) RETURNS INT LANGUAGE SQL RETURN x + y
SELECT P.ORDINAL_POSITION, P.PARAMETER_MODE, P.PARAMETER_NAME, P.DATA_TYPE FROM SYSTEM.PARAMETERS P, SYSTEM.OBJECTS O WHERE P.SPECIFIC_ID = O.OBJECT_ID AND O.OBJECT_NAME = 'RP_F' AND P.IS_RESULT = 'NO' ORDER BY 1 ||| SELECT ordinal_position, parameter_mode, upper(parameter_name), upper(data_type) FROM information_schema.parameters WHERE specific_schema = 'sysadm' AND specific_name LIKE 'rp\_f\_%' ORDER BY 1
CREATE FUNCTION SYSADM.RP_F (x INT, y SMALLINT) RETURNS INT RETURN x ||| CREATE FUNCTION sysadm.rp_f (x INT, y SMALLINT) RETURNS INT LANGUAGE SQL RETURN x
CREATE TRIGGER SYSADM.RP_TR AFTER INSERT ON SYSADM.RP_T REFERENCING NEW TABLE AS nt FOR EACH STATEMENT BEGIN ATOMIC DECLARE x INT; SET x = 1; END ||| CREATE TRIGGER rp_tr AFTER INSERT ON sysadm.rp_t REFERENCING NEW TABLE AS nt FOR EACH STATEMENT EXECUTE FUNCTION sysadm.rp_action()
SELECT G.EVENT_MANIPULATION, G.ACTION_TIMING, G.ACTION_ORIENTATION FROM SYSTEM.TRIGGERS G, SYSTEM.OBJECTS O WHERE G.TRIGGER_ID = O.OBJECT_ID AND O.OBJECT_NAME = 'RP_TR' ||| SELECT event_manipulation, action_timing, action_orientation FROM information_schema.triggers WHERE trigger_name = 'rp_tr'
CREATE TRIGGER SYSADM.RP_TR2 AFTER INSERT ON SYSADM.RP_NO_SUCH_TABLE BEGIN ATOMIC DECLARE x INT; END ||| CREATE TRIGGER rp_tr2 AFTER INSERT ON sysadm.rp_no_such_table FOR EACH STATEMENT EXECUTE FUNCTION sysadm.rp_action()
CREATE TRIGGER SYSADM.RP_TR3 AFTER UPDATE OF NOSUCH ON SYSADM.RP_T BEGIN ATOMIC DECLARE x INT; END ||| CREATE TRIGGER rp_tr3 AFTER UPDATE OF nosuch ON sysadm.rp_t FOR EACH STATEMENT EXECUTE FUNCTION sysadm.rp_action()
