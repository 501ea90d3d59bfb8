#!/usr/bin/env python3
"""The command blocks of the Markdown pages: each is marked, and those marked
runnable run as written.

Every fenced block carries a mark, an HTML comment on the line before it:

  <!-- example: run -->
      a test runs it, as a user would type it, in a clone of the tree; or
  <!-- example: run in DIR; 'OLD' as 'NEW'; ... -->
      in DIR (relative to the clone, whose folder is named scalbf), and with
      each OLD replaced by NEW first: the reduced form of a command too costly
      to run as it stands (a plan cut to a shard, a prefix in the scratch
      folder); or
  <!-- example: illustration: WHY -->
      shown, not run: output, code for another project, placeholders, or a
      command that installs into the system or takes hours, and why.

A runnable block is a shell script (```sh), run with bash -e -o pipefail,
or a transcript: lines that begin with "$ " are commands (a line ending in a
backslash continues them), the lines after one are what it prints, and in
those "..." stands for any text, alone on a line for any lines.  The blocks
of a page run in order, each from its own folder, in one scratch folder.

  examples.py lint PAGE...
      every fenced block is marked and every mark is sound; indented code
      blocks are refused (they cannot be marked)
  examples.py run --source=DIR --work=DIR [--path=DIR]... PAGE
      runs the page's runnable blocks: DIR/scalbf is a clone of the source
      tree, with its changes committed (scripts/lib/clone_work_tree.sh),
      which the blocks must leave as it is; --path folders come first on
      PATH
Exit status 0 when all is well, 1 when a check fails, 2 for a bad command
line, 77 when the source is no git work tree of its own, to clone.
"""

import argparse
import os
import re
import subprocess
import sys
from dataclasses import dataclass, field

SKIPPED = 77  # the exit status of a run that cannot be made
MARK = re.compile(r"^<!-- example: (.*) -->$")
FENCE = re.compile(r"^(```+|~~~+)(.*)$")
REPLACEMENT = re.compile(r"^'([^']+)' as '([^']*)'$")


@dataclass
class Block:
    page: str
    line: int  # of the opening fence, from 1
    info: str  # the fence's info string
    text: str  # the lines between the fences
    mark: str | None  # the mark's text, or None
    errors: list = field(default_factory=list)
    runnable: bool = False
    folder: str = "."
    replacements: list = field(default_factory=list)


