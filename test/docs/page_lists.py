#!/usr/bin/env python3
"""The lists that a page states once, against the code that defines them.

Usage: page_lists.py SOURCE_DIR WORK VERIFIER [BUILD_DIR] [--fault=FAULT]

  pages      the README's table of documents: every page of docs/ and every
             manual page of man/, and no other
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
  slices     with BUILD_DIR, a native build's exhaustive slices as CTest
             has them there: verification.md's ("In CTest": the calls of
             the exponent slices, the strides of the value and call
             samples, the whole cross sweep) and testing.md's (how many
             exponent slices the fast suite leaves out, and their calls)

With FAULT the pages are copies with one fault planted, and the test passes
only if the check names it:
  page-left-out      docs/fuzzing.md's row taken out of the README's table
  cell-left-out      the standin cell's row taken out of the table of cells
  core-left-out      the 460EX family's row taken out
  option-left-out    the row of -ffp-contract=off taken out
  sweep-count-off    the value sweep given 645 values of fn, not 646
  slice-stride-off   the call sweep's CTest sample given stride 65537
"""
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

# FAULT: (page, text, replacement, what the check must say).
FAULTS = {
    'page-left-out': ('README.md', re.compile(r'^\| `docs/fuzzing\.md` \|.*\n', re.M), '',
                      'pages of the tree that the README does not list: docs/fuzzing.md'),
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
    'slice-stride-off': ('docs/verification.md', re.compile(r'a stride-257 call\n'),
                         'a stride-65537 call\n',
                         'the native call slice: the page gives stride 65537, CTest 257'),
}
PAGES = ('README.md', 'docs/portability.md', 'docs/integrating.md', 'docs/verification.md',
         'docs/testing.md')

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


def check_readme_pages(source, pages):
    """The README's table of documents against the pages of the tree."""
    rows = table_rows((pages / 'README.md').read_text(), '| document | what |')
    named = {span for row in rows for span in CODE_SPAN.findall(row[0])}
    listed = {name for name in named if name.startswith('docs/')}
    for row in rows:
        if '`man/`' in row[0]:
            listed |= {f'man/{page}.{section}'
                       for page, section in re.findall(r'`([^`(]+)\((\d)\)`', row[1])}
    tree = {f'docs/{page.name}' for page in (source / 'docs').glob('*.md')}
    tree |= {f'man/{page.name}' for page in (source / 'man').iterdir()
             if re.fullmatch(r'.+\.\d', page.name)}
    failures = []
    if tree - listed:
        failures.append('pages of the tree that the README does not list: '
                        + ', '.join(sorted(tree - listed)))
    if listed - tree:
        failures.append('pages the README lists that the tree does not have: '
                        + ', '.join(sorted(listed - tree)))
    return failures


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


SUPERSCRIPTS = str.maketrans('⁰¹²³⁴⁵⁶⁷⁸⁹', '0123456789')
NUMBER_WORDS = {'two': 2, 'three': 3, 'four': 4, 'five': 5, 'six': 6}


def power_of_two(text):
    """2³⁴ as 2**34."""
    return 2 ** int(text[1:].translate(SUPERSCRIPTS))


def slices(build):
    """{slice name without its cell: (the verifier's options, its calls)}
    of the exhaustive slices that CTest has in BUILD."""
    ctest = os.environ.get('CTEST_COMMAND', 'ctest')
    result = subprocess.run([ctest, '--test-dir', str(build), '--show-only=json-v1', '-R',
                             r'(^|\.)exhaustive\.(exponent|value|call|cross)\.'],
                            capture_output=True, text=True, timeout=120, check=True)
    found = {}
    for test in json.loads(result.stdout)['tests']:
        command = ' '.join(test.get('command', []))
        options = re.search(r'-DARGS=(\S+)', command)
        calls = re.search(r'-DLAST=\^(\d+) passed', command)
        if options and calls:
            name = test['name'][test['name'].index('exhaustive.'):]
            found[name] = (options.group(1).split('|'), int(calls.group(1)))
    return found


