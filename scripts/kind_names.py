#!/usr/bin/env python3
"""Names the expression kinds (sql/front/expression_kinds.def, kExpr<Name>)
and the routine parse-tree entry types (routines/entry_types.def,
kPte<Name>) where the sources still test them as numbers.

  kind_names.py ROOT           rewrite, print what changed
  kind_names.py ROOT --check   change nothing; exit 1 when a number is left

A value is a kind when it is read from a kind word (EXN_KIND, pte::TYPE)
directly or through a reader (KindOf, typing::Kind, TreeReader::Kind, ...),
or is a variable set from one, or a parameter of a function in PARAMS. In
its scope these become names: `v == N`, `v != N`, `v >= N`, `v <= N`,
`v - N` (an index from the first kind of a row), `InRange(v, N, M)` and the
case labels of `switch (v)` (nested switches left alone). A number that
names no kind is left and listed.
"""
import os
import re
import sys

EXPR_SOURCE = re.compile(
    r"EXN_KIND|\bKindOf\(|\b(?:r|r_|reader)\.Kind\(|\btyping::Kind\(|(?<![\w.:])Kind\(ctx")
PTE_SOURCE = re.compile(r"pte::TYPE|\bEntryType\(")
ARG = r"(?:[^()]|\([^()]*\))*?"
EXPR_DIRECT = (r"(?:\b(?:W|N|WsWord)\(%s,\s*EXN_KIND\)|[\w.]+(?:\(%s\))?\[EXN_KIND\]|\bKindOf\(%s\)"
               r"|\b(?:r|r_|reader)\.Kind\(%s\)|(?<![\w.:])(?:typing::)?Kind\(ctx%s\))"
               % (ARG, ARG, ARG, ARG, ARG))
PTE_DIRECT = r"(?:\b(?:W|Word)\(%s,\s*pte::TYPE\)|\bgen\.current_type\b)" % ARG
# Calls that make an expression node of the kind their second argument names.
EXPR_MAKERS = re.compile(r"(\b(?:ExprOfKind|ExprFixed|NewExpr|qqcbix|qqcfnx)\(ctx, )(\d+)(?=,)")
# Folders whose files read expression kinds / entry types.
EXPR_DIRS = ["sql", "ddl", "bench"]
PTE_DIRS = ["routines"]
# Functions whose parameter (the name after the colon) is an expression kind.
EXPR_PARAMS = {
    "ddl/expression_analysis.cc": ["Comparison:kind", "Operators:kind", "Arithmetic:kind"],
    "ddl/function_analysis.cc": ["NumericFunction:kind", "NumericFunctionCheck:kind",
                                 "AnalyseFunction:kind"],
    "ddl/predicate_normal_form.cc": ["IsColumn:kind", "IsConstant:kind"],
    "ddl/sql_text_printer.cc": ["TemplateOf:kind", "Connective:kind", "Comparison:kind",
                                "Special:kind"],
    "ddl/definition_checks.cc": ["ColumnCheckOperands:kind"],
    "sql/front/analysis/function_typing.cc": [
        "Unary:kind", "IsFunctionKind:kind", "FormOf:kind", "PasteRepeatReplaceTail:kind",
        "NumericFunction:kind", "SmallKind:kind", "TakesWrittenNull:kind"],
    "sql/front/analysis/sem_walk.cc": ["PushOperands:kind"],
    "sql/back/expr_predicates.cc": ["Mirror:kind"],
}
PTE_PARAMS = {
    "routines/check/check_values.cc": ["Typed:type", "Contextual:type", "Result:type",
                                       "ValueEntry:type"],
    "routines/check/check_calls.cc": ["CallEntry:type"],
    "routines/check/check_cursors.cc": ["CursorEntry:type"],
    "routines/check/check_pass.cc": ["StatementEntry:type"],
    "routines/generate/function_code.cc": ["RegisterItem:form", "FloatCode:form"],
    "routines/parse/type_rules.cc": ["Combine:op_type", "SPOperatorResult:op_type",
                                     "SPOperatorCheck:op_type"],
}


def load(path, pattern, prefix):
    names = {}
    for line in open(path):
        m = re.match(pattern, line)
        if m:
            names[int(m.group(1))] = prefix + m.group(2)
    return names


def scopes(lines, direct, params, names_for_file):
    """Yields (variable or None, first line, last line): the lines where the
    variable holds a kind (None: only direct reads)."""
    depth_at = []
    depth = 0
    for line in lines:
        depth_at.append(depth)
        code = re.sub(r'"(\\.|[^"\\])*"', '""', line.split("//")[0])
        depth += code.count("{") - code.count("}")
    depth_at.append(depth)

    def scope_end(start, min_depth):
        for j in range(start + 1, len(lines)):
            if depth_at[j + 1] < min_depth:
                return j
        return len(lines) - 1

    out = []
    for i, line in enumerate(lines):
        m = re.match(r"\s*(?:const )?(?:int32_t|auto) (\w+) = (.*)", line)
        if m and re.match(r"(?:[^?;]*\?\s*)?(?:-?\d+\s*:\s*)?(?:%s)(?:\s*:\s*-?\d+)?;" % direct,
                          m.group(2)):
            out.append((m.group(1), i, scope_end(i, depth_at[i + 1])))
        for fn_param in params:
            fn, param = fn_param.split(":")
            # the parameters may go on to the next line
            signature = line + (lines[i + 1] if i + 1 < len(lines) else "")
            if re.search(r"\b(?:\w+::)?%s\([^);]*\bint32_t %s[,)]" % (fn, param), signature) and \
                    not line.rstrip().endswith(";"):
                # the body opens on this line or the next
                k = i
                while "{" not in lines[k]:
                    k += 1
                out.append((param, k, scope_end(k, depth_at[k + 1])))
    return out


