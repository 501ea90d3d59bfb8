"""Checks each instruction entry of scalbf-check-binary against what the
instruction does, run by the machine or qemu-user (engine.py says how).

Usage: check_entries.py [--plant FAULT] TOOLS_DIR WORK_DIR RIG

RIG is an instruction set of RIGS.  With --plant, the entries are those
of a copy of the check's package with the fault FAULT of PLANTED made in
it, and only the forms of the entry it breaks are run: the run must find
that entry's mismatch, which it prints; it ends with 0 where it does, 1
where it does not.  Without, it ends with 1 where any entry mismatches.
Either way it ends with 77, saying SKIPPED and what to install, where a
program the rig needs is missing.
"""

import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import aarch64  # noqa: E402
import engine  # noqa: E402
import powerpc  # noqa: E402
import x86  # noqa: E402

RIGS = {
    "x86_64": lambda check: x86.X86Rig(check, True),
    "i686": lambda check: x86.X86Rig(check, False),
    "ppc": powerpc.PowerPCRig,
    "ppc64le": lambda check: powerpc.PowerPCRig(check, True),
    "aarch64": aarch64.AArch64Rig,
}

# The Debian package of each program a rig may need.
PACKAGES = {
    "x86_64-linux-gnu-gcc": "gcc-x86-64-linux-gnu",
    "x86_64-linux-gnu-objdump": "binutils-x86-64-linux-gnu",
    "x86_64-linux-gnu-readelf": "binutils-x86-64-linux-gnu",
    "i686-linux-gnu-gcc": "gcc-i686-linux-gnu",
    "i686-linux-gnu-objdump": "binutils-i686-linux-gnu",
    "i686-linux-gnu-readelf": "binutils-i686-linux-gnu",
    "powerpc-linux-gnu-gcc": "gcc-powerpc-linux-gnu",
    "powerpc-linux-gnu-objdump": "binutils-powerpc-linux-gnu",
    "powerpc-linux-gnu-readelf": "binutils-powerpc-linux-gnu",
    "aarch64-linux-gnu-gcc": "gcc-aarch64-linux-gnu",
    "aarch64-linux-gnu-objdump": "binutils-aarch64-linux-gnu",
    "aarch64-linux-gnu-readelf": "binutils-aarch64-linux-gnu",
    "qemu-aarch64": "qemu-user",
    "qemu-i386": "qemu-user",
    "qemu-ppc": "qemu-user",
    "powerpc64le-linux-gnu-gcc": "gcc-powerpc64le-linux-gnu",
    "powerpc64le-linux-gnu-objdump": "binutils-powerpc64le-linux-gnu",
    "powerpc64le-linux-gnu-readelf": "binutils-powerpc64le-linux-gnu",
    "qemu-ppc64le": "qemu-user",
}


class Planted:
    """A fault made in a copy of isa/MODULE.py: the text old replaced by
    new, which the forms of entry must show as a mismatch matching
    caught."""

    def __init__(self, module, entry, old, new, caught):
        self.module, self.entry, self.old, self.new = module, entry, old, new
        self.caught = caught


PLANTED = {
    # a memory read left out: fldcw taken as reading nothing
    "fldcw-reads-nothing": Planted(
        "x86", "fldcw",
        '        val = self.load(st, self.effective(st, insn.ops[0], insn), size, "int")\n'
        '        ctx.reject_x(val, "the floating-point control register")\n',
        "",
        r"^fldcw .*: writes FCW\.(RC|PC) from memory\["),
    # a write left out: xchg taken as writing its first operand alone
    "xchg-writes-one": Planted(
        "x86", "xchg",
        "        self.write_int(st, b, size, va, insn)\n",
        "",
        r"^xchg .*: (writes|reads \S+ into) (r[a-z0-9]+|memory)"),
    # a read left out: bt taken as not reading its bit number
    "bt-ignores-bit-number": Planted(
        "x86", "bt",
        '            ctx.reject_x(self.read_int(ctx, st, n, size, insn), '
        '"a bit test\'s bit number")\n',
        "",
        r"^bt .*: reads r[a-z0-9]+(\[0:32\])? into CF"),
    # a control transfer left out: a conditional jump taken as going on
    "jcc-never-taken": Planted(
        "x86", "jcc",
        "        out = ctx.branch(st, bit, insn, insn.ops[0][1], insn.next)\n",
        "        out = [(insn.next, st)]\n",
        r"^j[a-z]+ .*: (the instruction transfers control|where it goes depends on)"),
    # a register read left out: mtfsf taken as reading nothing
    "mtfsf-reads-nothing": Planted(
        "powerpc", "mtfsf",
        '                    ctx.reject_x(value(control), '
        '"the floating-point status and control register")\n',
        "                    pass\n",
        r"^mtfsf .*: writes fpscr\.RN from f1"),
    # a system register's write left out: msr taken as writing nothing
    "msr-writes-nothing": Planted(
        "aarch64", "msr",
        '        elif name != "fpsr":\n',
        "        elif False:\n",
        r"^msr\s+fpcr, x1: writes fpcr\.modes from x1"),
}


def missing_programs(rig):
    needed = [rig.compiler, rig.compiler.replace("-gcc", "-objdump"),
              rig.compiler.replace("-gcc", "-readelf")] + rig.emulator[:1]
    return [p for p in needed if shutil.which(p) is None]


def plant(tools, work, fault):
    """A copy of the check's package with fault made in it; the folder
    that holds it."""
    folder = os.path.join(work, "planted", fault.entry)
    package = os.path.join(folder, "scalbf_check_binary")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.join(tools, "scalbf_check_binary"), package,
                    ignore=shutil.ignore_patterns("__pycache__"))
    path = os.path.join(package, "isa", f"{fault.module}.py")
    with open(path) as f:
        text = f.read()
    if text.count(fault.old) != 1:
        raise SystemExit(f"the planted fault no longer applies: isa/{fault.module}.py holds "
                         f"{text.count(fault.old)} copies of the text it replaces")
    with open(path, "w") as f:
        f.write(text.replace(fault.old, fault.new))
    return folder


def main():
    args = sys.argv[1:]
    fault = None
    if args[:1] == ["--plant"]:
        fault = PLANTED[args[1]]
        args = args[2:]
    tools, work, name = args
    check = engine.Check(plant(tools, work, fault) if fault else tools)
    start = time.process_time()
    rig = RIGS[name](check)
    missing = missing_programs(rig)
    if missing:
        print(f"SKIPPED: {name}: no {', '.join(missing)} (install the Debian packages "
              f"{', '.join(sorted({PACKAGES.get(p, p) for p in missing}))})")
        return 77
    if fault:
        rig.forms = [f for f in rig.forms if (f.entry or f.text.split()[0]) == fault.entry]
    runner = engine.Runner(rig, os.path.join(work, name), check)
    runner.run()
    mismatches = runner.compare(coverage=fault is None)
    for note in runner.notes:
        print(f"{name}: not checked: {note}")
    for m in mismatches:
        print(f"{name}: {m}")
    children = os.times()
    cpu = time.process_time() - start + children.children_user + children.children_system
    print(f"{name}: {len(rig.forms)} forms of {len(runner.covered)} entries run and compared, "
          f"{len(mismatches)} mismatches, {cpu:.1f} s of CPU")
    if fault:
        caught = [m for m in mismatches if re.search(fault.caught, str(m))]
        if caught:
            print(f"{name}: the planted fault in {fault.entry} is caught: {caught[0]}")
            return 0
        print(f"{name}: the planted fault in {fault.entry} is not caught")
        return 1
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
