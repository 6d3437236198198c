#!/usr/bin/env python3
"""Names the error numbers: replaces the numbers written as literals in the server's and the
client's sources by their names of platform/error_numbers.def
(E(code, NAME, text) -> ERR_NAME), folder by folder.

  error_numbers.py ROOT [FOLDER...]          rewrite, print what changed
  error_numbers.py ROOT [FOLDER...] --check  change nothing; exit 1 when a
                                             named number is left in an error
                                             context, or a number of the code
                                             ranges there has no name
                                             (--verbose: list the ambiguous
                                             places too)

Steps, each re-runnable (a second run changes nothing):
 1. A client/message_texts.def brought back by a merge is folded into the
    table: a code the table lacks gets a line with a drafted name (printed,
    to be looked at), then the file is deleted.
 2. Local aliases: a namespace-scope `constexpr int32_t kName = -11002;` of a
    .cc file is deleted and its uses in that file become ERR_NAME; a bound
    of a range (kCommFirst, kKernelBase, ...) is no alias and stays.
 3. Literals: a number -10000 to -39999 outside comments and strings that the
    table names, standing where a code stands: after `return`, `case`, `=`,
    `==`, `!=`, `(`, `,`, `{`, `?`, `:` (ternary arm) and before `;`, `,`,
    `)`, `}`, `:`, `?`, `&&`, `||`, `==`, `!=`. Anything else (arithmetic,
    `<`/`>` bounds of a range, a macro's body) is ambiguous: left, listed.
    Files or lines named in KEEP are left too (numbers that are no codes).
 4. The dictionary's statement sources (dict/stmts/*.dst): `end -19007`
    becomes `end CATALOG_ROW_MISSING` (hb_dictstm reads the names).
 Tests (tests/, testing/) are never touched: they keep the numbers a client
 sees. A file that gains a name includes platform/error_numbers.h.

Afterwards format the changed lines only:
  git diff -U0 HEAD | clang-format-diff -p1 -i
"""
import glob
import os
import re
import sys

FOLDERS = ["kernel", "platform", "dk", "du", "interp", "dict", "sql", "request", "ddl",
           "routines", "server", "diag", "netserver", "client", "tools"]
DEF = "platform/error_numbers.def"
ENTRY = re.compile(r"^E\((-?\d+), (\w+), (.*)\)\s*$")

# Numbers of the code ranges that are no codes, and places whose numbers are
# no codes although they look like one: (path suffix, text of the line).
NOT_CODES = {-32768, -30000, -28416, -28160, -20723, -19723, -18723}
KEEP = [
    ("platform/unicode_case_tables.cc", None),  # case-mapping deltas
    ("du/pattern_programs.h", "PAT_BASE_UNSET"),  # a pattern's unset base
]

# A constant that bounds a range or is a base of codes is no code's name.
BOUND = re.compile(r"(First|Last|Base|Offset|_FIRST|_LAST|_BASE|_OFFSET)$")

DECL = re.compile(r"^([ \t]*)(?:static )?constexpr int32_t ([^;]*);[ \t]*(//[^\n]*)?\n", re.M)
DECLARATOR = re.compile(r"^\s*(\w+)\s*=\s*(-\d+)\s*$")
INCLUDE = '#include "platform/error_numbers.h"\n'


MARK = "\x00removed\x00\n"


def drop_marks(text):
    """Deletes the removed declarations' places, and the comment right above
    one when it was the removed ones' alone (the next line is blank, a
    comment, a closing brace or another removed declaration); no two blank
    lines are left in a row."""
    lines = text.split("\n")
    out = []
    for i, line in enumerate(lines):
        if line != "\x00removed\x00":
            out.append(line)
            continue
        after = lines[i + 1].strip() if i + 1 < len(lines) else ""
        if after in ("", "\x00removed\x00") or after.startswith("//") or after.startswith("}"):
            while out and out[-1].lstrip().startswith("//"):
                out.pop()
        if out and out[-1].strip() == "" and after == "":
            out.pop()
    return "\n".join(out)


def rewrite(text, names):
    renames = {}

    def keep(m):
        indent, declarators, comment = m.group(1), m.group(2), m.group(3)
        if indent:  # a class's or a function's own constant: not ours to move
            return m.group(0)
        parts = [p.strip() for p in declarators.split(",")]
        kept = []
        for p in parts:
            d = DECLARATOR.match(p)
            if d and int(d.group(2)) in names and not BOUND.search(d.group(1)):
                renames[d.group(1)] = names[int(d.group(2))]
            else:
                kept.append(p)
        if len(kept) == len(parts):
            return m.group(0)
        if not kept:
            return MARK
        tail = f"  {comment}" if comment else ""
        return f"constexpr int32_t {', '.join(kept)};{tail}\n"

    text = drop_marks(DECL.sub(keep, text))
    for old, new in renames.items():
        text = re.sub(rf"\b{old}\b", new, text)
    return text, renames


