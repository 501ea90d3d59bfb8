#!/usr/bin/env python3
"""The lists that a page states once, against the code that defines them.

Usage: page_lists.py SOURCE_DIR WORK [FAULT]

  cells      docs/portability.md's table of cells: every cell and no other
             than scripts/test.sh --help lists
  cores      its table of PowerPC core families: the CPUs of the core rows
             that --help lists, each once
  options    docs/integrating.md's table under "Compiling it": a row for
             every option that lib/libm/CMakeLists.txt compiles the routine
             with (the strict floating-point ones, the clang stand-in for
             -fsignaling-nans and the library's own), each of them but the
             stand-in in the page's compile command, and a row for every
             option of that command

With FAULT the pages are copies with one fault planted, and the test passes
only if the check names it:
  cell-left-out      the standin cell's row taken out of the table of cells
  core-left-out      the 460EX family's row taken out
  option-left-out    the row of -ffp-contract=off taken out
"""
import re
import shutil
import subprocess
import sys
from pathlib import Path

# FAULT: (page, text, replacement, what the check must say).
FAULTS = {
    'cell-left-out': ('docs/portability.md',
                      re.compile(r'^\| `standin` \| x86-64 \|.*\n', re.M), '',
                      'cells that scripts/test.sh defines are not in the table: standin'),
    'core-left-out': ('docs/portability.md', re.compile(r'^\| 460EX \|.*\n', re.M), '',
                      'core rows that scripts/test.sh runs are not in the table: 460exb'),
    'option-left-out': ('docs/integrating.md', re.compile(r'^\| `-ffp-contract=off` \|.*\n', re.M),
                        '', 'options of the build have no row: -ffp-contract=off'),
}

CODE_SPAN = re.compile(r'`([^`]+)`')


def table_rows(text, header):
    """The rows, as lists of cells, of the Markdown table whose header line
    begins with HEADER."""
    lines = text.split('\n')
    starts = [i for i, line in enumerate(lines) if line.startswith(header)]
    if len(starts) != 1:
        raise SystemExit(f'FAILED: {len(starts)} tables begin with {header!r}, not one')
    rows = []
    for line in lines[starts[0] + 2:]:
        if not line.startswith('|'):
            break
        rows.append([cell.strip() for cell in line.strip().strip('|').split('|')])
    return rows


def section(text, heading):
    """The text of the section under HEADING, up to the next heading."""
    match = re.search(rf'^#+ {re.escape(heading)}\n(.*?)(?=^#)', text + '\n#', re.M | re.S)
    if not match:
        raise SystemExit(f'FAILED: no section {heading!r}')
    return match.group(1)


def test_help(source):
    """The cells and the CPUs of the core rows that scripts/test.sh --help lists."""
    result = subprocess.run(['bash', str(source / 'scripts/test.sh'), '--help'],
                            capture_output=True, text=True, timeout=120, check=False)
    text = result.stdout + result.stderr
    table = re.search(r'^cell +needs also\n(.*?)^\S+@CPU ', text, re.M | re.S)
    cores = re.search(r'for each CPU of ([^.]*)\.', text)
    if not table or not cores:
        raise SystemExit(f'FAILED: scripts/test.sh --help lists no cells or core rows:\n{text}')
    cells = [line.split()[0] for line in table.group(1).splitlines() if line.strip()]
    return cells, cores.group(1).split()


def check_cells(source, pages):
    failures = []
    cells, cores = test_help(source)
    rows = table_rows((pages / 'docs/portability.md').read_text(), '| cell | toolchain |')
    named = [name for row in rows for name in CODE_SPAN.findall(row[0]) if '@' not in name]
    missing = [cell for cell in cells if cell not in named]
    extra = sorted({name for name in named if name not in cells} |
                   {name for name in named if named.count(name) > 1})
    if missing:
        failures.append('cells that scripts/test.sh defines are not in the table: '
                        + ', '.join(missing))
    if extra:
        failures.append('the table names cells that scripts/test.sh does not define, or '
                        'names them twice: ' + ', '.join(extra))

    rows = table_rows((pages / 'docs/portability.md').read_text(), '| family | `QEMU_CPU`')
    listed = [CODE_SPAN.findall(row[1])[0] for row in rows if CODE_SPAN.findall(row[1])]
    missing = [core for core in cores if core not in listed]
    extra = sorted({core for core in listed if core not in cores} |
                   {core for core in listed if listed.count(core) > 1})
    if missing:
        failures.append('core rows that scripts/test.sh runs are not in the table: '
                        + ', '.join(missing))
    if extra:
        failures.append('the table names core rows that scripts/test.sh does not run, or '
                        'names them twice: ' + ', '.join(extra))
    return failures


