"""The memory-derived defaults of the server parameters, as a model to check
the server's reading against: written from the rules, not from the code.

    parameter_model.py < CASES

reads lines "PHYSICAL_KB VIRTUAL_KB SQLPOOL_KB REQUEST BACKGROUND [USERS]"
and prints for each "U P2K P16K P64K MAXSQLPOOL"; without USERS the Users
default U is used. Integer arithmetic rounds toward zero.
"""
import sys


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def model(p, v, s, r, b, users=None):
    p, v = min(p, 1000000), min(v, 1000000)
    u = tdiv(min(p, v) - 16000, 512)
    u = 100 if u >= 100 else max(u, 2)
    if users is None:
        users = u
    a, q = 5 * (b + r + 1), 410 * (b + r + 1)
    pages = (1000, 400, 56)
    for k in (4, 3, 2):
        m = min(tdiv(p, k), v) - 70 * users - s - 2541
        f = m - tdiv(m, 8) - q
        if f > 0:
            g = tdiv(int(f * 0.16), 64)
            h = f - 64 * g
            j = int(h * 0.42)
            pages = (tdiv(h - 16 * tdiv(j, 16), 2) + a, tdiv(j, 16) + a, g + a)
            break
    max_pool = min(max((r + users) * 2000, 64000), 2000000)
    return u, pages[0], pages[1], pages[2], max_pool


if __name__ == "__main__":
    for line in sys.stdin:
        if line.strip():
            print(*model(*[int(x) for x in line.split()]))