LITERAL = re.compile(r"(?<![\w.])-([123]\d{4})\b(?![.\w'])")
BEFORE_OK = re.compile(r"(?:\breturn|\bcase|[^=!<>+\-*/%&|^]=|==|!=|\(|,|\{|\?|[^:]:)\s*$")
AFTER_OK = re.compile(r"^\s*(?:;|,|\)|\}|:(?!:)|\?|&&|\|\||==|!=)")
TESTS = ("/tests/", "/testing/")


def blank(text):
    """The text with comments, strings and character literals blanked out
    (same length, newlines kept)."""
    rx = re.compile(r'//[^\n]*|/\*.*?\*/|R"(\w*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"'
                    r"|'(?:\\.|[^'\\\n])*'", re.S)
    return rx.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def read_table(root):
    table = {}
    for line in open(f"{root}/{DEF}"):
        m = ENTRY.match(line)
        if m:
            table[int(m.group(1))] = (m.group(2), m.group(3))
    return table


STOP = set("a an the of is are was were be been being to in on for by with its it this that "
           "these those as at from or and than there which who whose one when could has have "
           "does did must can would should may into used do".split())


def draft_name(code, text, taken):
    """A first name for a code from its text: its first four words that say
    something; the code's digits added where that name is taken."""
    t = re.sub(r"^Internal error( of the [\w -]+)?:\s*|<%>|%|\([^)]*\)|'s", " ", text)
    words = [w for w in re.findall(r"[a-z0-9]+", t.lower()) if w not in STOP][:4]
    name = "_".join(words).upper() or "CODE"
    if name[0].isdigit():
        name = "CODE_" + name
    return name if name not in taken else f"{name}_{abs(code)}"


def fold_old_texts(root, check):
    """Step 1: a merge may bring client/message_texts.def back."""
    old = f"{root}/client/message_texts.def"
    if not os.path.exists(old):
        return 0
    table = read_table(root)
    taken = {n for n, _ in table.values()}
    added = []
    for line in open(old):
        m = re.match(r"HB_MESSAGE\((-?\d+), (\".*\")\)\s*$", line)
        if not m or int(m.group(1)) in table:
            continue
        code = int(m.group(1))
        name = draft_name(code, m.group(2), taken)
        taken.add(name)
        table[code] = (name, m.group(2))
        added.append(f"{DEF}: E({code}, {name}, ...) from client/message_texts.def")
    for a in added:
        print(a)
    if check:
        print("client/message_texts.def: to be folded into the table")
        return 1
    write_table(root, table)
    os.remove(old)
    return 0


def write_table(root, table):
    path = f"{root}/{DEF}"
    lines = open(path).read().split("\n")
    head = [ln for ln in lines if ln.startswith("//")]
    body = [f"E({c}, {n}, {t})" for c, (n, t) in sorted(table.items())]
    open(path, "w").write("\n".join(head + body) + "\n")


def kept(rel, line):
    for suffix, text in KEEP:
        if rel.endswith(suffix) and (text is None or text in line):
            return True
    return False


def code_places(text):
    """(start, end, code, in an error context) of every literal of the code
    ranges outside comments and strings."""
    code = blank(text)
    # A macro's body is not looked into: it is left and listed.
    macro = [m.span() for m in re.finditer(r"^[ \t]*#[^\n]*(?:\\\n[^\n]*)*", code, re.M)]
    for m in LITERAL.finditer(code):
        value = -int(m.group(1))
        if value in NOT_CODES:
            continue
        in_macro = any(a <= m.start() < b for a, b in macro)
        before = code[max(0, m.start() - 200):m.start()]
        after = code[m.end():m.end() + 4]
        declared = re.search(r"(\w+)\s*=\s*$", before)
        bound = declared and BOUND.search(declared.group(1))
        ok = not in_macro and not bound and BEFORE_OK.search(before) and AFTER_OK.match(after)
        yield m.start(), m.end(), value, bool(ok)


def line_of(text, at):
    start = text.rfind("\n", 0, at) + 1
    end = text.find("\n", at)
    return text.count("\n", 0, at) + 1, text[start:end if end >= 0 else len(text)]


