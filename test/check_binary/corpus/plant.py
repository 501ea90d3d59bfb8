"""Writes each fault of the corpus's list planted in a copy of its file.

Usage: plant.py LIST CORPUS_DIR OUTPUT_DIR

LIST has the syntax of test/mutation/mutants, its files named from
CORPUS_DIR.  For each fault NAME, OUTPUT_DIR/NAME/ gets a copy of the file
it changes, with the change made, and planted.txt, which says what was
planted, or why it could not be (its text is not in the file, say): then the
copy is the file unchanged, and the fault's test fails reading planted.txt.
A file is written only where its text changes, so that configuring again
rebuilds nothing.  Standard output has one line per fault, its name and the
file it changes, for the build to read; a line of LIST that is not of the
syntax, or a second fault of one name, ends the run with status 1.
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "artefacts"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "scripts" / "lib"))
import mutant_list  # noqa: E402
from plant_fault import NotPlanted, find_mutant, replace_once  # noqa: E402


def write_if_changed(path, text):
    if not path.is_file() or path.read_text() != text:
        path.write_text(text)


def fault_names(list_path):
    """The names of LIST's faults, in order; NotPlanted for a line of another
    syntax or a second fault of one name (mutant_list's parser, the one of
    test/mutation/mutants)."""
    try:
        return [mutant.name for mutant in mutant_list.parse(list_path)]
    except mutant_list.ListError as failure:
        raise NotPlanted(str(failure)) from failure


def main():
    if len(sys.argv) != 4:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    list_path, corpus_dir, output_dir = map(pathlib.Path, sys.argv[1:])
    try:
        names = fault_names(list_path)
    except NotPlanted as failure:
        print(failure, file=sys.stderr)
        return 1
    for name in names:
        try:
            file, after, old, new = find_mutant(list_path, name)
        except NotPlanted as failure:
            print(failure, file=sys.stderr)
            return 1
        source = corpus_dir / file
        text = source.read_text()
        try:
            text = replace_once(text.rstrip("\n"), old, new, after) + "\n"
            report = f"planted {name} in {file}: {old} => {new}"
        except NotPlanted as failure:
            report = f"not planted: {failure}"
        directory = output_dir / name
        directory.mkdir(parents=True, exist_ok=True)
        write_if_changed(directory / source.name, text)
        write_if_changed(directory / "planted.txt", report + "\n")
        print(name, file)
    return 0


if __name__ == "__main__":
    sys.exit(main())
