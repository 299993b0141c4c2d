#!/usr/bin/env python3
"""Runs the extraction conformance check on the real documents beside the repository, holding the
program to every expected entry except in one deliberate way: the catalogue never stores U+0000
(SQLite's LIKE stops at it, so text after one could never be found). For an expected text holding
U+0000 the program must give that text with U+0000 removed and the blanks it leaves compacted again;
where the expected text was cut at the stored-text limit with U+0000 counted, the program may go on
further, since it counts only characters it keeps.

    conformance_extract.py CHECKER VESKAR_CLI

Reuses the checker's own loading, running and reporting; exit status 0 when nothing failed.
"""
import importlib.machinery
import importlib.util
import os
import sys

LIMIT = 20000


def load_checker(path):
    loader = importlib.machinery.SourceFileLoader("check_extract", path)
    spec = importlib.util.spec_from_loader("check_extract", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def without_nul(text):
    return " ".join(part for part in text.replace("\x00", "").split(" ") if part)


def code_points(text):
    return len(text)  # Python strings count code points


def entry_matches(expected, actual):
    if "\x00" not in expected:
        return expected == actual
    kept = without_nul(expected)
    if actual == kept:
        return True
    cut_at_limit = code_points(expected) >= LIMIT
    return cut_at_limit and actual.startswith(kept) and code_points(actual) <= LIMIT


def entries_match(expected, actual):
    if actual is None or len(expected) != len(actual):
        return False
    return all(e[0] == a[0] and entry_matches(e[1], a[1]) for e, a in zip(expected, actual))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    checker_path, cli = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    checker = load_checker(checker_path)
    here = os.path.dirname(checker_path)
    cases = checker.load_expected(os.path.join(here, "expected.jsonl"))
    paths = [os.path.join(here, c["file"]) for c in cases]
    got = checker.run_cli(cli, paths)
    passed = failed = skipped = 0
    for case, path in zip(cases, paths):
        actual = got.get(path, got.get(case["file"]))
        if case["file"] in checker.OPEN:
            skipped += 1
            continue
        if entries_match(case["entries"], actual):
            passed += 1
        else:
            failed += 1
            print("FAIL  %s: %s" % (case["file"], checker.describe(case["entries"], actual)))
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
