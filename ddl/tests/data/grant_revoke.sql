-- GRANT and REVOKE of table and column privileges, with grant option, as
-- the owner SYSADM and three idents (GPA, GPB, GPC, each with a schema of
-- its name) give them, one statement a line: who runs it, "|", the
-- statement; a third and fourth field give this system's outcome where it
-- differs by design from PostgreSQL's, and why. Read by
-- grant_revoke_pg15_test.cc and ddl/tests/scripts/grant_revoke_pg15.sh.
sysadm|CREATE TABLE sysadm.gp_t (a INTEGER PRIMARY KEY, b INTEGER, c CHAR(10))
sysadm|INSERT INTO sysadm.gp_t (a, b, c) VALUES (1, 10, 'one')
sysadm|INSERT INTO sysadm.gp_t (a, b, c) VALUES (2, 20, 'two')
gpa|SELECT a FROM sysadm.gp_t
sysadm|GRANT SELECT ON sysadm.gp_t TO gpa WITH GRANT OPTION
gpa|SELECT a FROM sysadm.gp_t
gpa|GRANT SELECT ON sysadm.gp_t TO gpb WITH GRANT OPTION
gpb|GRANT SELECT ON sysadm.gp_t TO gpc
gpc|SELECT a FROM sysadm.gp_t
gpc|GRANT SELECT ON sysadm.gp_t TO gpa
gpc|INSERT INTO sysadm.gp_t (a, b, c) VALUES (3, 30, 'x')
sysadm|REVOKE SELECT ON sysadm.gp_t FROM gpa RESTRICT|42|the refusal of a revoke that would take more than the row named is -12592, class 42 (PostgreSQL's 2BP01 is class 2B)
gpc|SELECT a FROM sysadm.gp_t
sysadm|REVOKE GRANT OPTION FOR SELECT ON sysadm.gp_t FROM gpa CASCADE
gpa|SELECT a FROM sysadm.gp_t
gpb|SELECT a FROM sysadm.gp_t
gpc|SELECT a FROM sysadm.gp_t
gpa|GRANT SELECT ON sysadm.gp_t TO gpb
sysadm|REVOKE SELECT ON sysadm.gp_t FROM gpa CASCADE
gpa|SELECT a FROM sysadm.gp_t
sysadm|REVOKE SELECT ON sysadm.gp_t FROM gpa|warn|a revoke that finds nothing warns (56); PostgreSQL's owner revokes nothing silently
sysadm|GRANT SELECT ON sysadm.gp_t TO sysadm|42|a grant to oneself is refused (-12520); PostgreSQL's owner grants itself nothing silently
sysadm|GRANT INSERT, DELETE, UPDATE (b) ON sysadm.gp_t TO gpa
gpa|INSERT INTO sysadm.gp_t (a, b, c) VALUES (3, 30, 'x')
gpa|UPDATE sysadm.gp_t SET b = 11
gpa|UPDATE sysadm.gp_t SET c = 'c'
gpa|DELETE FROM sysadm.gp_t
sysadm|INSERT INTO sysadm.gp_t (a, b, c) VALUES (1, 10, 'one')
sysadm|INSERT INTO sysadm.gp_t (a, b, c) VALUES (2, 20, 'two')
sysadm|REVOKE UPDATE ON sysadm.gp_t FROM gpa
gpa|UPDATE sysadm.gp_t SET b = 12
sysadm|GRANT UPDATE (b, c) ON sysadm.gp_t TO gpa
sysadm|REVOKE UPDATE (c) ON sysadm.gp_t FROM gpa
gpa|UPDATE sysadm.gp_t SET b = 13
gpa|UPDATE sysadm.gp_t SET c = 'd'
sysadm|REVOKE INSERT, DELETE, UPDATE ON sysadm.gp_t FROM gpa
gpa|INSERT INTO sysadm.gp_t (a, b, c) VALUES (4, 40, 'y')
gpa|DELETE FROM sysadm.gp_t
sysadm|GRANT UPDATE (nosuch) ON sysadm.gp_t TO gpa
sysadm|GRANT SELECT ON sysadm.gp_t TO nobody
sysadm|GRANT SELECT ON sysadm.nosuch TO gpa
gpb|GRANT SELECT ON sysadm.gp_t TO gpc
sysadm|GRANT ALL PRIVILEGES ON sysadm.gp_t TO gpb
gpb|UPDATE sysadm.gp_t SET c = 'e'
gpb|SELECT a FROM sysadm.gp_t
sysadm|REVOKE ALL ON sysadm.gp_t FROM gpb
gpb|SELECT a FROM sysadm.gp_t
sysadm|GRANT SELECT ON sysadm.gp_t TO gpa
gpa|CREATE VIEW gpa.gp_v AS SELECT a, b FROM sysadm.gp_t
gpa|SELECT a FROM gpa.gp_v
gpa|GRANT SELECT ON gpa.gp_v TO gpb|warn|a view's creator passes on only what he holds grantable on what it reads (57); PostgreSQL's owner grants on his view and reads through it with his own privileges
gpb|SELECT a FROM gpa.gp_v|42|the grant before wrote nothing
sysadm|GRANT SELECT ON sysadm.gp_t TO gpa WITH GRANT OPTION
gpa|CREATE VIEW gpa.gp_w AS SELECT a, c FROM sysadm.gp_t
gpa|GRANT SELECT ON gpa.gp_w TO gpb
gpb|SELECT a FROM gpa.gp_w
sysadm|REVOKE SELECT ON sysadm.gp_t FROM gpa RESTRICT|42|a view rests on the privilege: RESTRICT refuses (-12592); PostgreSQL keeps the view, which then fails when read
sysadm|REVOKE SELECT ON sysadm.gp_t FROM gpa CASCADE
gpb|SELECT a FROM gpa.gp_w
gpa|SELECT a FROM gpa.gp_v
sysadm|GRANT SELECT ON sysadm.gp_t TO gpa WITH GRANT OPTION
gpa|GRANT SELECT ON sysadm.gp_t TO gpb WITH GRANT OPTION
gpb|GRANT SELECT ON sysadm.gp_t TO gpc WITH GRANT OPTION
gpc|GRANT SELECT ON sysadm.gp_t TO gpa WITH GRANT OPTION|ok|a grant round a cycle of grantees is written (its rows fall together once none leads back to the owner); PostgreSQL refuses a grant option back to one's own grantor (0LP01)
gpc|SELECT a FROM sysadm.gp_t
sysadm|REVOKE SELECT ON sysadm.gp_t FROM gpa RESTRICT|42|the refusal of a revoke that would take more than the row named is -12592, class 42 (PostgreSQL's 2BP01 is class 2B)
sysadm|REVOKE SELECT ON sysadm.gp_t FROM gpa CASCADE
gpa|SELECT a FROM sysadm.gp_t
gpb|SELECT a FROM sysadm.gp_t
gpc|SELECT a FROM sysadm.gp_t
sysadm|CREATE TABLE sysadm.gp_u (a INTEGER PRIMARY KEY, d CHAR(10))
sysadm|INSERT INTO sysadm.gp_u (a, d) VALUES (1, 'u1')
sysadm|INSERT INTO sysadm.gp_u (a, d) VALUES (3, 'u3')
sysadm|GRANT SELECT ON sysadm.gp_t TO gpa WITH GRANT OPTION
sysadm|GRANT SELECT ON sysadm.gp_u TO gpa WITH GRANT OPTION
gpa|CREATE VIEW gpa.gp_j AS SELECT t.a, t.b, u.d FROM sysadm.gp_t t, sysadm.gp_u u WHERE t.a = u.a
gpa|CREATE VIEW gpa.gp_g AS SELECT b, COUNT(*) AS n FROM sysadm.gp_t GROUP BY b
gpa|CREATE VIEW gpa.gp_jg AS SELECT u.d, COUNT(*) AS n, MAX(t.b) AS m FROM sysadm.gp_t t, sysadm.gp_u u WHERE t.a <= u.a GROUP BY u.d HAVING COUNT(*) > 1
gpa|SELECT a FROM gpa.gp_j
gpa|SELECT d, n, m FROM gpa.gp_jg
gpb|SELECT a FROM gpa.gp_j
gpa|GRANT SELECT ON gpa.gp_j TO gpb
gpa|GRANT SELECT ON gpa.gp_g TO gpc
gpa|GRANT SELECT ON gpa.gp_jg TO gpc
gpb|SELECT a, d FROM gpa.gp_j
gpb|SELECT b FROM gpa.gp_g
gpc|SELECT b, n FROM gpa.gp_g
gpc|SELECT d FROM gpa.gp_jg
sysadm|INSERT INTO sysadm.gp_u (a, d) VALUES (2, 'u2')
gpb|SELECT a, d FROM gpa.gp_j
gpc|SELECT d FROM gpa.gp_jg
sysadm|REVOKE SELECT ON sysadm.gp_u FROM gpa CASCADE
gpb|SELECT a FROM gpa.gp_j
gpc|SELECT d FROM gpa.gp_jg
gpc|SELECT b FROM gpa.gp_g
sysadm|REVOKE SELECT ON sysadm.gp_t FROM gpa CASCADE
gpc|SELECT b FROM gpa.gp_g
