#!/usr/bin/env python3
"""Runs the extraction conformance check on the real documents beside the repository, holding the
program to every expected entry except in one deliberate way: the catalogue never stores U+0000
(SQLite's LIKE stops at it, so text after one could never be found). For an expected text holding
U+0000 the program must give that text with U+0000 removed and the blanks it leaves compacted again;
where the expected text was cut at the stored-text limit with U+0000 counted, the program may go on
further, since it counts only characters it keeps.

And in a second deliberate way: a plain-text or RTF file that is not UTF-8 is decoded by its
byte-order mark (UTF-16), else - its bytes not being valid UTF-8 - as GB18030 (an RTF file: in the
code page it declares), where the expected entries read every file as UTF-8 and drop what is not.
For those files the expected text is made here by the same steps from the file's bytes; where
Python's GB18030 table still gives a private-use character (mappings of the 2000 edition that the
2005 edition moved to real characters), any character matches it.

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
    if isinstance(expected, LegacyText):
        return expected.matches(actual)
    if "\x00" not in expected:
        return expected == actual
    kept = without_nul(expected)
    if actual == kept:
        return True
    cut_at_limit = code_points(expected) >= LIMIT
    return cut_at_limit and actual.startswith(kept) and code_points(actual) <= LIMIT


TEXT_EXTENSIONS = {".csv", ".ini", ".log", ".txt", ".yml", ".json", ".yaml", ".mhtml", ".htm", ".xml", ".html"}
# Unicode White_Space, as the catalogue compacts it.
WHITE_SPACE = set("\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006"
                  "\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000")


def compact(text):
    out, blank = [], False
    for c in text:
        if c in WHITE_SPACE:
            blank = True
            continue
        if blank and out:
            out.append(" ")
        blank = False
        out.append(c)
    return "".join(out)


def is_utf8(raw):
    try:
        raw.decode("utf-8")
        return True
    except UnicodeDecodeError as error:
        # An incomplete character at the very end is a file cut short, not another encoding.
        return error.reason == "unexpected end of data" and error.end == len(raw)


def legacy_text(path, rtf):
    """The text of a file that is not UTF-8, or None for a UTF-8 file (the expected entries hold)."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw.startswith(b"\xff\xfe") or raw.startswith(b"\xfe\xff"):
        codec = "utf-16-le" if raw.startswith(b"\xff\xfe") else "utf-16-be"
        return raw[2:].decode(codec, "ignore")
    if raw.startswith(b"\xef\xbb\xbf") or is_utf8(raw):
        return None
    codec = "gb18030"
    if rtf:
        import re
        declared = re.search(rb"\\ansicpg(\d{1,5})", raw[:65536])
        if declared and int(declared.group(1)) not in (936, 54936, 65001):
            try:
                codec = "cp%d" % int(declared.group(1))
                "".encode(codec)
            except LookupError:
                codec = "gb18030"
    return raw.decode(codec, "ignore")


def rtf_rules(text):
    import re
    text = text.replace("\r", " ").replace("\n", " ")
    text = re.sub(r"\\'[0-9a-fA-F]{2}", " ", text)
    text = re.sub(r"\\[a-zA-Z]+-?\d* ?", " ", text)
    return text.replace("{", " ").replace("}", " ")


def expected_for_legacy_encoding(path, expected):
    ext = os.path.splitext(path)[1].lower()
    rtf = ext == ".rtf"
    if not rtf and ext not in TEXT_EXTENSIONS:
        return expected
    text = legacy_text(path, rtf)
    if text is None:
        return expected
    if rtf:
        text = rtf_rules(text)
    text = compact(text.replace("\x00", ""))[:LIMIT]
    if not text:
        return []
    return [["RTF内容" if rtf else "文本内容", LegacyText(text)]]


class LegacyText(str):
    """Expected text decoded here, where a private-use character stands for any character."""

    def matches(self, actual):
        return len(self) == len(actual) and all(e == a or "\ue000" <= e <= "\uf8ff" for e, a in zip(self, actual))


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
        if entries_match(expected_for_legacy_encoding(path, case["entries"]), actual):
            passed += 1
        else:
            failed += 1
            print("FAIL  %s: %s" % (case["file"], checker.describe(case["entries"], actual)))
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