def add_include(text, path):
    """Includes platform/error_numbers.h in the file's first block of
    includes (a .cc file's own header stays first), or after
    `#pragma once`; never below the first use of a name."""
    if INCLUDE in text:
        return text
    lines = text.split("\n")
    first = next((i for i, ln in enumerate(lines) if ln.startswith("#include ")), None)
    if first is None:
        at = next((i + 1 for i, ln in enumerate(lines) if ln.startswith("#pragma once")), 0)
        lines[at:at] = ["", INCLUDE.rstrip("\n")] if at else [INCLUDE.rstrip("\n"), ""]
        return "\n".join(lines)
    end = first
    while end < len(lines) and (lines[end].startswith("#include ") or lines[end] == ""):
        end += 1
    while end > first and lines[end - 1] == "":
        end -= 1
    block = range(first, end)
    quoted = [i for i in block if lines[i].startswith('#include "')]
    own = path.endswith(".cc") and quoted and quoted[0] == first
    at = None
    for i in quoted[1:] if own else quoted:
        if lines[i] > INCLUDE.rstrip("\n"):
            at = i
            break
    if at is None:
        at = quoted[-1] + 1 if quoted and not (own and len(quoted) == 1) else end
        if not quoted or (own and len(quoted) == 1):
            lines[at:at] = ["", INCLUDE.rstrip("\n")]
            return "\n".join(lines)
    lines[at:at] = [INCLUDE.rstrip("\n")]
    return "\n".join(lines)


def literals(path, rel, names, check, report):
    text = open(path).read()
    out, last, changed = [], 0, 0
    for start, end, value, ok in code_places(text):
        number, line = line_of(text, start)
        if kept(rel, line):
            continue
        where = f"{rel}:{number}: {line.strip()}"
        if value not in names:
            if ok:
                report["unnamed"].append(where)
            continue
        if not ok:
            report["ambiguous"].append(where)
            continue
        report["left" if check else "replaced"].append(where)
        out.append(text[last:start])
        out.append("ERR_" + names[value])
        last, changed = end, changed + 1
    if changed and not check:
        out.append(text[last:])
        new = add_include("".join(out), path)
        open(path, "w").write(new)
    return changed


def source_files(root, folders):
    for folder in folders:
        for path in sorted(glob.glob(f"{root}/{folder}/**/*", recursive=True)):
            if not path.endswith((".cc", ".h")) or any(t in path for t in TESTS):
                continue
            if path.endswith("platform/error_numbers.h"):
                continue
            yield path


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if not args:
        sys.exit(__doc__)
    check = "--check" in sys.argv
    root = args[0].rstrip("/")
    folders = args[1:] or FOLDERS
    failed = fold_old_texts(root, check)

    # Step 2: local aliases of .cc files.
    alias_names = {c: "ERR_" + n for c, (n, _) in read_table(root).items()}
    for path in source_files(root, folders):
        if not path.endswith(".cc"):
            continue
        text = open(path).read()
        new, renames = rewrite(text, alias_names)
        if not renames:
            continue
        rel = path[len(root) + 1:]
        print(f"{rel}: {', '.join(f'{a} -> {b}' for a, b in sorted(renames.items()))}")
        failed |= check
        if not check:
            open(path, "w").write(add_include(new, path))

    # Step 3: literals.
    names = {c: n for c, (n, _) in read_table(root).items()}
    report = {"replaced": [], "left": [], "ambiguous": [], "unnamed": []}
    for path in source_files(root, folders):
        literals(path, path[len(root) + 1:], names, check, report)
    # Step 4: the dictionary's statement sources end with an error's name.
    ends = re.compile(r"^([^;\n]*\bend )(-\d+)$", re.M)
    for path in sorted(glob.glob(os.path.join(root, "dict/stmts/*.dst"))):
        rel = path[len(root) + 1:]
        text = open(path).read()
        for m in ends.finditer(text):
            code = int(m.group(2))
            where = f"{rel}:{text.count(chr(10), 0, m.start()) + 1}: end {code}"
            named = code in names and not check
            report["replaced" if named else "left" if code in names else "unnamed"].append(where)
        new_text = ends.sub(lambda m: m.group(1) + names.get(int(m.group(2)), m.group(2)), text)
        if not check and new_text != text:
            open(path, "w").write(new_text)
    kinds = [("left", "named number in an error context"),
             ("unnamed", "number in an error context without a name")]
    if not check or "--verbose" in sys.argv:
        kinds.append(("ambiguous", "left: not an error context (check by hand)"))
    for kind, title in kinds:
        for where in report[kind]:
            print(f"{title}: {where}")
    print(f"replaced {len(report['replaced'])}, left {len(report['left'])}, "
          f"unnamed {len(report['unnamed'])}, ambiguous {len(report['ambiguous'])}",
          file=sys.stderr)
    if check and (failed or report["left"] or report["unnamed"]):
        sys.exit(1)


if __name__ == "__main__":
    main()
