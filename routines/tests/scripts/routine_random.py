#!/usr/bin/env python3
"""Writes routines/tests/data/<name>.sql: random routines, each an anonymous
block in our spelling and a DO block in PostgreSQL's, that assign values
at and past each target's range between numeric and character types, read
a cursor whose parameter changes between OPEN and FETCH, loop, and take
conditions in handlers. Each block logs what it computed into RND_LOG; the
query after it reads its rows. routine_random_pg15.sh records
PostgreSQL 15's outcomes of the file; RandomRoutinesAgreeWithPostgreSql
(routine_faults_test.cc) compares ours with them.

  routine_random.py [--count N] [--seed S] [--name NAME]
"""
import argparse
import os
import random

# Our type, PostgreSQL's, the values at and past its range (as literals).
EXACT = [
    ("SMALLINT", "smallint", ["32767", "-32768", "32768", "-32769", "0"]),
    ("INTEGER", "integer", ["2147483647", "-2147483648", "2147483648", "-2147483649"]),
    ("BIGINT", "bigint", ["9223372036854775807", "-9223372036854775808", "9223372036854775808"]),
    ("DECIMAL(5,2)", "decimal(5,2)", ["999.99", "-999.99", "1000", "-1000.5", "12.5"]),
    ("NUMERIC(9,0)", "numeric(9,0)", ["999999999", "-999999999", "1000000000", "42"]),
    ("DECIMAL(4,4)", "decimal(4,4)", ["0.9999", "-0.5", "1", "0.25"]),
    ("DECIMAL(18,3)", "decimal(18,3)", ["123456789012345.125", "-5.5", "1000000000000000"]),
]
APPROX = [
    ("DOUBLE PRECISION", "double precision", ["1.5", "-2.25", "1048576.5", "0"]),
    ("REAL", "real", ["0.5", "-3.75", "4096.25"]),
]
CHARS = [
    ("CHAR(4)", "char(4)", ["'ab'", "'abcd'", "'abcde'", "''"]),
    ("VARCHAR(6)", "varchar(6)", ["'abc'", "'abcdef'", "'abcdefg'", "'ab  '"]),
    ("CHAR(10)", "char(10)", ["'x'", "'0123456789'"]),
    ("VARCHAR(3)", "varchar(3)", ["'a'", "'abc'", "'abcd'"]),
]
NUMERIC = EXACT + APPROX


def log(n, k, ours_value, theirs_value):
    return (f"INSERT INTO SYSADM.RND_LOG (N, K, V) VALUES ({n}, {k}, {ours_value})",
            f"INSERT INTO sysadm.rnd_log (n, k, v) VALUES ({n}, {k}, {theirs_value})")


def numeric_text(var, ours_type):
    """The logged text of a numeric variable: exact values as DECIMAL(38,6)."""
    return (f"CAST(CAST({var} AS DECIMAL(38,6)) AS VARCHAR(60))",
            f"CAST(CAST({var} AS decimal(38,6)) AS varchar(60))")


def scale(t):
    """The fraction digits a type holds exactly (the approximate types:
    those of the values chosen here)."""
    if "(" in t and "," in t:
        return int(t[t.index(",") + 1:t.index(")")])
    return 6 if t in ("REAL", "DOUBLE PRECISION") else 0


def fraction_digits(v):
    return len(v.split(".")[1]) if "." in v else 0


def holds(t, v):
    """Whether a value goes into type t with no fraction digit lost (how
    one is lost, rounded or cut, is each system's own) and, for an
    approximate type, exactly (a REAL's 24 bits)."""
    if fraction_digits(v) > scale(t):
        return False
    if t in ("REAL", "DOUBLE PRECISION"):
        # The digits an approximate value gives back as a decimal: 6 of a
        # REAL, 15 of a DOUBLE in PostgreSQL's conversion.
        digits = len(v.lstrip("-").replace(".", "").lstrip("0"))
        return digits <= (6 if t == "REAL" else 15)
    return True


def assignment_case(rng, n):
    """A source variable of one type given a value, assigned to a target
    of another (the value at or past the target's range), and logged."""
    if rng.random() < 0.75:
        while True:
            src = rng.choice(NUMERIC)
            dst = rng.choice(NUMERIC)
            pool = [v for (_, _, vs) in NUMERIC for v in vs]
            value = rng.choice(dst[2] + src[2] + [rng.choice(pool)])
            approximate = dst[0] in ("REAL", "DOUBLE PRECISION")
            if holds(src[0], value) and (holds(dst[0], value) or
                                         (fraction_digits(value) == 0 and not approximate)):
                break
        ours_text = numeric_text("t", dst[0])
    else:
        src = rng.choice(CHARS)
        dst = rng.choice(CHARS)
        value = rng.choice(dst[2] + src[2])
        ours_text = ("t", "t")
    ours = (f"BEGIN DECLARE s {src[0]}; DECLARE t {dst[0]}; SET s = {value}; SET t = s; "
            f"{log(n, 1, ours_text[0], ours_text[1])[0]}; END")
    theirs = (f"DO $$ DECLARE s {src[1]}; t {dst[1]}; BEGIN s := {value}; t := s; "
              f"{log(n, 1, ours_text[0], ours_text[1])[1]}; END $$")
    return ours, theirs


