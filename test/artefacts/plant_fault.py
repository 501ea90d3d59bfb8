"""Writes the routine's source with one mutant of test/mutation/mutants planted.

Usage: plant_fault.py LIST SOURCE_DIR NAME OUTPUT_DIR

The mutant NAME of LIST (its syntax is at the list's head) is applied as
scripts/mutate.sh applies it, to the files under SOURCE_DIR, and the result
is written to OUTPUT_DIR: e_scalbf.cpp, and beside it the changed copy of a
header that the routine includes from its own folder (an include in quotes
finds the copy first).  OUTPUT_DIR/planted.txt says what was planted.

A mutant that cannot be planted (the list has no such name, its text is not
in the file, a patch) is no failure of the build: the routine is written
unchanged, planted.txt says why, and the test that reads planted.txt fails
saying so.  The build must go on, because the routine's source may itself be
a mutant of the same list (scripts/mutate.sh builds the tree so), and then
another mutant's text may be gone.
"""

import pathlib
import sys

# The one parser of the list, which scripts/mutate.sh runs too.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts" / "lib"))
import mutant_list  # noqa: E402

ROUTINE = "lib/libm/src/e_scalbf.cpp"


class NotPlanted(Exception):
    """The mutant cannot be planted."""


def find_mutant(list_path, name):
    """The file, anchor, old and new text of the mutant NAME."""
    try:
        mutants = mutant_list.parse(list_path)
    except mutant_list.ListError as failure:
        raise NotPlanted(str(failure)) from failure
    mutant = next((mutant for mutant in mutants if mutant.name == name), None)
    if mutant is None:
        raise NotPlanted(f"{list_path.name} has no mutant {name}")
    if mutant.made_with:
        raise NotPlanted(f"{name} makes more than one change, which only mutate.sh makes")
    if mutant.patch:
        raise NotPlanted(f"{name} is a patch, which only scripts/mutate.sh applies")
    return mutant.file, mutant.after, mutant.old, mutant.new.replace("\\n", "\n")


def replace_once(text, old, new, anchor):
    """OLD becomes NEW: its only occurrence, or the first after ANCHOR."""
    head, tail = "", text
    if anchor:
        if anchor not in text:
            raise NotPlanted(f"'{anchor}' is not in the file")
        cut = text.index(anchor) + len(anchor)
        head, tail = text[:cut], text[cut:]
        if anchor in tail:
            raise NotPlanted(f"'{anchor}' occurs more than once")
    if old not in tail:
        raise NotPlanted(f"'{old}' is not in the file")
    if not anchor and tail.count(old) > 1:
        raise NotPlanted(f"'{old}' occurs more than once")
    return head + tail.replace(old, new, 1)


def plant(list_path, source_dir, name):
    """The files to write: {file name: text}, and what was planted."""
    file, after, old, new = find_mutant(list_path, name)
    routine = source_dir / ROUTINE
    target = source_dir / file
    if target != routine and target.parent != routine.parent:
        raise NotPlanted(f"{name} changes {file}, which is not the routine's")
    if not target.is_file():
        raise NotPlanted(f"no file {file}")
    files = {routine.name: routine.read_text()}
    files[target.name] = replace_once(target.read_text().rstrip("\n"), old, new, after) + "\n"
    return files, f"planted {name} in {file}: {old} => {new}"


def main():
    if len(sys.argv) != 5:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    list_path, source_dir, name, output_dir = map(pathlib.Path, sys.argv[1:])
    name = str(name)
    try:
        files, report = plant(list_path, source_dir, name)
    except (NotPlanted, OSError, UnicodeDecodeError) as failure:
        files = {pathlib.Path(ROUTINE).name: (source_dir / ROUTINE).read_text()}
        report = f"not planted: {failure}"
    output_dir.mkdir(parents=True, exist_ok=True)
    for stale in output_dir.glob("*.h"):
        stale.unlink()
    for file_name, text in files.items():
        (output_dir / file_name).write_text(text)
    (output_dir / "planted.txt").write_text(report + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