def read_blocks(page):
    """The fenced blocks of a page with their marks, and the indented code
    blocks that it has."""
    with open(page, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, indented = [], []
    i, previous = 0, ""
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if fence:
            mark = MARK.match(previous)
            closing = fence.group(1)
            j = i + 1
            while j < len(lines) and not lines[j].startswith(closing):
                j += 1
            blocks.append(Block(page, i + 1, fence.group(2).strip(),
                                "\n".join(lines[i + 1:j]) + "\n",
                                mark.group(1) if mark else None))
            previous, i = lines[min(j, len(lines) - 1)], j + 1
            continue
        if re.match(r"^( {4}|\t)\S", lines[i]) and previous.strip() == "" and not in_list(lines, i):
            indented.append(i + 1)
        previous, i = lines[i], i + 1
    for block in blocks:
        read_mark(block)
    return blocks, indented


def in_list(lines, i):
    """Whether line i continues a list item: the paragraph it follows began
    with a list marker."""
    j = i - 1
    while j >= 0 and lines[j].strip() == "":
        j -= 1
    while j >= 0 and lines[j].strip() != "":
        if re.match(r"^\s*([-*+]|\d+\.) ", lines[j]):
            return True
        j -= 1
    return False


def read_mark(block):
    if block.mark is None:
        block.errors.append("no mark: <!-- example: run --> or <!-- example: illustration: WHY -->")
        return
    if block.mark.startswith("illustration: ") and block.mark[len("illustration: "):].strip():
        return
    parts = [part.strip() for part in block.mark.split(";")]
    head = parts[0]
    if head != "run" and not head.startswith("run in "):
        block.errors.append(f"not a mark: '{block.mark}' (illustration needs its reason)")
        return
    block.runnable = True
    if head.startswith("run in "):
        block.folder = head[len("run in "):]
    for part in parts[1:]:
        replacement = REPLACEMENT.match(part)
        if not replacement:
            block.errors.append(f"not a replacement 'OLD' as 'NEW': {part}")
        elif replacement.group(1) not in block.text:
            block.errors.append(f"'{replacement.group(1)}' is not in the block")
        else:
            block.replacements.append((replacement.group(1), replacement.group(2)))
    if block.info.split()[:1] != ["sh"]:
        block.errors.append(f"a runnable block is ```sh, not ```{block.info}")


def lint(pages):
    problems = 0
    for page in pages:
        blocks, indented = read_blocks(page)
        for line in indented:
            print(f"{page}:{line}: an indented code block: fence it (```) and mark it")
            problems += 1
        for block in blocks:
            for error in block.errors:
                print(f"{page}:{block.line}: {error}")
                problems += 1
        marked = sum(1 for b in blocks if b.runnable)
        print(f"{page}: {len(blocks)} blocks, {marked} run")
    return 1 if problems else 0


def transcript(text):
    """The commands of a transcript and, after each, the lines it prints; or
    None for a block that is no transcript."""
    lines = text.rstrip("\n").split("\n")
    if not any(line.startswith("$ ") for line in lines):
        return None
    steps, continued = [], False
    for line in lines:
        if continued:
            steps[-1][0].append(line)
        elif line.startswith("$ "):
            steps.append(([line[2:]], []))
        elif not steps:
            raise ValueError(f"output before the first command: {line}")
        else:
            steps[-1][1].append(line)
        continued = line.endswith("\\") and (continued or line.startswith("$ "))
    return [("\n".join(command), output) for command, output in steps]


def output_pattern(lines):
    """A regular expression for a command's output as the page shows it."""
    parts = []
    for line in lines:
        if line.strip() == "...":
            parts.append(r"(?:[^\n]*\n)*?")
            continue
        pieces = [re.sub(r" +", " +", re.escape(piece).replace(r"\ ", " "))
                  for piece in line.split("...")]
        parts.append(".*".join(pieces) + r"\n")
    return "".join(parts)


def run_block(block, clone, environment):
    text = block.text
    for old, new in block.replacements:
        text = text.replace(old, new)
    folder = os.path.normpath(os.path.join(clone, block.folder))
    os.makedirs(folder, exist_ok=True)
    where = f"{block.page}:{block.line}"
    steps = transcript(text)
    if steps is None:
        steps = [(text, None)]
    for command, expected in steps:
        script = "set -e -o pipefail\n" + command + "\n"
        done = subprocess.run(["bash", "-c", script], cwd=folder, env=environment,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            print(f"{where}: FAILED with exit status {done.returncode}:\n{command}\n{done.stdout}")
            return False
        if expected is not None and not re.fullmatch(output_pattern(expected), done.stdout):
            print(f"{where}: FAILED: the output differs from the page's:\n$ {command}\n"
                  f"{done.stdout}-- the page shows:\n" + "\n".join(expected))
            return False
        print(f"{where}: ran\n{command}\n{done.stdout}", end="")
    return True


def run(page, source, work, path):
    blocks, _ = read_blocks(page)
    runnable = [b for b in blocks if b.runnable and not b.errors]
    if not runnable:
        print(f"{page}: no runnable block")
        return 0
    top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if top.returncode != 0 or os.path.realpath(top.stdout.strip()) != os.path.realpath(source):
        print(f"SKIPPED: {source} is not a git work tree of its own, to clone")
        return SKIPPED
    subprocess.run(["rm", "-rf", work], check=True)
    os.makedirs(os.path.join(work, "home"))
    clone = os.path.join(work, "scalbf")
    subprocess.run([os.path.join(source, "scripts/lib/clone_work_tree.sh"), source, clone,
                    "--commit"], check=True)
    environment = dict(os.environ)
    environment.update(
        HOME=os.path.join(work, "home"),
        PATH=os.pathsep.join(path + [environment.get("PATH", "/usr/bin:/bin")]),
        GIT_CEILING_DIRECTORIES=work)
    for block in runnable:
        if not run_block(block, clone, environment):
            return 1
    status = subprocess.run(["git", "-C", clone, "status", "--porcelain", "--untracked-files=no"],
                            stdout=subprocess.PIPE, text=True, check=True).stdout
    if status:
        print(f"{page}: FAILED: the examples changed the clone they ran in:\n{status}")
        return 1
    print(f"{page}: {len(runnable)} blocks ran as written")
    return 0


def main():
    parser = argparse.ArgumentParser(description="The Markdown pages' command blocks.")
    commands = parser.add_subparsers(dest="command", required=True)
    lint_command = commands.add_parser("lint")
    lint_command.add_argument("pages", nargs="+")
    run_command = commands.add_parser("run")
    run_command.add_argument("--source", required=True)
    run_command.add_argument("--work", required=True)
    run_command.add_argument("--path", action="append", default=[])
    run_command.add_argument("page")
    arguments = parser.parse_args()
    if arguments.command == "lint":
        return lint(arguments.pages)
    return run(os.path.join(arguments.source, arguments.page), arguments.source,
               arguments.work, arguments.path)


if __name__ == "__main__":
    sys.exit(main())
