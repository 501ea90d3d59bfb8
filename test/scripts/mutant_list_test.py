"""The parser of the mutant lists (scripts/lib/mutant_list.py), as
scripts/mutate.sh runs it: the tree's two lists parse; each form of line
gives its fields; each malformed list is refused, naming the line.

Usage: mutant_list_test.py SOURCE_DIR WORK [FAULT]
With FAULT the checks run on a copy of the parser with that fault planted,
and the test passes only if they fail where the fault shows:
  named-twice    a name given twice is taken
  marked-twice   a second mark under a mutant replaces the first
  last-arrow     OLD => NEW split at the last arrow, not the first
"""

import pathlib
import subprocess
import sys

FAULTS = {
    "named-twice": ("            if name in names:\n", "            if False:\n", "named twice"),
    "marked-twice": ("            if not mutants or mutants[-1].marked():\n"
                     "                fail(\"a mark belongs under a mutant, once\")\n"
                     "            mutants[-1].expect",
                     "            if not mutants:\n"
                     "                fail(\"a mark belongs under a mutant, once\")\n"
                     "            mutants[-1].expect",
                     "broken: b"),
    "last-arrow": ('old, new = rest.split(" => ", 1)', 'old, new = rest.rsplit(" => ", 1)',
                   "the well-formed list"),
}

# Each form of line, and the fields the parser gives for the mutants:
# name, file, source, anchor, old, new, patch, expect, reason, killer, the
# number of changes made with it, and each one's file, old and new text.
WELL_FORMED = (
    "# a comment, then a blank line and one of spaces\n"
    "\n"
    "   \n"
    "in lib/a.cpp after ANCHOR TEXT\n"
    "one: x => y => z\n"
    "  killed by: ^native\\.cases\n"
    "in lib/a.h for lib/b.cpp\n"
    "with lib/c.h: p => q => r\n"
    "two: a b => c\\nd\n"
    "  equivalent: no test can tell\n"
    "three: change.patch\n"
    "  broken: it must not apply\n"
    "in lib/d.cpp\n"
    "four: 1 => 2")
WELL_FORMED_FIELDS = [
    "one", "lib/a.cpp", "", "ANCHOR TEXT", "x", "y => z", "", "killed", "", "^native\\.cases",
    "0",
    "two", "lib/a.h", "lib/b.cpp", "", "a b", "c\\nd", "", "survived", "no test can tell", "",
    "1", "lib/c.h", "p => q", "r",
    "three", "", "", "", "", "", "change.patch", "error", "it must not apply", "", "1",
    "lib/c.h", "p => q", "r",
    "four", "lib/d.cpp", "", "", "1", "2", "", "killed", "", "", "0",
]

# Malformed lists: the line each is refused at, and why.
MALFORMED = [
    ("  equivalent: before any mutant\n", 1, "a mark belongs under a mutant, once"),
    ("in f\nm: x => y\n  equivalent: a\n  killed by: b\n", 4,
     "a mark belongs under a mutant, once"),
    ("in f\nm: x => y\n  broken: a\n  broken: b\n", 4, "a mark belongs under a mutant, once"),
    ("in f\nm: x => y\nm: z => w\n", 3, "'m' named twice"),
    ("m: x => y\n", 1, "no 'in FILE' line before it"),
    ("in f\nm: x\n", 2, "neither 'OLD => NEW' nor a patch"),
    ("in f\nwith g: no arrow\n", 2, "not a line of the list"),
    ("in f\nm x => y\n", 2, "not a line of the list"),
]


def run_parser(parser, list_path):
    return subprocess.run([sys.executable, str(parser), str(list_path)],
                          capture_output=True, timeout=60, check=False)


def check(parser, work, tree_lists):
    failures = []
    for list_path in tree_lists:
        result = run_parser(parser, list_path)
        if result.returncode != 0 or not result.stdout:
            failures.append(f"{list_path} does not parse: {result.stderr.decode().strip()}")

    well_formed = work / "well-formed"
    well_formed.write_text(WELL_FORMED)
    result = run_parser(parser, well_formed)
    fields = result.stdout.decode().split("\0")
    if result.returncode != 0 or fields[-1] != "" or fields[:-1] != WELL_FORMED_FIELDS:
        failures.append(f"the well-formed list gives {fields[:-1]} (status "
                        f"{result.returncode}: {result.stderr.decode().strip()}), "
                        f"not {WELL_FORMED_FIELDS}")

    for index, (text, line, message) in enumerate(MALFORMED):
        list_path = work / f"malformed-{index}"
        list_path.write_text(text)
        result = run_parser(parser, list_path)
        expected = f"{list_path}:{line}: {message}"
        if (result.returncode, result.stdout, result.stderr.decode().strip()) != (2, b"", expected):
            failures.append(f"{text!r}: status {result.returncode}, "
                            f"{result.stderr.decode().strip()!r}, not 2, {expected!r}")
    return failures


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    source_dir, work = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    fault = sys.argv[3] if len(sys.argv) == 4 else ""
    work.mkdir(parents=True, exist_ok=True)
    parser = source_dir / "scripts" / "lib" / "mutant_list.py"
    tree_lists = [source_dir / "test" / "mutation" / name
                  for name in ("mutants", "verifier-mutants")]
    if fault:
        if fault not in FAULTS:
            print(f"unknown fault {fault}")
            return 2
        old, new, symptom = FAULTS[fault]
        text = parser.read_text()
        if text.count(old) != 1:
            print(f"FAILED: the fault {fault} finds its text {old!r} not once in the parser")
            return 1
        parser = work / "mutant_list.py"
        parser.write_text(text.replace(old, new))

    failures = check(parser, work, tree_lists)
    for failure in failures:
        print(f"FAILED: {failure}")
    if fault:
        if not any(symptom in failure for failure in failures):
            print(f"FAILED: the checks miss the fault {fault}")
            return 1
        print(f"the checks find the fault {fault}")
        return 0
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