def rewrite_line(line, var, names, left):
    def name(n, op="=="):
        if int(n) == 0 and op.strip() in ("!=", "<", ">"):
            return n  # no node, or below every kind
        if int(n) in names:
            return names[int(n)]
        left.append(n)
        return n

    v = r"\b%s\b" % re.escape(var)
    line = re.sub(v + r"(\s*(?:==|!=|>=|<=|<|>)\s*)(\d+)\b(?!\.)",
                  lambda m: m.group(0)[: -len(m.group(2))] + name(m.group(2), m.group(1)), line)
    line = re.sub(r"(\w*InRange\(\s*" + var + r",\s*)(\d+)(,\s*)(\d+)\)",
                  lambda m: m.group(1) + name(m.group(2)) + m.group(3) + name(m.group(4)) + ")",
                  line)
    return line


def rewrite_switches(lines, start, end, selector, names, left):
    """Case labels of each `switch (selector)` between start and end."""
    sel = re.compile(r"switch \((?:%s)\) \{" % selector)
    i = start
    while i <= end:
        if sel.search(lines[i]):
            depth = 0
            j = i
            body = 0
            while True:
                code = lines[j].split("//")[0]
                if j > i:
                    if depth == 1 + body and re.match(r"\s*case \d+:", code):
                        def repl(m):
                            n = int(m.group(1))
                            if n in names:
                                return "case %s:" % names[n]
                            left.append(str(n))
                            return m.group(0)
                        lines[j] = re.sub(r"case (\d+):", repl, lines[j])
                depth += code.count("{") - code.count("}")
                if j > i and depth <= body:
                    break
                j += 1
                if j >= len(lines):
                    break
        i += 1


def process(root, rel, source, direct_reads, params, names, check):
    path = os.path.join(root, rel)
    lines = open(path).read().split("\n")
    before = list(lines)
    left = []
    for var, first, last in scopes(lines, direct_reads, params, names):
        for i in range(first, last + 1):
            if "//" in lines[i]:
                code, comment = lines[i].split("//", 1)
                lines[i] = rewrite_line(code, var, names, left) + "//" + comment
            else:
                lines[i] = rewrite_line(lines[i], var, names, left)
        rewrite_switches(lines, first, last, re.escape(var), names, left)
    # Direct reads: Kind(x) == N, W(ctx, x, EXN_KIND) == N, n[EXN_KIND] == N.
    direct = direct_reads
    for i, line in enumerate(lines):
        code = line.split("//")[0]
        new = re.sub(r"(%s\s*(?:==|!=)\s*)(\d+)\b" % direct,
                     lambda m: m.group(1) + names.get(int(m.group(2)), m.group(2)), code)
        if names.get(1) == "kExprAdd":
            new = EXPR_MAKERS.sub(lambda m: m.group(1) + names.get(int(m.group(2)), m.group(2)), new)
        lines[i] = new + line[len(code):]
    rewrite_switches(lines, 0, len(lines) - 1,
                     r"[^()]*(?:%s)[^{]*" % source.pattern, names, left)
    changed = [i for i in range(len(lines)) if lines[i] != before[i]]
    if changed and not check:
        open(path, "w").write("\n".join(lines))
    for i in changed:
        print("%s:%d: %s" % (rel, i + 1, lines[i].strip()))
    for n in sorted(set(left)):
        print("%s: %s names no kind" % (rel, n))
    return len(changed)


def main():
    root = sys.argv[1]
    check = "--check" in sys.argv
    expr = load(os.path.join(root, "sql/front/expression_kinds.def"), r"X\((\d+), (\w+),", "kExpr")
    pte = load(os.path.join(root, "routines/entry_types.def"), r"X\((\d+), (\w+),", "kPte")
    total = 0
    for dirs, source, direct, params, names in (
            (EXPR_DIRS, EXPR_SOURCE, EXPR_DIRECT, EXPR_PARAMS, expr),
            (PTE_DIRS, PTE_SOURCE, PTE_DIRECT, PTE_PARAMS, pte)):
        for d in dirs:
            for base, _, files in os.walk(os.path.join(root, d)):
                if "/tests" in base or "/testing" in base:
                    continue
                for f in sorted(files):
                    if not f.endswith((".cc", ".h")):
                        continue
                    rel = os.path.relpath(os.path.join(base, f), root)
                    total += process(root, rel, source, direct, params.get(rel, []), names, check)
    if check and total:
        print("%d lines test a kind by its number" % total)
        sys.exit(1)


if __name__ == "__main__":
    main()
