"""The list of mutants that scripts/mutate.sh applies (test/mutation/mutants
and test/mutation/verifier-mutants; the syntax is at each list's head).

As a module: parse(path) gives the list's mutants, in order, or raises
ListError naming the line that is not of the list.  As a program:

    mutant_list.py LIST

prints each mutant of LIST as fields ended by NUL, for scripts/mutate.sh to
read: name, file, the source that alone includes a copy of it, anchor, old
and new text (\\n in the new text left as written), patch, expected outcome
(killed, survived or error), the reason for the last two, the tests that
must be among those that kill it, then the number of changes made with it
and each one's file, old and new text.  A list that does not parse prints
the faulty line's place and what is wrong with it on standard error, and
the exit status is 2.
"""

import dataclasses
import re
import sys

# [[:space:]] of the shell, which reads the lists too (a list is written
# for both).
SPACE = "[ \t\n\r\f\v]"
BLANK_OR_COMMENT = re.compile(rf"^{SPACE}*(#|$)")
IN_LINE = re.compile(r"^in ([^ ]+)( after (.+)| for ([^ ]+))?$")
WITH_LINE = re.compile(r"^with ([^ ]+): (.+) => (.+)$")
MARK_LINE = re.compile(rf"^{SPACE}+(equivalent|broken): (.+)$")
KILLER_LINE = re.compile(rf"^{SPACE}+killed by: (.+)$")
MUTANT_LINE = re.compile(r"^([A-Za-z0-9._-]+): (.+)$")
PATCH = re.compile(r"^[^ ]+\.patch$")


class ListError(Exception):
    """A line that is not of the list, as LIST:NUMBER: what is wrong."""


@dataclasses.dataclass(frozen=True)
class Change:
    """OLD becomes NEW in FILE."""
    file: str
    old: str
    new: str


@dataclasses.dataclass
class Mutant:
    """One mutant: a change of one file's text, or a patch."""
    name: str
    file: str = ""
    for_source: str = ""
    after: str = ""
    old: str = ""
    new: str = ""
    patch: str = ""
    made_with: tuple = ()
    expect: str = "killed"
    reason: str = ""
    killer: str = ""

    def marked(self):
        """Whether a mark (equivalent, broken, killed by) follows it."""
        return self.expect != "killed" or bool(self.killer)


def parse(path):
    """The mutants of the list at PATH, in the list's order."""
    mutants, names = [], set()
    file, for_source, after, made_with = "", "", "", []
    with open(path, encoding="utf-8", newline="") as list_file:
        text = list_file.read()
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        def fail(message):
            raise ListError(f"{path}:{number}: {message}")

        if BLANK_OR_COMMENT.match(line):
            continue
        if match := IN_LINE.match(line):
            file, after, for_source = match.group(1), match.group(3) or "", match.group(4) or ""
            made_with = []
        elif match := WITH_LINE.match(line):
            made_with.append(Change(*match.groups()))
        elif match := MARK_LINE.match(line):
            if not mutants or mutants[-1].marked():
                fail("a mark belongs under a mutant, once")
            mutants[-1].expect = "survived" if match.group(1) == "equivalent" else "error"
            mutants[-1].reason = match.group(2)
        elif match := KILLER_LINE.match(line):
            if not mutants or mutants[-1].marked():
                fail("a mark belongs under a mutant, once")
            mutants[-1].killer = match.group(1)
        elif match := MUTANT_LINE.match(line):
            name, rest = match.groups()
            if name in names:
                fail(f"'{name}' named twice")
            names.add(name)
            mutant = Mutant(name, made_with=tuple(made_with))
            if " => " in rest:
                if not file:
                    fail("no 'in FILE' line before it")
                old, new = rest.split(" => ", 1)
                mutant.file, mutant.for_source, mutant.after = file, for_source, after
                mutant.old, mutant.new = old, new
            elif PATCH.match(rest):
                mutant.patch = rest
            else:
                fail("neither 'OLD => NEW' nor a patch")
            mutants.append(mutant)
        else:
            fail("not a line of the list")
    return mutants


def main():
    if len(sys.argv) != 2:
        print("usage: mutant_list.py LIST", file=sys.stderr)
        return 2
    try:
        mutants = parse(sys.argv[1])
    except (ListError, OSError, UnicodeDecodeError) as failure:
        print(failure, file=sys.stderr)
        return 2
    fields = []
    for mutant in mutants:
        fields += [mutant.name, mutant.file, mutant.for_source, mutant.after, mutant.old,
                   mutant.new, mutant.patch, mutant.expect, mutant.reason, mutant.killer,
                   str(len(mutant.made_with))]
        for change in mutant.made_with:
            fields += [change.file, change.old, change.new]
    sys.stdout.write("".join(field + "\0" for field in fields))
    return 0


if __name__ == "__main__":
    sys.exit(main())