def handler_case(rng, n):
    """A value past a SMALLINT's range taken by a CONTINUE handler (a
    PostgreSQL exception block around the one statement), in a loop."""
    big = rng.choice(["32768", "40000", "-32769", "100000"])
    small = rng.choice(["1", "7", "-3", "32767"])
    turns = rng.randint(1, 5)
    ours = (f"BEGIN DECLARE s SMALLINT DEFAULT 0; DECLARE i INT DEFAULT 0; DECLARE f INT DEFAULT 0; "
            f"DECLARE CONTINUE HANDLER FOR SQLSTATE '22003' SET f = f + 1; "
            f"WHILE i < {turns} DO SET i = i + 1; IF MOD(i, 2) = 0 THEN SET s = {big}; "
            f"ELSE SET s = {small}; END IF; END WHILE; "
            f"{log(n, 1, 'CAST(s AS VARCHAR(20))', '')[0]}; "
            f"{log(n, 2, 'CAST(f AS VARCHAR(20))', '')[0]}; END")
    theirs = (f"DO $$ DECLARE s smallint := 0; i int := 0; f int := 0; BEGIN "
              f"WHILE i < {turns} LOOP i := i + 1; IF mod(i, 2) = 0 THEN "
              f"BEGIN s := {big}; EXCEPTION WHEN SQLSTATE '22003' THEN f := f + 1; END; "
              f"ELSE s := {small}; END IF; END LOOP; "
              f"{log(n, 1, '', 'CAST(s AS varchar(20))')[1]}; "
              f"{log(n, 2, '', 'CAST(f AS varchar(20))')[1]}; END $$")
    return ours, theirs


def cursor_case(rng, n):
    """A cursor reading RND_T by a variable changed between OPEN and FETCH:
    its rows are those the OPEN's value chose."""
    lim = rng.randint(0, 6)
    later = rng.randint(0, 6)
    ours = (f"BEGIN DECLARE lim INT DEFAULT {lim}; DECLARE x INT; DECLARE c INT DEFAULT 0; "
            f"DECLARE done INT DEFAULT 0; "
            f"DECLARE k CURSOR FOR SELECT A FROM SYSADM.RND_T WHERE A > lim ORDER BY A; "
            f"DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1; "
            f"OPEN k; SET lim = {later}; l: LOOP FETCH k INTO x; IF done = 1 THEN LEAVE l; END IF; "
            f"SET c = c + 1; {log(n, 'c', 'CAST(x AS VARCHAR(20))', '')[0]}; END LOOP l; CLOSE k; "
            f"{log(n, 0, 'CAST(c AS VARCHAR(20))', '')[0]}; END")
    theirs = (f"DO $$ DECLARE lim int := {lim}; x int; c int := 0; "
              f"k CURSOR FOR SELECT a FROM sysadm.rnd_t WHERE a > lim ORDER BY a; BEGIN "
              f"OPEN k; lim := {later}; LOOP FETCH k INTO x; EXIT WHEN NOT FOUND; c := c + 1; "
              f"{log(n, 'c', '', 'CAST(x AS varchar(20))')[1]}; END LOOP; CLOSE k; "
              f"{log(n, 0, '', 'CAST(c AS varchar(20))')[1]}; END $$")
    return ours, theirs


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--count", type=int, default=100)
    p.add_argument("--seed", type=int, default=98)
    p.add_argument("--name", default="routine_random")
    a = p.parse_args()
    rng = random.Random(a.seed)
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
    lines = [
        f"-- Random routines (routine_random.py --count {a.count} --seed {a.seed}): each block and the",
        "-- query of what it logged, against PostgreSQL 15's outcomes (routine_random_pg15.sh).",
        "CREATE TABLE SYSADM.RND_LOG (N INTEGER, K INTEGER, V VARCHAR(60)) ||| "
        "CREATE TABLE sysadm.rnd_log (n integer, k integer, v varchar(60))",
        "CREATE TABLE SYSADM.RND_T (A INTEGER) ||| CREATE TABLE sysadm.rnd_t (a integer)",
    ]
    for v in range(1, 7):
        lines.append(f"INSERT INTO SYSADM.RND_T (A) VALUES ({v}) ||| INSERT INTO sysadm.rnd_t (a) VALUES ({v})")
    kinds = [assignment_case] * 6 + [handler_case, cursor_case]
    for n in range(1, a.count + 1):
        ours, theirs = rng.choice(kinds)(rng, n)
        lines.append(f"{ours} ||| {theirs}")
        lines.append(f"SELECT K, V FROM SYSADM.RND_LOG WHERE N = {n} ORDER BY K ||| "
                     f"SELECT k, v FROM sysadm.rnd_log WHERE n = {n} ORDER BY k")
    with open(os.path.join(here, a.name + ".sql"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
