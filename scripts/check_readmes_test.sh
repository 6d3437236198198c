#!/usr/bin/env bash
# The README check over small trees made for each case: what it must pass
# and what it must refuse, with the line it prints for the fault.
#   bash scripts/check_readmes_test.sh
set -u
check="$(cd "$(dirname "$0")" && pwd)/check_readmes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Files made empty, or left as they are, without a process of touch's own:
# starting a process takes tens of milliseconds on a busy machine, and the
# cases run in the suite.
touch() {
  local f
  for f; do : >>"$f"; done
}

# A folder f whose README names its file, its room's file and its tests: a
# new tree a case.
trees=0
base() {
  trees=$((trees + 1))
  tree="$work/tree$trees"
  mkdir -p "$tree/f/parse" "$tree/f/tests"
  cd "$tree" || exit 2
  printf '# tree\n\n| folder | |\n|---|---|\n| `f/` | a folder |\n' >README.md
  printf '# f\n\n| file | what |\n|---|---|\n| `a.h/.cc` | a |\n| `parse/b.cc` | b |\n| `tests/` | its tests |\n' \
    >f/README.md
  touch f/a.h f/a.cc f/parse/b.cc f/tests/a_test.cc
}

failures=0
# NAME, the change made to the base tree, and the output expected: "ok" when
# the check passes, else a line it must print and fail with.
while IFS='~' read -r name change expected; do
  [ -n "$name" ] || continue
  base
  eval "$change"
  out=$(bash "$check" "$tree" 2>&1)
  status=$?
  if [ "$expected" = ok ]; then
    [ "$status" -eq 0 ] && continue
  else
    [ "$status" -ne 0 ] && [[ "$out" == *"$expected"* ]] && continue
  fi
  echo "FAILED $name: status $status, expected '$expected', got:"
  echo "$out"
  failures=$((failures + 1))
done <<'CASES'
the tree as made~:~ok
a file of the folder without a row~touch f/c.cc~f/README.md: c.cc has no row
a file of a room without a row~touch f/parse/zz.cc~f/README.md: parse/zz.cc has no row
a room's file named without its room~touch f/parse/zz.cc; echo '| `zz.cc` | z |' >>f/README.md~f/README.md: parse/zz.cc has no row
a room's file named with its room~touch f/parse/zz.cc; echo '| `parse/zz.cc` | z |' >>f/README.md~ok
a room's header and source as one row~touch f/parse/zz.h f/parse/zz.cc; echo '| `parse/zz.h/.cc` | z |' >>f/README.md~ok
a room's files by a stem~touch f/parse/zz.h f/parse/zz.cc; echo '| `parse/zz.*` | z |' >>f/README.md~ok
a room's files by a pattern~touch f/parse/zz.cc; echo '| `parse/*.cc` | all |' >>f/README.md~ok
a pattern of another room~mkdir f/other; touch f/other/zz.cc; echo '| `parse/*.cc` | all |' >>f/README.md~f/README.md: other/zz.cc has no row
a room of a room~mkdir -p f/parse/deep; touch f/parse/deep/d.cc~f/README.md: parse/deep/d.cc has no row
a test's file~touch f/tests/b_test.cc f/parse/tests_helper.h; echo '| `parse/tests_helper.h` | t |' >>f/README.md~ok
a room's tests~mkdir f/parse/tests; touch f/parse/tests/c_test.cc~ok
a room with a README of its own maps itself~mkdir f/own; touch f/own/o.cc; printf '# own\n\n| `o.cc` | o |\n' >f/own/README.md~ok
a room with a README of its own missing a row~mkdir f/own; touch f/own/o.cc f/own/p.cc; printf '# own\n\n| `o.cc` | o |\n' >f/own/README.md~f/own/README.md: p.cc has no row
a file named only inside a longer name~touch f/k.cc f/ak.cc; echo '| `ak.cc` | x |' >>f/README.md~f/README.md: k.cc has no row
a file named only under a room~touch f/b.cc~f/README.md: b.cc has no row
a folder's file by its path from the root~touch f/c.cc; echo '| `f/c.cc` | c |' >>f/README.md~ok
a file named only in prose~touch f/c.cc; echo 'see `c.cc`' >>f/README.md~f/README.md: c.cc has no row
a file named only in a row's later cell~touch f/c.cc; echo '| `a.h/.cc` | calls `c.cc` |' >>f/README.md~f/README.md: c.cc has no row
a file named only in a list~touch f/c.cc; echo '- `c.cc`: c' >>f/README.md~f/README.md: c.cc has no row
a room's file named only in prose~touch f/parse/zz.cc; echo 'see `parse/zz.cc`' >>f/README.md~f/README.md: parse/zz.cc has no row
a pattern only in prose~touch f/parse/zz.cc; echo 'all of `parse/*.cc`' >>f/README.md~f/README.md: parse/zz.cc has no row
a row indented in a list~touch f/c.cc; echo '  | `c.cc` | c |' >>f/README.md~ok
a first cell of several files~touch f/c.cc f/d.cc; echo '| `c.cc`, `d.cc` | c and d |' >>f/README.md~ok
a bare name found only in another folder~mkdir g; touch g/gone.cc; echo '| `a.h/.cc` | beside `gone.cc` |' >>f/README.md~f/README.md: names gone.cc, which does not exist
a bare name found in a room below~touch f/parse/tests_helper.h; echo '| `parse/tests_helper.h` | beside `b.cc` |' >>f/README.md~ok
a named file that is not there~echo '| `parse/gone.cc` | g |' >>f/README.md~f/README.md: names parse/gone.cc, which does not exist
a README too long~seq 600 >>f/README.md~f/README.md: 607 lines (at most 600)
CASES

if [ "$failures" -gt 0 ]; then
  echo "$failures cases failed"
  exit 1
fi
echo "the README check passes and refuses as it should"
