#!/usr/bin/env python3
"""The lists that a page states once, against the code that defines them.

Usage: page_lists.py SOURCE_DIR WORK VERIFIER [FAULT]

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
  sweeps     docs/verification.md's sweeps ("The sweeps"): each one's count
             of values of the listed operand, the calls they make and the
             default run's total, against the plan that the VERIFIER
             (scalbf-exhaustive) states as it starts each sweep

With FAULT the pages are copies with one fault planted, and the test passes
only if the check names it:
  cell-left-out      the standin cell's row taken out of the table of cells
  core-left-out      the 460EX family's row taken out
  option-left-out    the row of -ffp-contract=off taken out
  sweep-count-off    the value sweep given 645 values of fn, not 646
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
    'sweep-count-off': ('docs/verification.md', re.compile(r'for 646 values of `fn`'),
                        'for 645 values of `fn`',
                        'value sweep: the page gives 645 values of fn, the verifier 646'),
}
PAGES = ('docs/portability.md', 'docs/integrating.md', 'docs/verification.md')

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


def verifier_plan(verifier):
    """{sweep: (count of listed values, their operand, calls per value and
    direction)} as the verifier states its default plan, from runs at a
    stride that leaves a few calls."""
    plan = {}
    for sweep in ('exponent', 'value', 'call', 'cross'):
        result = subprocess.run([str(verifier), f'--sweep={sweep}', '--stride=1000000007',
                                 '--threads=1'], capture_output=True, text=True, timeout=120,
                                check=False)
        text = result.stdout + result.stderr
        line = re.search(rf'^{sweep} sweep: (.*) for (\d+) (x|fn) values in 4 rounding '
                         r'directions$', text, re.M)
        if not line:
            raise SystemExit(f'FAILED: the verifier states no plan of the {sweep} sweep:\n{text}')
        swept, count, operand = line.groups()
        whole = re.search(r'every whole number of \+-(\d+)\.\.(\d+)', swept)
        if whole:
            per_value = 2 * (int(whole.group(2)) - int(whole.group(1)) + 1)
        elif 'every bit pattern' in swept:
            per_value = 2 ** 32
        else:
            raise SystemExit(f'FAILED: the {sweep} sweep sweeps what this check does not read: '
                             f'{swept}')
        plan[sweep] = (int(count), operand, per_value)
    return plan


def number(text):
    """A figure as the pages write it: 2³², or digits with commas."""
    return 2 ** 32 if text == '2³²' else int(text.replace(',', ''))


def check_sweeps(pages, verifier):
    failures = []
    plan = verifier_plan(verifier)
    sweeps = section((pages / 'docs/verification.md').read_text(), 'The sweeps')
    total = 0
    for sweep, (count, operand, per_value) in plan.items():
        bullet = re.search(rf'^- \*\*{sweep} sweep\*\*: (.*?)(?=^- |^\S|\Z)', sweeps,
                           re.M | re.S)
        if not bullet:
            failures.append(f'{sweep} sweep: not among the sweeps of the page')
            continue
        text = ' '.join(bullet.group(1).split())
        given = re.search(r'for (\d[\d,]*) values of `(x|fn)`', text)
        calls = re.search(r'(\d[\d,]*) × 4 × (2³²|\d[\d,]*) = (\d[\d,]*) calls', text)
        if not given or not calls:
            failures.append(f'{sweep} sweep: the page gives no count of values or of calls')
            continue
        if (number(given.group(1)), given.group(2)) != (count, operand):
            failures.append(f'{sweep} sweep: the page gives {given.group(1)} values of '
                            f'{given.group(2)}, the verifier {count}')
        expected = (count, per_value, count * 4 * per_value)
        if tuple(number(figure) for figure in calls.groups()) != expected:
            failures.append(f'{sweep} sweep: the page gives {calls.group(0)}, the verifier\'s '
                            f'plan {expected[0]} × 4 × {expected[1]} = {expected[2]:,} calls')
        total += count * 4 * per_value
    default = re.search(r'The default run, all four sweeps, is (\d[\d,]*) calls', sweeps)
    if not default or number(default.group(1)) != total:
        failures.append(f'the default run is {total:,} calls by the verifier\'s plan, which the '
                        'page does not say')
    return failures


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__.split('\n\n')[1], file=sys.stderr)
        return 2
    source, work, verifier = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    fault = sys.argv[4] if len(sys.argv) == 5 else ''
    pages = source
    if fault:
        if fault not in FAULTS:
            print(f'unknown fault {fault}')
            return 2
        page, pattern, replacement, finding = FAULTS[fault]
        pages = work / 'pages'
        shutil.rmtree(pages, ignore_errors=True)
        (pages / 'docs').mkdir(parents=True)
        for name in PAGES:
            shutil.copy(source / name, pages / name)
        text, count = pattern.subn(replacement, (pages / page).read_text())
        if count != 1:
            print(f'FAILED: the fault {fault} changes {count} places of {page}, not one')
            return 1
        (pages / page).write_text(text)

    failures = (check_cells(source, pages) + check_options(source, pages)
                + check_sweeps(pages, verifier))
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