def build_options(source):
    """The options lib/libm/CMakeLists.txt compiles the routine with, and
    the stand-in it passes where the compiler lacks -fsignaling-nans."""
    text = (source / 'lib/libm/CMakeLists.txt').read_text()
    strict = re.search(r'^foreach\(flag ([^)]*)\)', text, re.M)
    stand_in = re.search(r'^set\(signaling_nans_replacement (\S+)\)', text, re.M)
    own = re.search(r'^target_compile_options\(scalbf_objects PRIVATE ([^)]*)\)', text, re.M)
    if not (strict and stand_in and own):
        raise SystemExit('FAILED: lib/libm/CMakeLists.txt no longer sets the options as this '
                         'check reads them (foreach(flag ...), signaling_nans_replacement, '
                         'target_compile_options(scalbf_objects PRIVATE ...))')
    return strict.group(1).split() + own.group(1).split(), stand_in.group(1)


def check_options(source, pages):
    failures = []
    options, stand_in = build_options(source)
    compiling = section((pages / 'docs/integrating.md').read_text(), 'Compiling it')
    rows = table_rows(compiling, '| option | without it |')
    in_table = [option for row in rows for span in CODE_SPAN.findall(row[0])
                for option in span.split()]
    command = re.search(r'```sh\n(.*?)```', compiling, re.S)
    if not command:
        return ['no compile command under "Compiling it"']
    # The block's first command, the compiler's, with its continued lines.
    compiler_lines = []
    for line in command.group(1).split('\n'):
        compiler_lines.append(line.rstrip().rstrip('\\'))
        if not line.rstrip().endswith('\\'):
            break
    in_command = [word for word in ' '.join(compiler_lines).split()
                  if word.startswith(('-f', '-std='))]

    missing = [option for option in options + [stand_in] if option not in in_table]
    if missing:
        failures.append('options of the build have no row: ' + ', '.join(missing))
    missing = [option for option in options if option not in in_command]
    if missing:
        failures.append('options of the build are not in the compile command: '
                        + ', '.join(missing))
    unexplained = [option for option in in_command if option not in in_table]
    if unexplained:
        failures.append("options of the compile command have no row: " + ', '.join(unexplained))
    return failures


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.split('\n\n')[1], file=sys.stderr)
        return 2
    source, work = Path(sys.argv[1]), Path(sys.argv[2])
    fault = sys.argv[3] if len(sys.argv) == 4 else ''
    pages = source
    if fault:
        if fault not in FAULTS:
            print(f'unknown fault {fault}')
            return 2
        page, pattern, replacement, finding = FAULTS[fault]
        pages = work / 'pages'
        shutil.rmtree(pages, ignore_errors=True)
        (pages / 'docs').mkdir(parents=True)
        for name in ('docs/portability.md', 'docs/integrating.md'):
            shutil.copy(source / name, pages / name)
        text, count = pattern.subn(replacement, (pages / page).read_text())
        if count != 1:
            print(f'FAILED: the fault {fault} changes {count} places of {page}, not one')
            return 1
        (pages / page).write_text(text)

    failures = check_cells(source, pages) + check_options(source, pages)
    for failure in failures:
        print(f'FAILED: {failure}')
    if fault:
        if finding not in failures:
            print(f'FAILED: the check misses the fault {fault} ({finding!r})')
            return 1
        print(f'the check finds the fault {fault}')
        return 0
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