def option(options, name):
    """The value of --NAME among OPTIONS, or None."""
    values = [item.split('=', 1)[1] for item in options if item.startswith(f'--{name}=')]
    return values[0] if values else None


def check_slices(pages, build):
    failures = []
    found = slices(build)
    exponent = {name: entry for name, entry in found.items()
                if name.startswith('exhaustive.exponent.x_')}
    strides = {kind: {option(options, 'stride') or '1' for name, (options, _) in found.items()
                      if name.startswith(f'exhaustive.{kind}.')}
               for kind in ('value', 'call', 'cross')}

    in_ctest = ' '.join(section((pages / 'docs/verification.md').read_text(),
                                'In CTest').split())
    native = re.search(r'- Natively, every `fn` for (\w+) `x` \(.*?\) rounding to (\w+) and '
                       r'(\w+) \((2\S+) calls\), .*?a stride-(\d+) sample of the value sweep in '
                       r'each direction, a stride-(\d+) call sweep and the whole cross sweep',
                       in_ctest)
    if not native:
        failures.append('verification.md, "In CTest", no longer says the native slices as this '
                        'check reads them')
    else:
        xs, first, second, calls, value_stride, call_stride = native.groups()
        actual_xs = {option(options, 'x') for options, _ in exponent.values()}
        actual_directions = {option(options, 'rounding') for options, _ in exponent.values()}
        if (NUMBER_WORDS.get(xs), {first, second}) != (len(actual_xs), actual_directions):
            failures.append(f'the native exponent slices: the page gives {xs} x rounding to '
                            f'{first} and {second}, CTest {sorted(actual_xs)} rounding '
                            f'{sorted(actual_directions)}')
        if power_of_two(calls) != sum(calls for _, calls in exponent.values()):
            failures.append(f'the native exponent slices: the page gives {calls} calls, CTest '
                            f'{sum(calls for _, calls in exponent.values())}')
        for kind, page_stride in (('value', value_stride), ('call', call_stride)):
            if strides[kind] != {page_stride}:
                failures.append(f'the native {kind} slice: the page gives stride '
                                f'{page_stride}, CTest {", ".join(sorted(strides[kind]))}')
        if strides['cross'] != {'1'}:
            failures.append('the native cross slice: the page gives the whole cross sweep, '
                            f'CTest stride {", ".join(sorted(strides["cross"]))}')

    testing = ' '.join((pages / 'docs/testing.md').read_text().split())
    left_out = re.search(r'except the (\w+) exponent slices of (2\S+) calls each', testing)
    if not left_out:
        failures.append('testing.md no longer says which exponent slices the fast suite leaves '
                        'out as this check reads it')
    elif ((NUMBER_WORDS.get(left_out.group(1)), power_of_two(left_out.group(2)))
          != (len(exponent), max((calls for _, calls in exponent.values()), default=0))
          or len({calls for _, calls in exponent.values()}) != 1):
        failures.append(f'testing.md: the fast suite leaves out {left_out.group(1)} slices of '
                        f'{left_out.group(2)} calls, CTest has '
                        f'{sorted(calls for _, calls in exponent.values())}')
    return failures


def main():
    arguments = [argument for argument in sys.argv[1:] if not argument.startswith('--fault=')]
    faults = [argument[len('--fault='):] for argument in sys.argv[1:]
              if argument.startswith('--fault=')]
    if len(arguments) not in (3, 4) or len(faults) > 1:
        print(__doc__.split('\n\n')[1], file=sys.stderr)
        return 2
    source, work, verifier = (Path(argument) for argument in arguments[:3])
    build = Path(arguments[3]) if len(arguments) == 4 else None
    fault = faults[0] if faults else ''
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

    failures = (check_readme_pages(source, pages) + check_cells(source, pages)
                + check_options(source, pages)
                + check_sweeps(pages, verifier))
    if build:
        failures += check_slices(pages, build)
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
