"""scalbf-check-binary's command line: the tools, the check, the verdict."""

import argparse
import shutil
import subprocess
import sys

from . import __doc__ as package_doc
from . import symbolic
from .analysis import READS, Analysis
from .errors import NotUnderstood, Rejected, UsageError
from .isa import target
from .library import ElfHeader, Library

ROUTINE = "__ieee754_scalbf"
EXIT_PASS, EXIT_REJECTED, EXIT_USAGE, EXIT_NOT_UNDERSTOOD = 0, 1, 2, 3


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="scalbf-check-binary",
        usage="scalbf-check-binary [--objdump=PATH] [--readelf=PATH] LIBRARY...",
        description=package_doc.split("\n\n")[0].replace("\n", " "),
        epilog="Exit status: 0 when x is read only as allowed; 1 when it is read otherwise; "
               "3 when the check meets code it cannot follow; 2 for a bad command line, a "
               "missing tool or a library without the routine.  Of several libraries, each "
               "gets its verdict and the status is the worst: 2, else 1, else 3, else 0.")
    parser.add_argument("--objdump", metavar="PATH",
                        help="GNU objdump for the library's target (default: TRIPLET-objdump, "
                             "or objdump where it reads the target)")
    parser.add_argument("--readelf", metavar="PATH",
                        help="GNU readelf (default: TRIPLET-readelf, or readelf)")
    parser.add_argument("libraries", metavar="LIBRARY", nargs="+",
                        help="a shared object to check")
    return parser.parse_args(argv)


def debian_package(triplet):
    return "binutils-" + triplet.replace("_", "-")


def gnu_tool(path, tool):
    """Whether path is GNU binutils' tool."""
    try:
        out = subprocess.run([path, "--version"], capture_output=True, text=True,
                             check=False).stdout
    except OSError:
        return False
    return f"GNU {tool}" in out.splitlines()[0] if out else False


def reads_target(objdump, library):
    """Whether objdump knows the library's architecture."""
    out = subprocess.run([objdump, "-f", library], capture_output=True, text=True, check=False)
    return out.returncode == 0 and "architecture: UNKNOWN" not in out.stdout


_picked = {}


def pick_tool(tool, given, triplet, library):
    """The GNU tool to use: the one given, or the target's own, or the
    plain one where it reads the target (the same for every library of one
    target)."""
    key = (tool, given, triplet)
    if key not in _picked:
        _picked[key] = find_tool(tool, given, triplet, library)
    return _picked[key]


def find_tool(tool, given, triplet, library):
    if given:
        path = shutil.which(given)
        if path is None:
            raise UsageError(f"--{tool}={given}: no such program")
        if not gnu_tool(path, tool):
            raise UsageError(f"--{tool}={given} is not GNU {tool}")
        if tool == "objdump" and not reads_target(path, library):
            raise UsageError(f"--{tool}={given} does not read {triplet} code")
        return path
    for name in (f"{triplet}-{tool}", tool):
        path = shutil.which(name)
        if path and gnu_tool(path, tool) and (tool != "objdump" or reads_target(path, library)):
            return path
    raise UsageError(
        f"no GNU {tool} for {triplet}: install the Debian package {debian_package(triplet)}, "
        f"or name one with --{tool}=PATH")


def find_routine(library):
    symbols = library.defined(ROUTINE)
    if not symbols:
        raise UsageError(f"{library.path} defines no {ROUTINE}")
    return symbols[0]


def check(args, path):
    header = ElfHeader(path)
    isa_class, triplet = target(header)
    objdump = pick_tool("objdump", args.objdump, triplet, path)
    readelf = pick_tool("readelf", args.readelf, triplet, path)
    isa = isa_class(header)
    library = Library(path, objdump, readelf, header, isa)
    isa.library = library
    symbol = find_routine(library)
    analysis = Analysis(library, isa)
    analysis.run(symbol)
    return analysis


def report(path, analysis):
    lines = [f"{path}: x is read only as {ROUTINE} may read it"]
    for kind in READS:
        lines.append(f"  the {kind}: " + ", ".join(f"{a:x}" for a in sorted(analysis.reads[kind])))
    for (name, how), sites in sorted(analysis.calls.items()):
        lines.append(f"  calls {name} ({how}): " + ", ".join(f"{a:x}" for a in sorted(sites)))
    library = analysis.library
    lines.append("  follows " + ", ".join(
        f"{a:x} {library.name_of(a)}" for a in sorted(analysis.followed)))
    return "\n".join(lines)


def verdict(args, path):
    """Checks one library, printing its verdict; its exit status."""
    try:
        analysis = check(args, path)
    except UsageError as failure:
        print(f"scalbf-check-binary: {failure}", file=sys.stderr)
        return EXIT_USAGE
    except Rejected as failure:
        print(f"{path}: x is read where {ROUTINE} may not read it:\n  {failure}")
        return EXIT_REJECTED
    except NotUnderstood as failure:
        print(f"{path}: the check cannot follow the code, so it establishes nothing "
              f"about x's reads:\n  {failure}")
        return EXIT_NOT_UNDERSTOOD
    except Exception as failure:  # noqa: BLE001
        # An error of the check's own outside the instructions (which name
        # theirs) establishes nothing either, and is no refusal.
        print(f"{path}: the check failed on its own ({type(failure).__name__}: "
              f"{failure}), so it establishes nothing about x's reads")
        return EXIT_NOT_UNDERSTOOD
    print(report(path, analysis))
    return EXIT_PASS


# Of several libraries' statuses, the one the run ends with: a library the
# check could not even read, then a refusal, then code it cannot follow.
SEVERITY = (EXIT_PASS, EXIT_NOT_UNDERSTOOD, EXIT_REJECTED, EXIT_USAGE)


def main(argv=None):
    args = parse_arguments(sys.argv[1:] if argv is None else argv)
    if not symbolic.available():
        print(f"scalbf-check-binary: needs the Python module z3 (Debian: python3-z3) for "
              f"{sys.executable}", file=sys.stderr)
        return EXIT_USAGE
    statuses = []
    for path in args.libraries:
        statuses.append(verdict(args, path))
        sys.stdout.flush()
    return max(statuses, key=SEVERITY.index)
