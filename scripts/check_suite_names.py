#!/usr/bin/env python3
"""Fails when two tests CTest runs share a name: a GoogleTest suite name
registered by two test programs makes `ctest -R '^Name$'` run two different
suites, and a report naming it names neither.
    python3 scripts/check_suite_names.py BUILD_DIR [CTEST]"""
import json
import subprocess
import sys


def main():
    build = sys.argv[1]
    ctest = sys.argv[2] if len(sys.argv) > 2 else "ctest"
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    programs = {}
    for test in json.loads(listing)["tests"]:
        command = test.get("command") or ["?"]
        programs.setdefault(test["name"], []).append(command[0])
    twice = {name: where for name, where in programs.items() if len(where) > 1}
    for name, where in sorted(twice.items()):
        print(f"{name}: registered {len(where)} times, by " + ", ".join(where))
    if twice:
        print(f"{len(twice)} test names registered more than once: give one suite of each a name of its own")
        return 1
    print(f"every one of {len(programs)} test names is registered once")
    return 0


if __name__ == "__main__":
    sys.exit(main())
