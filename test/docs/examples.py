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
  <!-- example: run as root -->, <!-- example: run as root in DIR; ... -->
      a command that installs into the system (apt-get install, cmake
      --install to its default prefix): run only in a fresh Debian root
      (test/freshroot/), never on the machine the tests run on; the words
      after "apt-get install" in such blocks are the packages the page
      names, of which that root is made; or
  <!-- example: illustration: WHY -->
      shown, not run: output, code for another project, placeholders, or a
      command that takes hours, and why.

A runnable block is a shell script (```sh), run with bash -e -o pipefail,
or a transcript: lines that begin with "$ " are commands (a line ending in a
backslash continues them), the lines after one are what it prints, and in
those "..." stands for any text, alone on a line for any lines.  The blocks
of a page run in order, each from its own folder, in one scratch folder.

  examples.py lint PAGE...
      every fenced block is marked and every mark is sound; indented code
      blocks are refused (they cannot be marked)
  examples.py run --source=DIR --work=DIR [--path=DIR]... PAGE
      runs the page's runnable blocks but those run as root: DIR/scalbf is
      a clone of the source tree, with its changes committed
      (scripts/lib/clone_work_tree.sh), which the blocks must leave as it
      is; --path folders come first on PATH
  examples.py packages PAGE
      the Debian packages the page's blocks run as root install, sorted,
      one a line
  examples.py script --clone=DIR PAGE
      prints a shell script that runs every runnable block of the page,
      those run as root among them, with the clone in DIR, and writes what
      each command printed and its exit status to DIR/../out/: what a
      fresh root runs (test/freshroot/check_page.sh)
  examples.py judge --results=DIR PAGE
      judges those results as run does its own runs
Exit status 0 when all is well, 1 when a check fails, 2 for a bad command
line, 77 when the source is no git work tree of its own, to clone.
"""

import argparse
import os
import re
import shlex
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
    as_root: bool = False  # installs into the system: a fresh root alone runs it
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
    if head == "run as root" or head.startswith("run as root in "):
        block.as_root = True
        head = "run" + head[len("run as root"):]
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


@dataclass
class Step:
    where: str  # PAGE:LINE of the block
    folder: str  # relative to the clone
    command: str
    expected: list | None  # the lines a transcript shows, or None


def steps_of(block):
    """The block's commands, each with what it must print, its replacements
    made."""
    text = block.text
    for old, new in block.replacements:
        text = text.replace(old, new)
    steps = transcript(text)
    if steps is None:
        steps = [(text, None)]
    return [Step(f"{block.page}:{block.line}", block.folder, command, expected)
            for command, expected in steps]


def judged(step, status, output):
    """Whether a step's exit status and output are as the page has them,
    saying so."""
    if status != 0:
        print(f"{step.where}: FAILED with exit status {status}:\n{step.command}\n{output}")
        return False
    if step.expected is not None and not re.fullmatch(output_pattern(step.expected), output):
        print(f"{step.where}: FAILED: the output differs from the page's:\n$ {step.command}\n"
              f"{output}-- the page shows:\n" + "\n".join(step.expected))
        return False
    print(f"{step.where}: ran\n{step.command}\n{output}", end="")
    return True


def run_block(block, clone, environment):
    for step in steps_of(block):
        folder = os.path.normpath(os.path.join(clone, step.folder))
        os.makedirs(folder, exist_ok=True)
        script = "set -e -o pipefail\n" + step.command + "\n"
        done = subprocess.run(["bash", "-c", script], cwd=folder, env=environment,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if not judged(step, done.returncode, done.stdout):
            return False
    return True


def runnable_blocks(page, as_root):
    """The page's sound runnable blocks: with as_root, those run as root
    too."""
    blocks, _ = read_blocks(page)
    return [b for b in blocks if b.runnable and not b.errors and (as_root or not b.as_root)]


def root_packages(page):
    """The Debian packages that the page's blocks run as root install."""
    packages = set()
    for block in runnable_blocks(page, True):
        if block.as_root:
            for command in re.findall(r"\bapt-get install ([^\n#;&|]*)", block.text):
                packages.update(word for word in command.split() if not word.startswith("-"))
    return sorted(packages)


def root_script(page, clone):
    """A shell script that runs every runnable block of the page, in order,
    until one fails, with the clone in `clone`: each command's output and
    exit status in out/N.out and out/N.status beside the clone,
    and the clone's changes in out/changes."""
    results = os.path.join(os.path.dirname(clone), "out")
    lines = ["#!/bin/bash", f"mkdir -p {shlex.quote(results)}"]
    steps = [step for block in runnable_blocks(page, True) for step in steps_of(block)]
    for number, step in enumerate(steps):
        folder = shlex.quote(os.path.normpath(os.path.join(clone, step.folder)))
        command = shlex.quote("set -e -o pipefail\n" + step.command + "\n")
        out = shlex.quote(os.path.join(results, f"{number}"))
        lines += [f"mkdir -p {folder}",
                  f"(cd {folder} && bash -c {command}) >{out}.out 2>&1 </dev/null",
                  f"status=$?; echo $status >{out}.status; [ $status = 0 ] || exit 0"]
    lines.append(f"git -C {shlex.quote(clone)} status --porcelain --untracked-files=no "
                 f">{shlex.quote(os.path.join(results, 'changes'))} 2>&1")
    return "\n".join(lines) + "\n"


def judge(page, results):
    """Judges what root_script's run left in `results`."""
    steps = [step for block in runnable_blocks(page, True) for step in steps_of(block)]
    if not steps:
        print(f"{page}: no runnable block")
        return 0
    for number, step in enumerate(steps):
        base = os.path.join(results, f"{number}")
        if not os.path.exists(base + ".status"):
            print(f"{step.where}: FAILED: not run:\n{step.command}")
            return 1
        with open(base + ".status", encoding="utf-8") as f:
            status = int(f.read())
        with open(base + ".out", encoding="utf-8", errors="replace") as f:
            output = f.read()
        if not judged(step, status, output):
            return 1
    with open(os.path.join(results, "changes"), encoding="utf-8", errors="replace") as f:
        changes = f.read()
    if changes:
        print(f"{page}: FAILED: the examples changed the clone they ran in:\n{changes}")
        return 1
    print(f"{page}: {len(steps)} commands ran as written")
    return 0


def run(page, source, work, path):
    runnable = runnable_blocks(page, False)
    skipped = len(runnable_blocks(page, True)) - len(runnable)
    if skipped:
        print(f"{page}: {skipped} blocks run as root, in a fresh root only (test/freshroot/)")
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
    packages_command = commands.add_parser("packages")
    packages_command.add_argument("page")
    script_command = commands.add_parser("script")
    script_command.add_argument("--clone", required=True)
    script_command.add_argument("page")
    judge_command = commands.add_parser("judge")
    judge_command.add_argument("--results", required=True)
    judge_command.add_argument("page")
    arguments = parser.parse_args()
    if arguments.command == "lint":
        return lint(arguments.pages)
    if arguments.command == "packages":
        print("\n".join(root_packages(arguments.page)))
        return 0
    if arguments.command == "script":
        sys.stdout.write(root_script(arguments.page, arguments.clone))
        return 0
    if arguments.command == "judge":
        return judge(arguments.page, arguments.results)
    return run(os.path.join(arguments.source, arguments.page), arguments.source,
               arguments.work, arguments.path)


if __name__ == "__main__":
    sys.exit(main())
