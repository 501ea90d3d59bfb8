# count_emulated.py -- gdb script: counts the instructions that one call of a
# library function executes inside the library's own functions.
#
# Loaded by count_emulated.sh into gdb-multiarch attached to the count driver
# under qemu-user, stopped in main once the libraries are loaded:
#   python count_calls(BASE, FUNCTIONS, ENTRY, CALLS)
# lets ENTRY be called once (that call binds the lazy PLT entries), then
# single-steps each of the next CALLS calls and prints "count N" for each.
# Only the instructions of FUNCTIONS, the functions of the library's source
# file, are counted: when a step leaves them (for rintf or scalbnf, through a
# PLT entry or a linker-made call stub), the program runs freely until it is
# back in them or back at the caller.
#
# On MIPS a branch or jump and its delay slot count as two instructions,
# executed as one move from the branch to where it leads.

import re

import gdb

_INSTRUCTION = re.compile(r"^\s*(?:=>\s*)?(0x[0-9a-f]+)(?:\s+<[^>]*>)?:\s*(\S+)(.*)$", re.M)
_TARGET = re.compile(r"\b0x([0-9a-f]+)")


def _is_mips():
    return gdb.selected_inferior().architecture().name().startswith("mips")


def _is_arm():
    return gdb.selected_inferior().architecture().name().startswith("arm")


def _code_address(address, is_descriptor):
    """Where a function's code starts: a descriptor (64-bit ELFv1) holds it;
    on Arm, bit 0 of a Thumb function's address is the mode, not the place."""
    if is_descriptor:
        pointer = gdb.lookup_type("unsigned long").pointer()
        return int(gdb.Value(address).cast(pointer).dereference())
    return address & ~1 if _is_arm() else address


def _instructions(start, size):
    """(address, (mnemonic, operands)) of each instruction in [start, start + size)."""
    listing = gdb.execute("disassemble 0x%x,+%d" % (start, size), to_string=True)
    found = [(int(a, 16), (m, o)) for a, m, o in _INSTRUCTION.findall(listing)]
    if not found:
        raise gdb.GdbError("no instructions at 0x%x" % start)
    return found


def _has_delay_slot(mnemonic):
    return _is_mips() and mnemonic.startswith(("b", "j")) and mnemonic != "break"


def _pc():
    return int(gdb.selected_frame().pc())


def _return_address():
    """At a function's first instruction: where it returns to."""
    arch = gdb.selected_inferior().architecture().name()
    if arch.startswith("i386"):  # x86-64 too: on the stack
        pointer = gdb.lookup_type("unsigned long").pointer()
        return int(gdb.parse_and_eval("$sp").cast(pointer).dereference())
    for prefix, register in (("riscv", "$ra"), ("mips", "$ra"), ("s390", "$r14")):
        if arch.startswith(prefix):
            return int(gdb.parse_and_eval(register))
    return _code_address(int(gdb.parse_and_eval("$lr")), False)  # PowerPC, AArch64, Arm


def _run_until(addresses):
    breakpoints = [gdb.Breakpoint("*0x%x" % a, internal=True) for a in addresses]
    try:
        gdb.execute("continue", to_string=True)
    finally:
        for breakpoint in breakpoints:
            breakpoint.delete()


def _count_one_call(instructions, caller):
    anywhere_back = sorted(instructions) + [caller]
    count = 0
    while True:
        pc = _pc()
        if pc == caller:
            return count
        instruction = instructions.get(pc)
        if instruction is None:
            # Outside the library's own code: run until it is re-entered or left.
            _run_until(anywhere_back)
            continue
        mnemonic, operands = instruction
        if not _has_delay_slot(mnemonic):
            count += 1
            gdb.execute("stepi", to_string=True)
            continue
        # A MIPS branch and its delay slot.  gdb's step over some of them
        # (bc1f) runs away, so the program runs to the places it can go
        # instead: past the slot or to the target, or, for a jump through a
        # register, wherever the call or return leads.
        count += 2
        target = _TARGET.search(operands)
        _run_until([pc + 8, int(target.group(1), 16)] if target else anywhere_back)


def load_base(log, soname):
    """The load address of SONAME, from the loader's LD_DEBUG=files report."""
    with open(log) as report:
        lines = report.read().splitlines()
    for i, line in enumerate(lines):
        if ("file=%s " % soname) in line and "generating link map" in line:
            return int(re.search(r"base: (0x[0-9a-f]+)", lines[i + 1]).group(1), 16)
    raise gdb.GdbError("the loader did not report " + soname)


def count_calls(base, functions, entry, calls):
    """FUNCTIONS: (name, offset, size, is_descriptor) of the library's own
    functions, offsets from the load address BASE; ENTRY one of the names."""
    instructions = {}
    entry_address = None
    for name, offset, size, is_descriptor in functions:
        start = _code_address(base + offset, is_descriptor)
        instructions.update(_instructions(start, size))
        if name == entry:
            entry_address = start
    if entry_address is None:
        raise gdb.GdbError("no function " + entry)
    # The first call runs freely: it binds the lazy PLT entries.
    _run_until([entry_address])
    for _ in range(calls):
        _run_until([entry_address])
        if _pc() != entry_address:
            raise gdb.GdbError("did not stop at the entry of " + entry)
        caller = _return_address()
        print("count %d" % _count_one_call(instructions, caller))
