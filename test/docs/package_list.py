#!/usr/bin/env python3
"""The README's table of what each command installs, against what the
commands ask scripts/lib/packages.sh for.

Usage: package_list.py SOURCE_DIR WORK [--planted]

The scripts run from a copy in WORK whose ensure_packages notes what it is
asked for and installs nothing, and whose missing_from_package takes every
package as missing, so the lists are the same on any machine.  The test
command's copy stops once it has asked for its packages; the demo stops at
its first build step, with no cmake on its PATH.  The rows of the table
are sets, and each must be the set its command asks for:

  scripts/demo.sh                    what the demo asks for
  scripts/test.sh --quick            what --quick asks for
  scripts/test.sh --quick: its ppc   what --quick --cells=native,ppc adds
  scripts/test.sh, beyond those      what the whole matrix adds to both
  scripts/test.sh, where it can      what it asks for as optional
  --install-services, beyond those   what it installs with services held

With --planted the README is a copy with one package of the matrix's row
left out, and the test passes only if the check finds it.
"""
import os
import re
import shutil
import subprocess
import sys

ROWS = {
    'demo': '`scripts/demo.sh`',
    'quick': '`scripts/test.sh --quick`',
    'quick_ppc': '`scripts/test.sh --quick`: its `ppc` cell',
    'matrix': '`scripts/test.sh`, beyond those',
    'optional': '`scripts/test.sh`, where it can',
    'services': '`scripts/test.sh --install-services`, beyond those',
}
# Where the test command has asked for every package it needs.
ASKED = re.compile(r'^ctest_selection=\(\)$', re.M)
TOOLS = ['bash', 'env', 'true', 'dirname', 'nproc', 'awk', 'paste', 'tail', 'sort',
         'fold', 'grep', 'sed', 'cat']


def readme_rows(path):
    """The table's rows: {key of ROWS: packages}, a row going to the
    longest text of ROWS that begins its first cell."""
    rows = {}
    for line in open(path, encoding='utf-8'):
        cells = [cell.strip() for cell in line.strip().strip('|').split('|')]
        if not line.startswith('|') or len(cells) != 2:
            continue
        heads = [key for key, head in ROWS.items() if cells[0].startswith(head)]
        if heads:
            key = max(heads, key=lambda key: len(ROWS[key]))
            rows[key] = set(re.findall(r'`([^`]+)`', cells[1]))
    return rows


def copy_scripts(source, work):
    """A copy of scripts/ whose ensure_packages only notes its arguments."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, 'bin'))
    shutil.copytree(os.path.join(source, 'scripts'), os.path.join(work, 'src', 'scripts'))
    log = os.path.join(work, 'asked')
    with open(os.path.join(work, 'src', 'scripts', 'lib', 'packages.sh'), 'a') as packages:
        packages.write(f'''
# Appended by the check of the README's list: note, install nothing.
missing_from_package() {{ echo "taken as missing"; }}
ensure_packages() {{
  local options=()
  while [[ ${{1-}} == --* ]]; do options+=("${{1%%=*}}"); shift; done
  echo "${{options[*]}}:$*" >>{log!r}
}}
''')
    test_sh = os.path.join(work, 'src', 'scripts', 'test.sh')
    text = open(test_sh).read()
    if not ASKED.search(text):
        sys.exit(f'FAILED: {ASKED.pattern} not found in scripts/test.sh: '
                 'the check cannot tell where it has asked for its packages')
    open(test_sh, 'w').write(ASKED.sub('exit 0', text, count=1))
    for tool in TOOLS:
        os.symlink(shutil.which(tool), os.path.join(work, 'bin', tool))
    return log


def asked(work, log, script, *arguments):
    """{options: packages} that SCRIPT ARGUMENTS... asked ensure_packages for."""
    if os.path.exists(log):
        os.remove(log)
    subprocess.run(['bash', f'scripts/{script}', *arguments],
                   cwd=os.path.join(work, 'src'), capture_output=True,
                   env={'PATH': os.path.join(work, 'bin'), 'HOME': work,
                        'SCALBF_BUILD_DIR': os.path.join(work, 'build')})
    calls = {}
    for line in open(log) if os.path.exists(log) else []:
        options, packages = line.rstrip('\n').split(':', 1)
        calls.setdefault(options, set()).update(packages.split())
    if not calls:
        sys.exit(f'FAILED: scripts/{script} {" ".join(arguments)} asked for no package')
    return calls


def union(calls):
    return set().union(*calls.values())


def main():
    source, work = (os.path.abspath(path) for path in sys.argv[1:3])
    planted = sys.argv[3:] == ['--planted']
    readme = os.path.join(source, 'README.md')
    log = copy_scripts(source, work)
    if planted:
        text = open(readme, encoding='utf-8').read()
        row = re.search(r'^(\| ' + re.escape(ROWS['matrix']) + r' \| )`[^`]+`, ', text, re.M)
        if not row:
            sys.exit("FAILED: the matrix's row, to plant the fault in, not found")
        readme = os.path.join(work, 'README.md')
        with open(readme, 'w', encoding='utf-8') as copy:
            copy.write(text[:row.start()] + row.group(1) + text[row.end():])

    quick = union(asked(work, log, 'test.sh', '--quick'))
    quick_ppc = union(asked(work, log, 'test.sh', '--quick', '--cells=native,ppc')) - quick
    matrix_calls = asked(work, log, 'test.sh')
    services_calls = asked(work, log, 'test.sh', '--install-services')
    expected = {
        'demo': union(asked(work, log, 'demo.sh', '1.5', '4')),
        'quick': quick,
        'quick_ppc': quick_ppc,
        'matrix': matrix_calls.get('--no-sudo', set()) - quick - quick_ppc,
        'optional': matrix_calls.get('--no-sudo --optional', set()),
        'services': services_calls.get('--hold-services', set()),
    }
    found = readme_rows(readme)
    failures = 0
    for key, packages in expected.items():
        if key not in found:
            print(f'FAILED: {readme}: no row "{ROWS[key]}"')
            failures += 1
            continue
        if not packages:
            print(f'FAILED: {ROWS[key]} asks for no package: the check reads the scripts wrong')
            failures += 1
        missing, extra = packages - found[key], found[key] - packages
        if missing or extra:
            print(f'FAILED: {readme}: the row {ROWS[key]} lacks {" ".join(sorted(missing)) or "-"}'
                  f' and names {" ".join(sorted(extra)) or "-"} that it does not install')
            failures += 1
    if planted:
        if not failures:
            print('FAILED: the README with a package left out passed')
            return 1
        print('the package left out of the planted README is found')
        return 0
    if failures:
        return 1
    print("the README's list is what each command installs:",
          ', '.join(f'{key} {len(packages)}' for key, packages in expected.items()))
    return 0


if __name__ == '__main__':
    sys.exit(main())
