#!/usr/bin/env python3
"""Compiles each library's files as one translation unit, syntax only, so
that a name two files of a library give different things fails at once,
whichever batches the unity build happens to make today.

  check_unity_names.py BUILD_DIR [--skip LIB,LIB] [LIBRARY ...]
  check_unity_names.py --directives SOURCE_DIR

Reads BUILD_DIR/compile_commands.json: every unity file of a library
(hb_NAME.dir/Unity/unity_N_cxx.cxx) names the library's files and its
compile command; the files of all its batches go into one file, compiled
with that command and -fsyntax-only. Exits 1 naming the libraries whose
files clash, 0 when none does. --skip leaves out libraries whose clashes
are not yet mended (each is named in the output).

--directives: fails on a file-scope `using namespace` in a .cc file outside
tests (tests/, testing/) and benchmarks. A library's files share one unit,
so such a directive reaches every later file of it: a later file's call
could bind to the namespace's helper of the same name instead of its own.
Name what a file needs (a qualified name or a using-declaration); a
directive inside a function stays there."""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor


def libraries(build):
    with open(os.path.join(build, 'compile_commands.json')) as f:
        entries = json.load(f)
    found = {}
    for e in entries:
        m = re.search(r'/(hb_[A-Za-z0-9_]+)\.dir/Unity/unity_(\d+)_cxx\.cxx$', e['file'])
        if not m:
            continue
        lib = found.setdefault(m.group(1), {'command': e['command'], 'dir': e['directory'],
                                           'batches': []})
        lib['batches'].append((int(m.group(2)), e['file']))
    return found


def check(name, lib, out_dir):
    sources = []
    for _, unity in sorted(lib['batches']):
        with open(unity) as f:
            sources += re.findall(r'#include "([^"]+)"', f.read())
    whole = os.path.join(out_dir, name + '_whole.cxx')
    with open(whole, 'w') as f:
        f.write(''.join('#include "%s"\n' % s for s in sources))
    args = shlex.split(lib['command'])
    command = [args[0]]
    skip = 0
    for a in args[1:]:
        if skip:
            skip -= 1
            continue
        if a in ('-o', '-c', '-MF', '-MT', '-include'):
            skip = 1
            continue
        if a in ('-MD', '-Winvalid-pch') or a.startswith('-g'):
            continue
        command.append(a)
    command += ['-fsyntax-only', whole]
    r = subprocess.run(command, cwd=lib['dir'], capture_output=True, text=True)
    return name, len(sources), r.returncode, r.stderr


DIRECTIVE = re.compile(r'^using namespace\b[^;]*;', re.M)
NOT_LIBRARY = ('tests', 'testing', 'bench', '.git')


def directives(root):
    found = []
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        dirs[:] = sorted(d for d in dirs
                         if d not in NOT_LIBRARY and not (rel == '.' and d.startswith('build')))
        for name in sorted(files):
            if not name.endswith('.cc'):
                continue
            path = os.path.join(folder, name)
            with open(path, errors='replace') as f:
                text = f.read()
            for m in DIRECTIVE.finditer(text):
                found.append('%s:%d: %s' % (os.path.relpath(path, root),
                                            text.count('\n', 0, m.start()) + 1, m.group(0)))
    for line in found:
        print('file-scope using-directive: ' + line)
    print('%d file-scope using-directives in library files' % len(found))
    return 1 if found else 0


def main():
    if sys.argv[1:2] == ['--directives'] and len(sys.argv) == 3:
        return directives(sys.argv[2])
    if len(sys.argv) < 2:
        print(__doc__.strip())
        return 2
    build = sys.argv[1]
    args = sys.argv[2:]
    skip = set()
    if args[:1] == ['--skip']:
        skip = set(args[1].split(','))
        args = args[2:]
    libs = libraries(build)
    wanted = args or sorted(libs)
    for name in sorted(skip & set(wanted)):
        print('%s: left out (its clashes are not mended yet)' % name)
    wanted = [n for n in wanted if n not in skip]
    if not libs:
        print('no unity batches in %s: nothing to check' % build)
        return 0
    failed = []
    with tempfile.TemporaryDirectory() as out_dir, ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        results = pool.map(lambda n: check(n, libs[n], out_dir), [n for n in wanted if n in libs])
        for name, files, status, errors in results:
            if status != 0:
                failed.append(name)
                print('%s: its %d files clash as one unit:' % (name, files))
                print('\n'.join(l for l in errors.splitlines() if 'error' in l or 'note' in l)[:6000])
            else:
                print('%s: %d files, no clash' % (name, files))
    if failed:
        print('clashing names in: ' + ', '.join(failed))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
