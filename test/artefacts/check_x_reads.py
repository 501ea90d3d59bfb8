"""Which instructions of the built routine read x.

Reads the disassembly of __ieee754_scalbf in the shared library and follows
x (the first operand) through every register, stack slot and flag it
reaches: a forward data-flow analysis over the control-flow graph, path by
path (joined only where very many paths meet).  Code of the library that
the routine calls or jumps to (its out-of-line helper, position-independent
code's helpers, libgcc's register save and restore routines) is followed as
part of it; calls out of the library are checked at their arguments.

x may be copied (register moves, moves between the floating-point and the
integer registers, spills to the stack and reloads) and negated.  Beyond
that, x may be read only by

  the NaN test   x's bits with the sign masked off or shifted out, compared
                 with a constant so that the compare holds for exactly the
                 NaNs (or for exactly the other values), its result read by
                 one conditional branch and nothing else (or by a run of
                 consecutive instructions under that same condition: the
                 branch with its first instructions predicated, as an Arm
                 compiler if-converts);
  the multiply   x * fn;
  the divide     x / -fn (or -x / fn);
  the hand-over  x itself in the first argument of scalbnf (or _scalbnf)
                 at its call or tail jump.

Any other read of x fails the check: a compare, a conversion, other
arithmetic, a select or another branch on the NaN test's flags, x passed
to rintf or as scalbnf's exponent, x returned, x stored outside the stack.
So does every instruction that the tables below do not describe, on any
reachable path, whether it touches x or not, and every control transfer
that cannot be followed: the check passes only on code it has followed in
full.  Each of the four reads must be found at least once, so that a check
that has lost track of x cannot pass.

fn is followed as well, only so far as to tell that the multiply and the
divide take x with fn; what the routine does with fn is not restricted.

Usage: check_x_reads.py --objdump OBJDUMP --readelf READELF LIBRARY
OBJDUMP and READELF must be GNU binutils' for the library's target (their
output is what the tables below read).  Exit status 0 when the reads of x
are as above, 1 with a message otherwise.
"""

import argparse
import itertools
import re
import struct
import subprocess
import sys
from collections import defaultdict


class Rejected(Exception):
    """The code reads x in a way the routine may not."""


class NotUnderstood(Exception):
    """The check cannot follow the code, so it cannot vouch for it."""


# ---------------------------------------------------------------------------
# Abstract values.
#
# A register, stack slot or flag holds a value: a frozenset of atoms, the
# alternatives that the paths reaching it may leave there.  Atoms are tuples:
#   ('unk',)                 anything not derived from x
#   ('const', v)             a known integer, 64 bits
#   ('stack', off)           the stack pointer at entry plus off bytes
#   ('sym', name)            the address of an external function
#   ('ret',)                 the address the routine returns to
#   ('retto', addr)          a return address into the library's own code
#   ('fp', who, negated)     the floating-point value of x or fn (who is
#                            'x' or 'fn'), or its negation
#   ('bits', vec)            an integer whose bits are known one by one
#   ('cmp', where, a, b, signed)
#                            flags of an integer compare of a with b (bit
#                            tuples) that reads x's bits, made at where;
#                            signed is None where the branch decides
#   ('bool', where, rel, a, b)
#                            a register holding 1 if a rel b, else 0
#   ('poison', where)        flags set from x by an operation that is no
#                            compare: reading them fails
# A bit of a ('bits', vec) vector (bit 0 first, 64 of them) is 0, 1, None
# (unknown, not derived from x), ('x', i, inverted) or ('fn', i, inverted)
# (bit i of x or fn, possibly inverted), or POISON (derived from x in a way
# not followed).
# ---------------------------------------------------------------------------

MASK64 = (1 << 64) - 1
UNKNOWN = ("unk",)
RETURN_ADDRESS = ("ret",)
POISON = "p"
V_UNKNOWN = frozenset([UNKNOWN])

X = ("fp", "x", False)
FN = ("fp", "fn", False)


def value(*atoms):
    return frozenset(atoms)


def const(v):
    return ("const", v & MASK64)


def bit_is_x(b):
    return b == POISON or (type(b) is tuple and b[0] == "x")


def atom_is_x(atom):
    kind = atom[0]
    if kind == "fp":
        return atom[1] == "x"
    if kind == "bits":
        return any(bit_is_x(b) for b in atom[1])
    return kind in ("cmp", "bool", "poison")


def is_x(val):
    return any(atom_is_x(a) for a in val)


def vec_of(atom):
    """The 64 bits of an integer atom."""
    if atom[0] == "const":
        return tuple((atom[1] >> i) & 1 for i in range(64))
    if atom[0] == "bits":
        return atom[1]
    if atom_is_x(atom):
        return (POISON,) * 64
    return (None,) * 64


def atom_of_vec(vec):
    if all(b == 0 or b == 1 for b in vec):
        return const(sum(b << i for i, b in enumerate(vec)))
    if all(b is None or b == 0 or b == 1 for b in vec):
        return UNKNOWN
    return ("bits", tuple(vec))


def operand_bits(who, negated=False):
    """The 32 bits of binary32 x or fn."""
    return tuple((who, i, negated and i == 31) for i in range(32))


def float_to_bits32(atom):
    """The bit pattern of a floating-point register's binary32 value."""
    if atom[0] == "fp":
        return operand_bits(atom[1], atom[2])
    if atom[0] in ("bits", "const"):
        return vec_of(atom)[:32]
    if atom_is_x(atom):
        return (POISON,) * 32
    return (None,) * 32


def bits32_to_float(bits, where):
    """The floating-point value of 32 bits moved to a floating-point register."""
    for who in ("x", "fn"):
        if bits[:31] == operand_bits(who)[:31] and bits[31] in ((who, 31, False), (who, 31, True)):
            return ("fp", who, bits[31][2])
    if any(bit_is_x(b) for b in bits):
        raise Rejected(f"{where}: x's bits, changed, become a floating-point value")
    return atom_of_vec(tuple(bits) + (0,) * 32) if all(b in (0, 1) for b in bits) else UNKNOWN


def to_float(atom, where):
    """The low 32 bits of an integer register moved to a floating-point one."""
    if atom[0] in ("bits", "const"):
        return bits32_to_float(vec_of(atom)[:32], where)
    if atom_is_x(atom):
        raise Rejected(f"{where}: x, changed, becomes a floating-point value")
    return UNKNOWN


def to_integer(atom):
    """A floating-point register's binary32 bits moved to an integer
    register, zero-extended."""
    return atom_of_vec(float_to_bits32(atom) + (0,) * 32)


def negated(atom, where):
    """The floating-point negation of a register's value."""
    if atom[0] == "fp":
        return ("fp", atom[1], not atom[2])
    if atom_is_x(atom):
        raise Rejected(f"{where}: x's bits reach a negation")
    return UNKNOWN


def lift(fn, *vals):
    """Applies fn to each combination of the alternatives of vals."""
    return frozenset(fn(*atoms) for atoms in itertools.product(*vals))


def join_values(a, b):
    if a == b:
        return a
    alternatives = a | b
    tracked = {
        t for t in alternatives if atom_is_x(t) or t[0] in ("fp", "stack", "ret", "retto", "sym")
    }
    if alternatives - tracked:
        tracked.add(UNKNOWN)
    if len(tracked) > 16:
        raise NotUnderstood("too many alternatives meet in one place")
    return frozenset(tracked)


# Bit-vector operations on 64-entry tuples.  An operation that combines a bit
# of x with a bit it cannot tell gives POISON.


def _combine_unknown(p, q):
    return POISON if bit_is_x(p) or bit_is_x(q) else None


def _bit_absorbing(p, q, dominant):
    """bit_and (dominant 0) and bit_or (dominant 1): a dominant operand
    decides the result alone, the other constant bit gives the other
    operand back."""
    if p == dominant or q == dominant:
        return dominant
    if p == 1 - dominant:
        return q
    if q == 1 - dominant:
        return p
    if p == q:
        return p
    return _combine_unknown(p, q)


def bit_and(p, q):
    return _bit_absorbing(p, q, 0)


def bit_or(p, q):
    return _bit_absorbing(p, q, 1)


def bit_not(p):
    if p == 0 or p == 1:
        return 1 - p
    if type(p) is tuple:
        return (p[0], p[1], not p[2])
    return p


def bit_xor(p, q):
    if p == 0:
        return q
    if q == 0:
        return p
    if p == 1:
        return bit_not(q)
    if q == 1:
        return bit_not(p)
    if p == q and type(p) is tuple:
        return 0
    return _combine_unknown(p, q)


# The bitwise operations of two registers, by the names the ISAs give them.
BITWISE = {
    "and": bit_and,
    "or": bit_or,
    "orr": bit_or,
    "xor": bit_xor,
    "eor": bit_xor,
    "bic": lambda p, q: bit_and(p, bit_not(q)),
    "andc": lambda p, q: bit_and(p, bit_not(q)),
    "orn": lambda p, q: bit_or(p, bit_not(q)),
    "orc": lambda p, q: bit_or(p, bit_not(q)),
    "eon": lambda p, q: bit_xor(p, bit_not(q)),
    "nor": lambda p, q: bit_not(bit_or(p, q)),
    "nand": lambda p, q: bit_not(bit_and(p, q)),
}


def vec_map2(op, a, b):
    return tuple(op(p, q) for p, q in zip(a, b))


def vec_zext(vec, width):
    return tuple(vec[:width]) + (0,) * (64 - width)


def vec_sext(vec, width):
    return tuple(vec[:width]) + (vec[width - 1],) * (64 - width)


def vec_shl(vec, n, width):
    return vec_zext((0,) * n + tuple(vec[: width - n]), width) if n < width else (0,) * 64


def vec_shr(vec, n, width, arithmetic=False):
    fill = vec[width - 1] if arithmetic else 0
    if n >= width:
        return vec_zext((fill,) * width, width)
    return vec_zext(tuple(vec[n:width]) + (fill,) * n, width)


def vec_rotl(vec, n, width):
    n %= width
    part = tuple(vec[:width])
    return vec_zext(part[width - n :] + part[: width - n], width)


# A shift or rotation by a constant, by the names the ISAs give it.
SHIFT_KINDS = {
    "lsl": "left",
    "sll": "left",
    "shl": "left",
    "lsr": "right",
    "srl": "right",
    "shr": "right",
    "asr": "arithmetic",
    "sra": "arithmetic",
    "sar": "arithmetic",
    "ror": "rotate right",
    "rotr": "rotate right",
    "rll": "rotate left",
}


def shift_function(name, n, width):
    """The bit-vector function of the shift or rotation called name, by n
    bits within width."""
    return {
        "left": lambda v: vec_shl(v, n, width),
        "right": lambda v: vec_shr(v, n, width),
        "arithmetic": lambda v: vec_shr(v, n, width, True),
        "rotate right": lambda v: vec_rotl(v, width - n, width),
        "rotate left": lambda v: vec_rotl(v, n, width),
    }[SHIFT_KINDS[name]]


def shift_by_unknown(vec, amount):
    """A shift by an amount the check does not know: no bit of the result is
    known, and x anywhere in the shifted value poisons all of them."""
    return (POISON if any(bit_is_x(e) for e in vec) else None,) * 64


def vec_insert(old, new, lo, width):
    return tuple(old[:lo]) + tuple(new[:width]) + tuple(old[lo + width :])


def vec_add(a, b, width, subtract=False):
    """Sum or difference of two integers: exact only when both are known."""
    if all(p in (0, 1) for p in a[:width]) and all(q in (0, 1) for q in b[:width]):
        x = sum(p << i for i, p in enumerate(a[:width]))
        y = sum(q << i for i, q in enumerate(b[:width]))
        r = (x - y if subtract else x + y) & ((1 << width) - 1)
        return vec_zext(tuple((r >> i) & 1 for i in range(width)), width)
    if all(q == 0 for q in b[:width]):
        return vec_zext(a, width)
    if not subtract and all(p == 0 for p in a[:width]):
        return vec_zext(b, width)
    bad = any(bit_is_x(p) for p in a[:width] + b[:width])
    return vec_zext((POISON if bad else None,) * width, width)


def vec_of_value_bit(val, bit):
    """Bit number bit of a value: POISON if x's on any path, else None."""
    return POISON if any(bit_is_x(vec_of(a)[bit]) for a in val) else None


def const_of(vec, width=64):
    if all(b in (0, 1) for b in vec[:width]):
        return sum(b << i for i, b in enumerate(vec[:width]))
    return None


# ---------------------------------------------------------------------------
# The NaN test.  A compare of x's bits passes as the NaN test when the
# compared integer is K + m * 2**p, where m = x's bits 0..30 (the magnitude:
# the sign bit gone), K a constant in the other bits, the other operand a
# constant, and the relation holds at m = 0x7F800001 (the least NaN) but not
# at m = 0x7F800000 (infinity), or the other way round.  Such an integer
# grows with m and, for a signed relation, keeps its sign bit constant, so a
# relation <, <=, > or >= holds on one side of a single threshold of m: the
# two points place that threshold exactly between infinity and the NaNs.
# ---------------------------------------------------------------------------

INFINITY_MAGNITUDE = 0x7F800000
SWAPPED = {
    "eq": "eq",
    "ne": "ne",
    "lt": "gt",
    "gt": "lt",
    "le": "ge",
    "ge": "le",
    "ltu": "gtu",
    "gtu": "ltu",
    "leu": "geu",
    "geu": "leu",
}
NEGATED = {
    "eq": "ne",
    "ne": "eq",
    "lt": "ge",
    "ge": "lt",
    "gt": "le",
    "le": "gt",
    "ltu": "geu",
    "geu": "ltu",
    "gtu": "leu",
    "leu": "gtu",
}
RELATIONS = {
    "eq": lambda a, b: a == b,
    "ne": lambda a, b: a != b,
    "lt": lambda a, b: a < b,
    "le": lambda a, b: a <= b,
    "gt": lambda a, b: a > b,
    "ge": lambda a, b: a >= b,
}


def magnitude_form(a, b, where):
    """For compared windows a and b (one of them reading x), returns
    (swapped, p, K, C): the x side is K + m * 2**p, the other side C."""
    swapped = not any(bit_is_x(e) for e in a)
    if swapped:
        a, b = b, a
    if any(bit_is_x(e) for e in b):
        raise Rejected(f"{where}: x's bits are compared with x's bits")
    if any(e not in (0, 1) for e in b):
        raise Rejected(f"{where}: x's bits are compared with a value that is not a constant")
    positions, k = {}, 0
    for pos, e in enumerate(a):
        if e in (0, 1):
            k |= e << pos
        elif type(e) is tuple and e[0] == "x" and not e[2] and e[1] not in positions:
            positions[e[1]] = pos
        else:
            raise Rejected(
                f"{where}: a compare reads x's bits other than as its magnitude "
                f"(bits 0..30 in order, the sign gone)"
            )
    p = positions.get(0)
    if sorted(positions) != list(range(31)) or any(positions[i] != p + i for i in range(31)):
        raise Rejected(
            f"{where}: a compare reads x's bits other than as its magnitude "
            f"(bits 0..30 in order, the sign gone)"
        )
    return swapped, p, k, const_of(b, len(b))


def nan_test(a, b, rel, where):
    """True when 'a rel b' holds for exactly the NaNs, False when it holds
    for exactly the other values; rejects any other compare of x."""
    swapped, p, k, c = magnitude_form(a, b, where)
    width = len(a)
    if swapped:
        rel = SWAPPED[rel]
    signed = not rel.endswith("u")
    base = rel.rstrip("u") if rel not in ("eq", "ne") else rel
    if base in ("eq", "ne"):
        raise Rejected(f"{where}: x's bits are tested for equality, not against the NaN threshold")
    if signed and p + 31 >= width:
        raise NotUnderstood(f"{where}: a signed compare reads x's magnitude in its sign bit")

    def holds(m):
        v, w = k + (m << p), c
        if signed:
            v -= (v >> (width - 1)) << width
            w -= (w >> (width - 1)) << width
        return RELATIONS[base](v, w)

    at_infinity, at_nan = holds(INFINITY_MAGNITUDE), holds(INFINITY_MAGNITUDE + 1)
    if at_infinity == at_nan:
        raise Rejected(f"{where}: a compare of x's magnitude with {c:#x} is not the NaN test")
    return at_nan


# ---------------------------------------------------------------------------
# Machine state at one point: registers, stack slots (by offset from the
# stack pointer at entry: size, view, value; the view is 'int' or 'fp', the
# kind of register stored) and, on i686, the x87 register stack (top first).
# Registers absent from the map hold V_UNKNOWN.
# ---------------------------------------------------------------------------


def address_value(addr):
    """What an address computation (lea, la) leaves in a register, from
    the address that Machine.address gives."""
    if addr[0] == "stack":
        return value(("stack", addr[1]))
    return value(const(addr[1]) if addr[0] == "abs" else UNKNOWN)


def stack_address_plus(addr, offset):
    """The address offset bytes past addr, for the registers of a multiple
    or paired transfer: stack addresses are followed by their offsets, any
    other address is left as it is."""
    return ("stack", addr[1] + offset) if addr[0] == "stack" else addr


def flags_set_by(insn, *vals):
    """The flags (or condition register) that insn sets from vals: poison
    where x is among them, which no branch may read, else unknown."""
    return value(("poison", insn.addr)) if any(is_x(v) for v in vals) else V_UNKNOWN


class State:
    __slots__ = ("regs", "mem", "x87")

    def __init__(self, regs=None, mem=None, x87=()):
        self.regs = regs or {}
        self.mem = mem or {}
        self.x87 = x87

    def copy(self):
        return State(dict(self.regs), dict(self.mem), self.x87)

    def get(self, reg):
        return self.regs.get(reg, V_UNKNOWN)

    def set(self, reg, val):
        if val == V_UNKNOWN:
            self.regs.pop(reg, None)
        else:
            self.regs[reg] = val
        if reg == "flags":
            # the decisions that conditional instructions took on the flags
            # before (Arm's predication) do not hold for new flags
            self.regs.pop("decided", None)

    def key(self):
        return (frozenset(self.regs.items()), frozenset(self.mem.items()), self.x87)

    def join(self, other):
        regs = {}
        for reg in self.regs.keys() | other.regs.keys():
            if reg == "decided" and self.get(reg) != other.get(reg):
                continue
            joined = join_values(self.get(reg), other.get(reg))
            if joined != V_UNKNOWN:
                regs[reg] = joined
        mem = {}
        for off in self.mem.keys() | other.mem.keys():
            mine, theirs = self.mem.get(off), other.mem.get(off)
            if mine and theirs and mine[:2] != theirs[:2]:
                if is_x(mine[2]) or is_x(theirs[2]):
                    raise NotUnderstood(
                        f"stack slot {off} holds x in different shapes where paths meet"
                    )
                continue
            size, view = (mine or theirs)[:2]
            joined = join_values(mine[2] if mine else V_UNKNOWN, theirs[2] if theirs else V_UNKNOWN)
            if joined != V_UNKNOWN:
                mem[off] = (size, view, joined)
        slots = sorted(mem.items())
        for (off, (size, _, val)), (next_off, (_, _, next_val)) in zip(slots, slots[1:]):
            if off + size > next_off:
                if is_x(val) or is_x(next_val):
                    raise NotUnderstood(
                        f"stack slots {off} and {next_off} overlap where paths meet"
                    )
                mem.pop(off, None)
                mem.pop(next_off, None)
        if len(self.x87) != len(other.x87):
            raise NotUnderstood("the x87 stack has different depths where paths meet")
        x87 = tuple(join_values(a, b) for a, b in zip(self.x87, other.x87))
        return State(regs, mem, x87)

    # Stack memory, by slots; the machine splits them where accesses overlap.

    def overlapping(self, off, size):
        return [
            (other, slot)
            for other, slot in self.mem.items()
            if other < off + size and off < other + slot[0]
        ]


# ---------------------------------------------------------------------------
# The program: the disassembly of the library's code, its sections and (on
# MIPS) its global offset table.
# ---------------------------------------------------------------------------


class Insn:
    __slots__ = ("addr", "mnemonic", "operands", "comment", "next", "text")

    def __init__(self, addr, mnemonic, operands, comment, text):
        self.addr, self.mnemonic, self.operands, self.comment, self.text = (
            addr,
            mnemonic,
            operands,
            comment,
            text,
        )
        self.next = None

    def __str__(self):
        return f"{self.addr:x}: {self.text}"


class Function:
    def __init__(self, name, start):
        self.name, self.start = name, start
        self.insns = {}


class Program:
    def __init__(self, objdump, readelf, library):
        self.library = library
        self.elf = ElfFile(library)
        self.machine = machine_for(self.elf)
        self.machine.program = self
        self.machine.big_endian = self.elf.endian == ">"
        self.functions = {}  # start address -> Function
        self.insns = {}  # address -> Insn, of every function
        self.read_disassembly(objdump)
        self.got = self.read_mips_got(readelf) if self.elf.machine == 8 else {}

    def read_disassembly(self, objdump):
        version = run([objdump, "--version"]).splitlines()[0]
        if "GNU objdump" not in version:
            raise NotUnderstood(f"{objdump} is not GNU objdump: {version}")
        out = run([objdump, "-d", "-w", "--no-show-raw-insn", self.library])
        header = re.compile(r"^([0-9a-f]+) <(.+)>:$")
        line_re = re.compile(r"^ *([0-9a-f]+):\t(.*)$")
        current, previous = None, None
        for line in out.splitlines():
            m = header.match(line)
            if m:
                start = int(m.group(1), 16)
                current = Function(m.group(2), start)
                self.functions[start] = current
                continue
            m = line_re.match(line)
            if not m or current is None:
                if line.startswith("Disassembly of section"):
                    current, previous = None, None
                continue
            addr, text = int(m.group(1), 16), m.group(2).strip()
            insn = self.machine.parse_line(addr, text)
            if insn is None:
                continue
            if previous is not None:
                previous.next = addr
            current.insns[addr] = insn
            self.insns[addr] = insn
            previous = insn

    def read_mips_got(self, readelf):
        """MIPS: the global offset table's entries, by address: the address
        of a named function or a local address."""
        got = {}
        out = run([readelf, "-A", self.library])
        section = None
        for line in out.splitlines():
            if "Local entries" in line:
                section = "local"
            elif "Global entries" in line:
                section = "global"
            elif not line.strip():
                section = None if section == "global" else section
            fields = line.split()
            if section and len(fields) >= 3 and re.fullmatch(r"[0-9a-f]{8,16}", fields[0]):
                if section == "local":
                    got[int(fields[0], 16)] = const(int(fields[2], 16))
                elif len(fields) >= 7:
                    got[int(fields[0], 16)] = ("sym", fields[-1])
        return got

    def function_of(self, addr):
        """The function whose code holds addr, if any."""
        for function in self.functions.values():
            if addr in function.insns:
                return function
        return None


class ElfFile:
    """The few facts of the ELF file the check needs: its machine, word size,
    byte order and the contents of its allocated sections."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"\x7fELF":
            raise NotUnderstood(f"{path} is not an ELF file")
        self.is64 = self.data[4] == 2
        self.endian = "<" if self.data[5] == 1 else ">"
        e = self.endian
        self.machine = struct.unpack_from(e + "H", self.data, 18)[0]
        if self.is64:
            shoff = struct.unpack_from(e + "Q", self.data, 40)[0]
            shentsize, shnum = struct.unpack_from(e + "HH", self.data, 58)
        else:
            shoff = struct.unpack_from(e + "I", self.data, 32)[0]
            shentsize, shnum = struct.unpack_from(e + "HH", self.data, 46)
        self.sections = []
        for i in range(shnum):
            base = shoff + i * shentsize
            if self.is64:
                _, sh_type, _, addr, offset, size = struct.unpack_from(
                    e + "IIQQQQ", self.data, base
                )
            else:
                _, sh_type, _, addr, offset, size = struct.unpack_from(
                    e + "IIIIII", self.data, base
                )
            if addr and sh_type != 8:  # allocated, not SHT_NOBITS
                self.sections.append((addr, offset, size))

    def read(self, addr, size):
        for start, offset, length in self.sections:
            if start <= addr and addr + size <= start + length:
                return self.data[offset + addr - start : offset + addr - start + size]
        return None

    def read_int(self, addr, size):
        raw = self.read(addr, size)
        return (
            None if raw is None else int.from_bytes(raw, "little" if self.endian == "<" else "big")
        )


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise NotUnderstood(f'{" ".join(command)} failed: {result.stderr.strip()}')
    return result.stdout


# ---------------------------------------------------------------------------
# The analysis: every function reached from __ieee754_scalbf, from each of
# the states its callers hand it.
# ---------------------------------------------------------------------------

READS = ("NaN test", "multiply", "divide", "hand-over")
PATHS_KEPT = 256
SCALING_FUNCTIONS = ("scalbnf", "_scalbnf")


class Analysis:
    def __init__(self, program):
        self.program = program
        self.machine = program.machine
        self.reads = {kind: set() for kind in READS}
        self.consumers = defaultdict(dict)  # NaN test compare -> {reader: taken when NaN}
        self.compares = set()

    def run(self):
        main = [
            f
            for f in self.program.functions.values()
            if f.name in ("__ieee754_scalbf", ".__ieee754_scalbf") and f.insns
        ]
        if len(main) != 1:
            raise NotUnderstood("no code of __ieee754_scalbf in the disassembly")
        main = main[0]
        self.follow(main.start, self.machine.entry_state(main))
        for where, readers in self.consumers.items():
            self.one_decision(where, readers)
        for where in self.compares - self.consumers.keys():
            raise Rejected(f"{where:x}: a compare of x that no branch reads")
        for kind in READS:
            if not self.reads[kind]:
                raise NotUnderstood(f"no {kind} of x found: the check has lost track of x")
        return main

    def follow(self, entry, entry_state):
        """Runs the code from entry, every path, into the functions of the
        library that it calls.  The states at each instruction are kept
        apart, each path's own (so that what one register holds stays tied
        to what another holds), up to PATHS_KEPT of them; past that they are
        joined into one."""
        seen = defaultdict(dict)
        work = [(entry, entry_state)]
        while work:
            addr, state = work.pop()
            key = state.key()
            known = seen[addr]
            if key in known:
                continue
            if len(known) >= PATHS_KEPT:
                merged = state
                for other in known.values():
                    merged = merged.join(other)
                key = merged.key()
                if key in known and len(known) == 1:
                    continue
                known.clear()
                state = merged
            known[key] = state
            insn = self.program.insns.get(addr)
            if insn is None:
                raise NotUnderstood(
                    "control reaches "
                    + (
                        f"{addr:x}, which holds no instruction"
                        if addr is not None
                        else "the end of the code"
                    )
                )
            try:
                work.extend(self.machine.step(self, state.copy(), insn))
            except (Rejected, NotUnderstood) as failure:
                message = str(failure)
                if not re.match(r"^[0-9a-f]+: ", message):
                    message = f"{insn}: {message}"
                function = self.program.function_of(addr)
                raise type(failure)(f"{message}  [in {function.name}]") from None

    def one_decision(self, where, readers):
        """The instructions that read one NaN test: one conditional branch,
        or a run of consecutive instructions under the same condition (a
        branch with its taken side's first instructions predicated on it,
        as compilers if-convert)."""
        addrs = sorted(readers)
        consecutive = all(
            self.program.insns[a].next == b or self.skips_to(a, b) for a, b in zip(addrs, addrs[1:])
        )
        if len(set(readers.values())) != 1 or not consecutive:
            raise Rejected(
                f'{where:x}: the NaN test is read at {", ".join(f"{a:x}" for a in addrs)}, '
                f"not by one branch"
            )

    def skips_to(self, a, b):
        """Whether only instructions that read no flags (an Arm it) lie
        between a and b."""
        insn = self.program.insns[a]
        while insn.next is not None and insn.next != b:
            insn = self.program.insns[insn.next]
            if not insn.mnemonic.startswith("it"):
                return False
        return insn.next == b

    # Services for the machines.

    def read(self, kind, insn):
        self.reads[kind].add(insn.addr)

    def resolve(self, target, annotation, insn):
        """Where a branch to target goes: ('here', target), code of the
        library that the check follows, or ('external', name), a function of
        another library reached through its PLT entry or call stub."""
        function = self.program.function_of(target)
        if function is not None and not stub_name(function.name):
            return ("here", target)
        name = stub_name(annotation or "") or stub_name(function.name if function else "")
        if name:
            return ("external", name)
        raise NotUnderstood(
            f"{insn}: a branch to {target:x} <{annotation}>, which is no code " f"the check knows"
        )

    def nan_branch(self, flags, base, signed, insn):
        """A conditional branch on flags with relation base ('gt', 'eq', ...);
        signed is the branch's own signedness where the compare leaves it open."""
        for atom in flags:
            if atom[0] == "cmp":
                sign = atom[4] if atom[4] is not None else signed
                if sign is None and base not in ("eq", "ne"):
                    raise NotUnderstood(f"{insn}: a branch whose signedness is not known")
                rel = base if base in ("eq", "ne") or sign else base + "u"
                self.consumers[atom[1]][insn.addr] = nan_test(atom[2], atom[3], rel, insn)
                self.read("NaN test", insn)
            elif atom[0] == "bool":
                # taken when the register is nonzero ('ne') or zero ('eq')
                if base not in ("eq", "ne"):
                    raise Rejected(
                        f"{insn}: a branch reads the result of a compare of x as a number"
                    )
                self.consumers[atom[1]][insn.addr] = nan_test(
                    atom[3], atom[4], atom[2] if base == "ne" else NEGATED[atom[2]], insn
                )
                self.read("NaN test", insn)
            elif atom_is_x(atom):
                raise Rejected(f"{insn}: a branch on flags that x has set, other than the NaN test")

    def integer_compare(self, a, b, width, lo, insn, outcome):
        """An integer compare of a with b (values) over bits lo .. lo+width-1.
        Where x's bits are among the compared ones, the compare must be the
        NaN test's and gives outcome(va, vb) of the two bit vectors; any other
        compare gives unknown."""
        out = set()
        for atom_a, atom_b in itertools.product(a, b):
            va, vb = vec_of(atom_a)[lo : lo + width], vec_of(atom_b)[lo : lo + width]
            if any(bit_is_x(e) for e in va + vb):
                magnitude_form(va, vb, insn)
                self.compares.add(insn.addr)
                out.add(outcome(va, vb))
            else:
                out.add(UNKNOWN)
        return frozenset(out)

    def compare(self, a, b, width, signed, insn, lo=0):
        """The flags value of an integer compare of a with b."""
        return self.integer_compare(
            a, b, width, lo, insn, lambda va, vb: ("cmp", insn.addr, va, vb, signed)
        )

    def compare_to_register(self, a, b, width, rel, insn):
        """A register set to 1 when a rel b (set-less-than and the like)."""
        return self.integer_compare(
            a, b, width, 0, insn, lambda va, vb: ("bool", insn.addr, rel, va, vb)
        )

    def branch_on_registers(self, a, b, width, rel, insn):
        """A compare-and-branch: rel of registers a and b.  A register that
        holds the result of a compare is tested against zero."""
        base, signed = (rel[:-1], False) if rel.endswith("u") else (rel, True)
        for atom_a, atom_b in itertools.product(a, b):
            if "bool" in (atom_a[0], atom_b[0]):
                result, other = (atom_a, atom_b) if atom_a[0] == "bool" else (atom_b, atom_a)
                if other != const(0) or rel not in ("eq", "ne"):
                    raise Rejected(
                        f"{insn}: a branch reads the result of a compare of x as a number"
                    )
                self.nan_branch(value(result), rel, None, insn)
            else:
                flags = self.compare(value(atom_a), value(atom_b), width, None, insn)
                self.nan_branch(flags, base, signed, insn)

    def arithmetic(self, kind, operands, insn):
        """A floating-point operation (kind 'mul', 'div' with dividend first,
        or any other name) on operand values; returns its result."""
        for atoms in itertools.product(*operands):
            if not any(atom_is_x(a) for a in atoms):
                continue
            if kind in ("mul", "div") and len(atoms) == 2 and all(a[0] == "fp" for a in atoms):
                whos = [a[1] for a in atoms]
                negations = atoms[0][2] != atoms[1][2]
                if kind == "mul" and sorted(whos) == ["fn", "x"] and not negations:
                    self.read("multiply", insn)
                    continue
                if kind == "div" and whos == ["x", "fn"] and negations:
                    self.read("divide", insn)
                    continue
            names = " and ".join(describe(a) for a in atoms)
            raise Rejected(f"{insn}: x reaches a floating-point {kind} ({names})")
        return V_UNKNOWN

    def reject_x(self, val, what, insn):
        if is_x(val):
            raise Rejected(f"{insn}: x reaches {what}")

    def external_call(self, name, fp_args, int_args, insn):
        """Checks the arguments at a call or tail jump to an external
        function: fp_args and int_args are the values of its floating-point
        and integer argument registers, in order."""
        if name in SCALING_FUNCTIONS:
            if fp_args[0] != value(X):
                if is_x(fp_args[0]):
                    raise Rejected(
                        f'{insn}: {name} receives {" or ".join(describe(a) for a in fp_args[0])}, not x'
                    )
                raise NotUnderstood(f"{insn}: {name} receives something other than x")
            self.reject_x(int_args[0], f"{name}'s exponent", insn)
            self.read("hand-over", insn)
        elif name == "rintf":
            self.reject_x(fp_args[0], "rintf", insn)
        else:
            raise NotUnderstood(f"{insn}: a call of {name}, which the routine does not make")

    def returns(self, result, insn):
        if is_x(result):
            raise Rejected(
                f'{insn}: the routine returns x itself ({", ".join(describe(a) for a in result)})'
            )


def describe(atom):
    if atom[0] == "fp":
        return ("-" if atom[2] else "") + atom[1]
    if atom[0] == "bits":
        return "bits of x" if atom_is_x(atom) else "bits of fn"
    return {"unk": "another value", "const": f"{atom[1]:#x}"}.get(atom[0], atom[0])


def stub_name(name):
    """The external function a PLT entry or call stub stands for."""
    m = re.fullmatch(
        r"(?:[0-9a-f]+\.(?:got2\.)?plt_(?:call|pic32)\.)?([A-Za-z_][\w.]*?)"
        r"(?:@plt|(?=@@?\w))(?:@@?[\w.]+)?",
        name,
    )
    if m and ("@plt" in name or "plt_" in name):
        return m.group(1)
    return None


# ---------------------------------------------------------------------------
# Machines.  Each describes one instruction set and its ABI: its register
# names, where the arguments and the result travel, which registers survive
# a call, and a table of the instructions it follows.
# ---------------------------------------------------------------------------


def split_operands(text):
    """Operands separated by commas outside brackets, braces and parentheses."""
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        depth += ch in "([{"
        depth -= ch in ")]}"
        current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def branch_target(text, insn):
    m = re.fullmatch(r"([0-9a-f]+)(?: <(.*)>)?", text.strip())
    if not m:
        raise NotUnderstood(f"{insn}: branch target {text}")
    return int(m.group(1), 16), m.group(2)


def parse_int(text):
    text = text.strip()
    negative = text.startswith("-")
    text = text.lstrip("-+")
    v = int(text, 16) if text.lower().startswith("0x") else int(text)
    return -v if negative else v


class Machine:
    word = 64
    comment = None

    def parse_line(self, addr, text):
        if text in ("...",) or text.startswith("(bad)"):
            return None
        comment = ""
        if self.comment and self.comment in text:
            text, comment = text.split(self.comment, 1)
        parts = text.split(None, 1)
        if not parts:
            return None
        mnemonic, operands = parts[0], (parts[1].strip() if len(parts) > 1 else "")
        return Insn(addr, mnemonic, operands, comment.strip(), text.strip())

    # The generic side of control transfers.

    def call(self, ctx, st, target, annotation, insn, tail, return_to=None):
        """A call (tail=False) or tail jump (tail=True) to a direct target;
        returns the successors.  The library's own code is followed, the
        return address a token of where it returns to; a call out of the
        library is checked at its arguments."""
        where = ctx.resolve(target, annotation, insn)
        return_to = insn.next if return_to is None else return_to
        if where[0] == "here":
            if not tail:
                self.set_return(st, return_to)
            return [(target, st)]
        return self.call_out(ctx, st, where[1], insn, tail, return_to)

    def call_out(self, ctx, st, name, insn, tail, return_to):
        """A call or tail jump to a function of another library."""
        ctx.external_call(name, *self.arguments(st, tail), insn)
        if tail:
            # the external function returns where this code would have
            address = self.take_return_address(st, insn)
            self.after_call(st)
            return self.return_through(ctx, st, address, insn)
        self.after_call(st)
        return [(return_to, st)]

    def entry_state(self, function):
        """The state at the routine's entry, for the ABIs that pass x and fn
        in the first two floating-point argument registers and the return
        address in the link register."""
        st = State()
        st.set(self.sp, value(("stack", 0)))
        st.set(self.link, value(RETURN_ADDRESS))
        st.set(self.fp_args[0], value(X))
        st.set(self.fp_args[1], value(FN))
        return st

    def set_return(self, st, addr):
        st.set(self.link, value(("retto", addr)))

    def arguments(self, st, tail):
        """The values of the floating-point and the integer argument
        registers at a call."""
        return [st.get(r) for r in self.fp_args], [st.get(r) for r in self.int_args]

    def after_call(self, st):
        for reg in list(st.regs):
            if reg not in self.callee_saved:
                del st.regs[reg]

    def stack_offset(self, st, what):
        sp = st.get(self.sp)
        if len(sp) != 1 or next(iter(sp))[0] != "stack":
            raise NotUnderstood(f"the stack pointer is not known at a {what}")
        return next(iter(sp))[1]

    def do_return(self, ctx, st, insn):
        return self.return_through(ctx, st, self.take_return_address(st, insn), insn)

    def take_return_address(self, st, insn):
        return st.get(self.link)

    sp_after_return = 0

    def return_through(self, ctx, st, address, insn):
        """A return to address: out of the routine, with the stack pointer
        back and no x in the result, or back into the library's code that
        called."""
        if address == value(RETURN_ADDRESS):
            if self.stack_offset(st, "return") != self.sp_after_return:
                raise NotUnderstood(f"{insn}: returns with the stack pointer moved")
            ctx.returns(self.result(st), insn)
            return []
        if len(address) == 1 and next(iter(address))[0] == "retto":
            return [(next(iter(address))[1], st)]
        raise NotUnderstood(
            f"{insn}: returns through a register that does not hold a return address"
        )

    def result(self, st):
        return st.get(self.fp_return)

    # Memory through the abstract address of a base register plus a
    # displacement.

    def address(self, st, base, disp, insn):
        """('stack', off), ('abs', addr) or ('other',) for base + disp."""
        val = st.get(base)
        kinds = {a[0] for a in val}
        if "stack" in kinds:
            if len(val) != 1:
                raise NotUnderstood(f"{insn}: an address that may or may not be on the stack")
            return ("stack", next(iter(val))[1] + disp)
        if len(val) == 1 and next(iter(val))[0] == "const":
            return ("abs", (next(iter(val))[1] + disp) & ((1 << self.word) - 1))
        if is_x(val):
            raise Rejected(f"{insn}: x is used as an address")
        return ("other",)

    @staticmethod
    def indexed_address(insn, *vals):
        """('other',) for an address that adds the registers holding vals (a
        base and an index): x in any of them is x used as an address, and a
        stack address with an index is more than the check follows."""
        if any(is_x(val) for val in vals):
            raise Rejected(f"{insn}: x is used as an address")
        if any(a[0] == "stack" for val in vals for a in val):
            raise NotUnderstood(f"{insn}: a stack address with an index")
        return ("other",)

    def load(self, st, addr, size, view, insn, signed=False):
        """The value a load of size bytes into a register of kind view
        ('int' or 'fp') reads; integers zero- or sign-extend to the word."""
        if addr[0] == "stack":
            off = addr[1]
            slots = st.overlapping(off, size)
            if len(slots) == 1 and slots[0][0] == off and slots[0][1][0] == size:
                stored_view, val = slots[0][1][1:]
                if stored_view != view:
                    val = lift(lambda a: self.reinterpret(a, size, view, insn), val)
            elif not slots:
                val = V_UNKNOWN
            elif view == "fp":
                if any(is_x(slot[2]) for _, slot in slots):
                    raise NotUnderstood(
                        f"{insn}: part of a slot holding x is loaded into a "
                        f"floating-point register"
                    )
                val = V_UNKNOWN
            else:
                # An integer load across slots: their bytes, assembled.
                memory = {}
                for other, slot in slots:
                    memory.update(self.memory_bytes(other, *slot))
                bits = [None] * 64
                for j in range(size):
                    lo = 8 * (size - 1 - j) if self.big_endian else 8 * j
                    bits[lo : lo + 8] = memory.get(off + j, (None,) * 8)
                val = value(atom_of_vec(tuple(bits)))
            if view == "int":
                val = lift(lambda a: self.extend(a, size, signed), val)
            return val
        if addr[0] == "abs" and addr[1] in self.program.got and size * 8 == self.word:
            return value(self.program.got[addr[1]])
        return V_UNKNOWN

    def memory_bytes(self, off, size, view, val):
        """The bits of each byte of a stored value, by address.  Where the
        value's alternatives differ, a bit is unknown (or poison, if x is
        among them)."""
        vectors = []
        for atom in val:
            if view == "fp" and size == 4:
                vectors.append(float_to_bits32(atom))
            elif view == "fp" or size > 8:
                vectors.append((POISON if atom_is_x(atom) else None,) * (8 * size))
            else:
                vectors.append(vec_of(atom)[: 8 * size])
        bits = tuple(
            column[0]
            if len(set(column)) == 1
            else (POISON if any(bit_is_x(b) for b in column) else None)
            for column in zip(*vectors)
        )
        out = {}
        for k in range(size):
            lo = 8 * (size - 1 - k) if self.big_endian else 8 * k
            out[off + k] = bits[lo : lo + 8]
        return out

    def reinterpret(self, atom, size, view, insn):
        """A stored register's bytes, read into the other kind of register."""
        if size == 4 and view == "fp":
            return to_float(atom, insn)
        if size == 4:
            return atom_of_vec(float_to_bits32(atom) + (None,) * 32)
        if atom_is_x(atom):
            raise NotUnderstood(
                f"{insn}: {size} bytes holding x reloaded into another kind of register"
            )
        return UNKNOWN

    def extend(self, atom, size, signed):
        if size * 8 >= self.word:
            return atom
        if atom[0] not in ("bits", "const"):
            return atom if atom_is_x(atom) else UNKNOWN
        v = vec_of(atom)
        return atom_of_vec(vec_sext(v, size * 8) if signed else vec_zext(v, size * 8))

    def narrow(self, atom, size):
        """The low size bytes of an integer register, as stored."""
        if size * 8 >= self.word:
            return atom
        if atom[0] == "const":
            return const(atom[1] & ((1 << size * 8) - 1))
        if atom[0] == "bits":
            return atom_of_vec(vec_zext(atom[1], size * 8))
        return atom if atom_is_x(atom) else UNKNOWN

    def to_word(self, val):
        """A value written to an integer register, cut to the word."""
        if self.word == 64:
            return val
        return lift(lambda a: self.narrow(a, 4) if a[0] in ("bits", "const") else a, val)

    def store(self, st, addr, size, view, val, insn):
        if addr[0] == "stack":
            off = addr[1]
            if view == "int":
                val = lift(lambda a: self.narrow(a, size), val)
            for other, slot in st.overlapping(off, size):
                del st.mem[other]
                if (other, slot[0]) != (off, size):
                    # What the store leaves of a slot it covers in part stays,
                    # byte by byte.
                    for byte, bits in self.memory_bytes(other, *slot).items():
                        if not off <= byte < off + size:
                            st.mem[byte] = (1, "int", value(atom_of_vec(tuple(bits) + (0,) * 56)))
            st.mem[off] = (size, view, val)
        elif is_x(val):
            raise Rejected(f"{insn}: x is stored outside the stack")

    # Integer registers: values of word bits.

    def int_op(self, vals, fn, width, insn, flags=None, st=None):
        """Applies fn to the bit vectors of vals; the result zero-extends
        from width.  flags: the location that the operation sets from its
        result, poisoned when x is involved."""
        out = set()
        for atoms in itertools.product(*vals):
            vec = vec_zext(fn(*[vec_of(a) for a in atoms]), width)
            if any(b == POISON for b in vec):
                raise Rejected(
                    f"{insn}: x's bits reach an integer operation other than the "
                    f"NaN test's mask, shift and compare"
                )
            out.add(atom_of_vec(vec))
        if flags is not None:
            self.set_flags(st, flags, flags_set_by(insn, *vals), insn)
        return frozenset(out)

    def set_flags(self, st, flags, val, insn):
        st.set(flags, val)

    def add(self, a, b, width, insn, subtract=False):
        """a + b (or a - b): stack addresses move by constants."""

        def signed(c):
            c &= (1 << width) - 1
            return c - (1 << width) if c >> (width - 1) else c

        out = set()
        for atom_a, atom_b in itertools.product(a, b):
            if atom_a[0] == "stack" and atom_b[0] == "const":
                delta = signed(atom_b[1])
                out.add(("stack", atom_a[1] - delta if subtract else atom_a[1] + delta))
            elif atom_b[0] == "stack" and atom_a[0] == "const" and not subtract:
                out.add(("stack", atom_b[1] + signed(atom_a[1])))
            elif atom_a[0] in ("stack", "ret", "retto", "sym") or atom_b[0] in (
                "stack",
                "ret",
                "retto",
                "sym",
            ):
                out.add(UNKNOWN)
            else:
                out |= self.int_op(
                    [value(atom_a), value(atom_b)],
                    lambda p, q: vec_add(p, q, width, subtract),
                    width,
                    insn,
                )
        return frozenset(out)


X86_CONDITIONS = {
    "a": ("gt", False),
    "nbe": ("gt", False),
    "ae": ("ge", False),
    "nb": ("ge", False),
    "nc": ("ge", False),
    "b": ("lt", False),
    "c": ("lt", False),
    "nae": ("lt", False),
    "be": ("le", False),
    "na": ("le", False),
    "g": ("gt", True),
    "nle": ("gt", True),
    "ge": ("ge", True),
    "nl": ("ge", True),
    "l": ("lt", True),
    "nge": ("lt", True),
    "le": ("le", True),
    "ng": ("le", True),
    "e": ("eq", None),
    "z": ("eq", None),
    "ne": ("ne", None),
    "nz": ("ne", None),
    "s": None,
    "ns": None,
    "o": None,
    "no": None,
    "p": None,
    "np": None,
    "pe": None,
    "po": None,
}


class X86(Machine):
    """x86-64 (System V) and i686 (cdecl), AT&T syntax, SSE and x87."""

    comment = "#"

    def __init__(self, is64):
        self.word = 64 if is64 else 32
        self.sp = "rsp"
        self.link = None
        self.sp_after_return = self.word // 8
        if is64:
            self.fp_args, self.int_args, self.fp_return = ["xmm0", "xmm1"], ["rdi"], "xmm0"
            self.callee_saved = {"rbx", "rbp", "rsp", "r12", "r13", "r14", "r15"}
        else:
            self.fp_args, self.int_args, self.fp_return = [], [], None
            self.callee_saved = {"rbx", "rbp", "rsp", "rsi", "rdi"}
        self.registers = {}
        for r in "abcd":
            self.registers.update(
                {
                    f"r{r}x": (f"r{r}x", 0, 64),
                    f"e{r}x": (f"r{r}x", 0, 32),
                    f"{r}x": (f"r{r}x", 0, 16),
                    f"{r}l": (f"r{r}x", 0, 8),
                    f"{r}h": (f"r{r}x", 8, 8),
                }
            )
        for r in ("si", "di", "bp", "sp"):
            self.registers.update(
                {
                    f"r{r}": (f"r{r}", 0, 64),
                    f"e{r}": (f"r{r}", 0, 32),
                    r: (f"r{r}", 0, 16),
                    f"{r}l": (f"r{r}", 0, 8),
                }
            )
        for n in range(8, 16):
            self.registers.update(
                {
                    f"r{n}": (f"r{n}", 0, 64),
                    f"r{n}d": (f"r{n}", 0, 32),
                    f"r{n}w": (f"r{n}", 0, 16),
                    f"r{n}b": (f"r{n}", 0, 8),
                }
            )

    def parse_line(self, addr, text):
        insn = super().parse_line(addr, text)
        if insn is None:
            return None
        for prefix in ("rep", "repz", "bnd", "notrack", "data16", "cs", "ds"):
            while insn.mnemonic == prefix and insn.operands:
                parts = insn.operands.split(None, 1)
                insn.mnemonic, insn.operands = parts[0], parts[1] if len(parts) > 1 else ""
        return insn

    def entry_state(self, function):
        st = State()
        st.set("rsp", value(("stack", 0)))
        if self.word == 64:
            st.set("xmm0", value(X))
            st.set("xmm1", value(FN))
            st.mem[0] = (8, "int", value(RETURN_ADDRESS))
        else:
            st.mem[0] = (4, "int", value(RETURN_ADDRESS))
            st.mem[4] = (4, "fp", value(X))
            st.mem[8] = (4, "fp", value(FN))
        return st

    def set_return(self, st, addr):
        sp = self.stack_offset(st, "call") - self.word // 8
        st.set("rsp", value(("stack", sp)))
        self.store(st, ("stack", sp), self.word // 8, "int", value(("retto", addr)), None)

    def take_return_address(self, st, insn):
        """ret pops the return address."""
        sp = self.stack_offset(st, "return")
        address = self.load(st, ("stack", sp), self.word // 8, "int", insn)
        st.set("rsp", value(("stack", sp + self.word // 8)))
        return address

    def arguments(self, st, tail):
        if self.word == 64:
            return super().arguments(st, tail)
        # cdecl: on the stack above the return address, or at the stack
        # pointer where the call is still to push it.
        base = self.stack_offset(st, "call") + (4 if tail else 0)
        return [self.stack_argument(st, base, "fp")], [self.stack_argument(st, base + 4, "int")]

    def stack_argument(self, st, off, view):
        return self.load(st, ("stack", off), 4, view, "a stack argument")

    def after_call(self, st):
        # The x87 stack is empty at a call and holds the result after it.
        if self.word == 32:
            if st.x87:
                raise NotUnderstood("a call with values left on the x87 stack")
            st.x87 = (V_UNKNOWN,)
        super().after_call(st)

    def result(self, st):
        if self.word == 64:
            return st.get("xmm0")
        if len(st.x87) != 1:
            raise NotUnderstood(f"the routine returns with {len(st.x87)} values on the x87 stack")
        return st.x87[0]

    # Operands.

    def operand(self, text, insn):
        if text.startswith("%st"):
            m = re.fullmatch(r"%st(?:\((\d)\))?", text)
            return ("st", int(m.group(1) or 0))
        if text.startswith("%"):
            name = text[1:]
            if name in self.registers:
                return ("reg",) + self.registers[name]
            m = re.fullmatch(r"xmm(\d+)", name)
            if m:
                return ("xmm", name)
            raise NotUnderstood(f"{insn}: register {text}")
        if text.startswith("$"):
            return ("imm", parse_int(text[1:]))
        if text.startswith("*"):
            raise NotUnderstood(f"{insn}: an indirect branch")
        m = re.fullmatch(
            r"(?:%(\w+):)?(-?(?:0x[0-9a-f]+|\d+))?\((%\w+)?(?:,(%\w+)(?:,(\d))?)?\)", text
        )
        if m:
            return (
                "mem",
                m.group(1),
                parse_int(m.group(2)) if m.group(2) else 0,
                m.group(3) and m.group(3)[1:],
                m.group(4) and m.group(4)[1:],
                int(m.group(5) or 1),
            )
        m = re.fullmatch(r"([0-9a-f]+) <(.*)>", text)
        if m:
            return ("target", int(m.group(1), 16), m.group(2))
        m = re.fullmatch(r"(?:%(\w+):)?(0x[0-9a-f]+|\d+)", text)
        if m:
            return ("mem", m.group(1), parse_int(m.group(2)), None, None, 1)
        raise NotUnderstood(f"{insn}: operand {text}")

    def mem_address(self, st, op, insn):
        _, segment, disp, base, index, scale = op
        if segment:
            return ("other",)
        if base == "rip":
            m = re.match(r"([0-9a-f]+)", insn.comment)
            if not m:
                raise NotUnderstood(f"{insn}: a rip-relative address without its target")
            return ("abs", int(m.group(1), 16))
        if index and index not in ("eiz", "riz"):
            registers = [index] + ([base] if base else [])
            return self.indexed_address(insn, *(st.get(self.registers[r][0]) for r in registers))
        if base is None:
            return ("abs", disp & MASK64)
        return self.address(st, self.registers[base][0], disp, insn)

    def read_int(self, st, op, size, insn):
        """The value of an integer operand, size bits, zero-extended."""
        if op[0] == "imm":
            return value(const(op[1] & ((1 << size) - 1)))
        if op[0] == "reg":
            _, reg, lo, width = op
            val = st.get(reg)
            if lo == 0 and width >= self.word:
                return val
            return lift(
                lambda a: UNKNOWN
                if a[0] in ("stack", "ret", "retto", "sym")
                else atom_of_vec(vec_zext(vec_of(a)[lo : lo + width], width)),
                val,
            )
        if op[0] == "mem":
            return self.load(st, self.mem_address(st, op, insn), size // 8, "int", insn)
        if op[0] == "xmm":
            return lift(to_integer, st.get(op[1]))
        raise NotUnderstood(f"{insn}: operand")

    def write_int(self, st, op, size, val, insn):
        if op[0] == "reg":
            _, reg, lo, width = op
            if lo == 0 and width >= self.word:
                st.set(reg, val)
            elif width == 32:
                # x86-64 zero-extends a 32-bit result
                st.set(
                    reg,
                    lift(
                        lambda a: UNKNOWN
                        if a[0] in ("stack", "ret", "retto", "sym")
                        else atom_of_vec(vec_zext(vec_of(a), 32)),
                        val,
                    ),
                )
            else:
                old = st.get(reg)
                st.set(
                    reg,
                    frozenset(
                        atom_of_vec(vec_insert(vec_of(o), vec_of(n), lo, width))
                        if o[0] not in ("stack", "ret", "retto", "sym")
                        else UNKNOWN
                        for o in old
                        for n in val
                    ),
                )
        elif op[0] == "mem":
            self.store(st, self.mem_address(st, op, insn), size // 8, "int", val, insn)
        else:
            raise NotUnderstood(f"{insn}: written operand")

    def fp_read(self, st, op, insn, size=4):
        if op[0] == "xmm":
            return st.get(op[1])
        if op[0] == "mem":
            return self.load(st, self.mem_address(st, op, insn), size, "fp", insn)
        raise NotUnderstood(f"{insn}: floating-point operand")

    def fp_write(self, st, op, val, insn, size=4):
        if op[0] == "xmm":
            st.set(op[1], val)
        elif op[0] == "mem":
            self.store(st, self.mem_address(st, op, insn), size, "fp", val, insn)
        else:
            raise NotUnderstood(f"{insn}: floating-point operand")

    # The table.

    INT_BINARY = {
        "and": "and",
        "or": "or",
        "xor": "xor",
        "add": "add",
        "sub": "sub",
        "shl": "shl",
        "sal": "shl",
        "shr": "shr",
        "sar": "sar",
    }
    SSE_ARITH = {
        "mulss": "mul",
        "divss": "div",
        "addss": "add",
        "subss": "sub",
        "minss": "min",
        "maxss": "max",
        "sqrtss": "sqrt",
    }
    SSE_MOVES = ("movss", "movaps", "movups", "movdqa", "movdqu", "movapd", "movupd")
    NOPS = ("nop", "nopw", "nopl", "endbr64", "endbr32", "fwait", "wait", "fnclex", "fldcw")

    def step(self, ctx, st, insn):
        m = insn.mnemonic
        ops = [self.operand(t, insn) for t in split_operands(insn.operands)]
        nxt = [(insn.next, st)]
        if m in self.NOPS or (m == "xchg" and insn.operands in ("%ax,%ax", "%eax,%eax")):
            return nxt
        if m == "lea" or m.startswith("lea") and m[3:] in ("l", "q"):
            if ops[0][0] != "mem" or ops[1][0] != "reg":
                raise NotUnderstood(f"{insn}: lea")
            addr = self.mem_address(st, ops[0], insn)
            self.write_int(st, ops[1], ops[1][3], address_value(addr), insn)
            return nxt
        # Control.
        if m == "ret":
            return self.do_return(ctx, st, insn)
        if m == "leave":
            st.set("rsp", st.get("rbp"))
            sp = self.stack_offset(st, "leave")
            st.set("rbp", self.load(st, ("stack", sp), self.word // 8, "int", insn))
            st.set("rsp", value(("stack", sp + self.word // 8)))
            return nxt
        if m in ("jmp", "call"):
            if ops[0][0] != "target":
                raise NotUnderstood(f"{insn}: an indirect {m}")
            return self.call(ctx, st, ops[0][1], ops[0][2], insn, tail=(m == "jmp"))
        if m.startswith("j") and m[1:] in X86_CONDITIONS:
            cond = X86_CONDITIONS[m[1:]]
            flags = st.get("flags")
            if cond is None:
                if is_x(flags):
                    raise Rejected(
                        f"{insn}: a branch on flags that x has set, other than the NaN test"
                    )
            else:
                ctx.nan_branch(flags, cond[0], cond[1], insn)
            return [(ops[0][1], st.copy()), (insn.next, st)]
        if (m.startswith("set") or m.startswith("cmov")) and is_x(st.get("flags")):
            raise Rejected(f"{insn}: a select on flags that x has set")
        if m.startswith("set"):
            self.write_int(st, ops[0], 8, V_UNKNOWN, insn)
            return nxt
        if m.startswith("cmov"):
            self.write_int(
                st,
                ops[1],
                ops[1][3],
                join_values(
                    self.read_int(st, ops[1], ops[1][3], insn),
                    self.read_int(st, ops[0], ops[1][3], insn),
                ),
                insn,
            )
            return nxt
        # Integer moves and arithmetic.
        if m in ("push", "pushl", "pushq"):
            size = self.word
            val = self.read_int(st, ops[0], size, insn)
            sp = self.stack_offset(st, "push") - size // 8
            st.set("rsp", value(("stack", sp)))
            self.store(st, ("stack", sp), size // 8, "int", val, insn)
            return nxt
        if m in ("pop", "popl", "popq"):
            sp = self.stack_offset(st, "pop")
            val = self.load(st, ("stack", sp), self.word // 8, "int", insn)
            st.set("rsp", value(("stack", sp + self.word // 8)))
            self.write_int(st, ops[0], self.word, val, insn)
            return nxt
        base, suffix = m, ""
        if (
            m not in self.INT_BINARY
            and m not in ("mov", "cmp", "test", "not", "neg", "inc", "dec")
            and m[-1] in "bwlq"
            and m[:-1]
            in tuple(self.INT_BINARY) + ("mov", "cmp", "test", "not", "neg", "inc", "dec")
        ):
            base, suffix = m[:-1], m[-1]
        if (
            base in ("mov", "cmp", "test")
            or base in self.INT_BINARY
            or base in ("not", "neg", "inc", "dec")
        ):
            dst = ops[-1]
            sizes = [o[3] for o in ops if o[0] == "reg"]
            size = (
                {"b": 8, "w": 16, "l": 32, "q": 64}[suffix]
                if suffix
                else sizes[0]
                if sizes
                else None
            )
            if size is None:
                raise NotUnderstood(f"{insn}: operand size")
            if base == "mov":
                self.write_int(st, dst, size, self.read_int(st, ops[0], size, insn), insn)
                return nxt
            if base == "cmp":
                a, b = self.read_int(st, ops[1], size, insn), self.read_int(st, ops[0], size, insn)
                st.set("flags", ctx.compare(a, b, size, None, insn))
                return nxt
            if base == "test":
                a, b = self.read_int(st, ops[1], size, insn), self.read_int(st, ops[0], size, insn)
                st.set("flags", flags_set_by(insn, a, b))
                return nxt
            if base in ("xor", "sub") and len(ops) == 2 and ops[0] == ops[1] and ops[0][0] == "reg":
                self.write_int(st, dst, size, value(const(0)), insn)
                st.set("flags", V_UNKNOWN)
                return nxt
            if base in ("not", "neg", "inc", "dec"):
                a = self.read_int(st, dst, size, insn)
                fn = {
                    "not": lambda v: tuple(bit_not(b) for b in v),
                    "neg": lambda v: vec_add((0,) * 64, v, size, subtract=True),
                    "inc": lambda v: vec_add(v, vec_of(const(1)), size),
                    "dec": lambda v: vec_add(v, vec_of(const(1)), size, subtract=True),
                }[base]
                self.write_int(st, dst, size, self.int_op([a], fn, size, insn, "flags", st), insn)
                return nxt
            a = self.read_int(st, dst, size, insn)
            if base in ("shl", "shr", "sar") and len(ops) == 1:
                b = value(const(1))
            else:
                b = self.read_int(
                    st, ops[0], size if base not in ("shl", "shr", "sar") else 8, insn
                )
            if base in ("add", "sub"):
                result = self.add(a, b, size, insn, subtract=(base == "sub"))
                st.set("flags", flags_set_by(insn, a, b))
            elif base in ("shl", "shr", "sar"):
                if len(b) != 1 or next(iter(b))[0] != "const":
                    result = self.int_op([a, b], shift_by_unknown, size, insn)
                else:
                    n = next(iter(b))[1] & (size - 1)
                    fn = shift_function(base, n, size)
                    result = self.int_op([a], fn, size, insn, "flags", st)
            else:
                op = BITWISE[base]
                result = self.int_op(
                    [a, b], lambda p, q: vec_map2(op, p, q), size, insn, "flags", st
                )
            self.write_int(st, dst, size, result, insn)
            return nxt
        m2 = re.fullmatch(r"mov([sz])([bwl])([wlq])", m)
        if m2:
            src_size = {"b": 8, "w": 16, "l": 32}[m2.group(2)]
            dst_size = {"w": 16, "l": 32, "q": 64}[m2.group(3)]
            a = self.read_int(st, ops[0], src_size, insn)
            fn = (
                (lambda v: vec_sext(v, src_size))
                if m2.group(1) == "s"
                else (lambda v: vec_zext(v, src_size))
            )
            self.write_int(st, ops[1], dst_size, self.int_op([a], fn, dst_size, insn), insn)
            return nxt
        # SSE.
        if m in ("movd", "movq") and (ops[0][0] == "xmm") != (ops[1][0] == "xmm"):
            size = 32 if m == "movd" else 64
            if ops[0][0] == "xmm":
                if ops[1][0] == "mem":
                    self.fp_write(st, ops[1], st.get(ops[0][1]), insn, size // 8)
                else:
                    if size == 64 and is_x(st.get(ops[0][1])):
                        raise NotUnderstood(f"{insn}: 64 bits of a register holding x")
                    self.write_int(st, ops[1], size, self.read_int(st, ops[0], 32, insn), insn)
            else:
                if ops[0][0] == "mem":
                    st.set(ops[1][1], self.fp_read(st, ops[0], insn, size // 8))
                else:
                    val = self.read_int(st, ops[0], size, insn)
                    st.set(ops[1][1], lift(lambda a: to_float(a, insn), val))
            return nxt
        if m in self.SSE_MOVES:
            size = 4 if m == "movss" else 16
            self.fp_write(st, ops[1], self.fp_read(st, ops[0], insn, size), insn, size)
            return nxt
        if m in self.SSE_ARITH:
            src = self.fp_read(st, ops[0], insn)
            if m == "sqrtss":
                st.set(ops[1][1], ctx.arithmetic("sqrt", [src], insn))
            else:
                st.set(ops[1][1], ctx.arithmetic(self.SSE_ARITH[m], [st.get(ops[1][1]), src], insn))
            return nxt
        if m in ("movmskps", "movmskpd", "pmovmskb"):
            ctx.reject_x(st.get(ops[0][1]), "an extraction of sign bits", insn)
            self.write_int(st, ops[1], ops[1][3], V_UNKNOWN, insn)
            return nxt
        if m in ("ucomiss", "comiss"):
            for val in (self.fp_read(st, ops[0], insn), st.get(ops[1][1])):
                ctx.reject_x(val, "a floating-point compare", insn)
            st.set("flags", V_UNKNOWN)
            return nxt
        if m in ("cvttss2si", "cvtss2si", "cvtss2sd"):
            ctx.reject_x(self.fp_read(st, ops[0], insn), "a conversion", insn)
            if ops[1][0] == "reg":
                self.write_int(st, ops[1], ops[1][3], V_UNKNOWN, insn)
            else:
                st.set(ops[1][1], V_UNKNOWN)
            return nxt
        if m in ("xorps", "pxor", "xorpd", "andps", "andnps", "orps", "andpd"):
            if ops[0] == ops[1]:
                st.set(
                    ops[1][1],
                    value(const(0)) if m in ("xorps", "pxor", "xorpd") else st.get(ops[1][1]),
                )
                return nxt
            dst = st.get(ops[1][1])
            mask = None
            if ops[0][0] == "mem":
                addr = self.mem_address(st, ops[0], insn)
                if addr[0] == "abs":
                    mask = self.program.elf.read_int(addr[1], 4)
            if m in ("xorps", "xorpd") and mask == 0x80000000:
                st.set(ops[1][1], lift(lambda a: negated(a, insn), dst))
                return nxt
            ctx.reject_x(dst, f"{m} with anything but a sign flip", insn)
            ctx.reject_x(self.fp_read(st, ops[0], insn, 16), m, insn)
            st.set(ops[1][1], V_UNKNOWN)
            return nxt
        # x87.
        return self.x87_step(ctx, st, insn, m, ops)

    X87_ARITH = {
        "fmul": "mul",
        "fdiv": "div",
        "fdivr": "divr",
        "fadd": "add",
        "fsub": "sub",
        "fsubr": "subr",
    }

    def x87_step(self, ctx, st, insn, m, ops):
        nxt = [(insn.next, st)]
        stack = list(st.x87)

        def push(val):
            stack.insert(0, val)

        def pop():
            if not stack:
                raise NotUnderstood(f"{insn}: pops an empty x87 stack")
            return stack.pop(0)

        def reg(i):
            if i >= len(stack):
                raise NotUnderstood(f"{insn}: reads st({i}) of a stack {len(stack)} deep")
            return stack[i]

        size_of = {"s": 4, "l": 8, "t": 10}
        if m in ("fld", "flds", "fldl") or m in ("fldz", "fld1"):
            if m in ("fldz", "fld1"):
                push(V_UNKNOWN)
            elif ops[0][0] == "st":
                push(reg(ops[0][1]))
            else:
                push(self.fp_read(st, ops[0], insn, size_of[m[-1]] if m != "fld" else 4))
        elif m in ("fst", "fsts", "fstl", "fstp", "fstps", "fstpl"):
            top = reg(0)
            if ops[0][0] == "st":
                stack[ops[0][1]] = top
            else:
                self.fp_write(st, ops[0], top, insn, size_of[m[-1]])
            if "p" in m[3:]:
                pop()
        elif m == "fxch":
            i = ops[0][1] if ops else 1
            top, other = reg(0), reg(i)
            stack[0], stack[i] = other, top
        elif m == "fchs":
            stack[0] = lift(lambda a: negated(a, insn), reg(0))
        elif m in ("fabs", "fsqrt", "frndint"):
            stack[0] = ctx.arithmetic(m, [reg(0)], insn)
        elif m in ("fistp", "fistpl", "fistpll", "fist", "fistl", "fisttpl"):
            ctx.reject_x(reg(0), "a conversion", insn)
            self.store(
                st,
                self.mem_address(st, ops[0], insn),
                8 if m.endswith("ll") else 4,
                "int",
                V_UNKNOWN,
                insn,
            )
            if "p" in m[3:]:
                pop()
        elif m in ("fucomi", "fucomip", "fcomi", "fcomip", "fucom", "fucomp", "fcom", "fcomp"):
            i = ops[0][1] if ops and ops[0][0] == "st" else 1
            for val in (reg(0), reg(i)):
                ctx.reject_x(val, "a floating-point compare", insn)
            st.set("flags", V_UNKNOWN)
            if m.endswith("p"):
                pop()
        elif m == "fnstcw":
            self.store(st, self.mem_address(st, ops[0], insn), 2, "int", V_UNKNOWN, insn)
        else:
            mm = re.fullmatch(r"(fmul|fdivr|fdiv|fadd|fsubr|fsub)(p?)([sl]?)", m)
            if not mm:
                raise NotUnderstood(f"{insn}: an instruction the check does not know")
            kind = self.X87_ARITH[mm.group(1)]
            # Every form computes st(0) op other, or other op st(0) for the
            # reversed (r) ones: with a memory operand and with st(0) as the
            # destination as Intel's manual has it, with st(i) as the
            # destination by AT&T's own reading, which GNU as and objdump
            # keep.
            if mm.group(3):
                other, dst = self.fp_read(st, ops[0], insn, size_of[mm.group(3)]), 0
            else:
                if not ops:
                    ops = [("st", 0), ("st", 1)]
                src_i, dst = ops[0][1], ops[1][1]
                other = reg(dst if dst != 0 else src_i)
            left, right = reg(0), other
            if kind in ("divr", "subr"):
                left, right, kind = right, left, kind[:-1]
            stack[dst] = ctx.arithmetic(kind, [left, right], insn)
            if mm.group(2):
                pop()
        st.x87 = tuple(stack)
        return nxt


class PowerPC(Machine):
    """32-bit PowerPC (System V), 64-bit PowerPC ELFv1 and ELFv2."""

    sp, link = "r1", "lr"
    fp_args, fp_return = ("f1", "f2"), "f1"
    callee_saved = (
        {f"r{i}" for i in range(13, 32)}
        | {"r1", "r2"}
        | {f"f{i}" for i in range(14, 32)}
        | {"cr2", "cr3", "cr4"}
    )

    def __init__(self, is64):
        self.word = 64 if is64 else 32
        # A float argument takes a general register's place on 64-bit
        # PowerPC: scalbnf's exponent is in r4 there, in r3 on 32-bit.
        self.int_args = ("r4",) if is64 else ("r3",)

    def reg(self, text, insn):
        text = text.strip()
        m = re.fullmatch(r"(r|f|vs|cr)(\d+)", text)
        if not m:
            raise NotUnderstood(f"{insn}: register {text}")
        kind, n = m.group(1), int(m.group(2))
        if kind == "vs":
            return f"f{n}" if n < 32 else f"v{n - 32}"
        return f"{kind}{n}"

    def mem(self, text, insn):
        m = re.fullmatch(r"(-?\d+)\((r\d+)\)", text.strip())
        if not m:
            raise NotUnderstood(f"{insn}: memory operand {text}")
        return int(m.group(1)), m.group(2)

    def ea(self, st, text, insn):
        disp, base = self.mem(text, insn)
        if base == "r0":
            return ("abs", disp & MASK64)
        return self.address(st, base, disp, insn)

    def ea_indexed(self, st, ra, rb, insn):
        a = value(const(0)) if ra == "r0" else st.get(ra)
        b = st.get(rb)
        total = self.add(a, b, self.word, insn)
        if len(total) == 1 and next(iter(total))[0] == "stack":
            return ("stack", next(iter(total))[1])
        return self.indexed_address(insn, a, b)

    def set_gpr(self, st, r, val):
        st.set(r, self.to_word(val))

    def record(self, st, result, insn):
        """A record form ('.') sets cr0 from its result."""
        st.set("cr0", flags_set_by(insn, result))

    @staticmethod
    def rotate_mask(mb, me, width=32):
        """PowerPC's MASK(mb, me) as a tuple of bits, bit 0 the least."""
        bits = [0] * width
        i = mb
        while True:
            bits[width - 1 - i] = 1
            if i == me:
                break
            i = (i + 1) % width
        return tuple(bits)

    def rlwinm(self, st, src, sh, mb, me, insn):
        mask = self.rotate_mask(mb, me)

        def fn(v):
            rot = vec_rotl(v, sh, 32)[:32]
            low = tuple(bit_and(b, k) for b, k in zip(rot, mask))
            if self.word == 64 and mb > me:
                return low + tuple(rot)  # a wrapping mask keeps the high copy
            return low + (0,) * 32

        return self.int_op([st.get(src)], fn, 64, insn)

    CONDITIONS = {
        "lt": ("lt", False),
        "gt": ("gt", False),
        "eq": ("eq", False),
        "ne": ("eq", True),
        "ge": ("lt", True),
        "nl": ("lt", True),
        "le": ("gt", True),
        "ng": ("gt", True),
        "so": ("so", False),
        "ns": ("so", True),
        "un": ("so", False),
        "nu": ("so", True),
    }
    FP_ARITH = {
        "fmuls": "mul",
        "fmul": "mul",
        "fdivs": "div",
        "fdiv": "div",
        "fadds": "add",
        "fadd": "add",
        "fsubs": "sub",
        "fsub": "sub",
        "xsmulsp": "mul",
        "xsdivsp": "div",
        "xsaddsp": "add",
        "xssubsp": "sub",
        "xsmuldp": "mul",
        "xsdivdp": "div",
        "xsadddp": "add",
        "xssubdp": "sub",
    }
    FP_UNARY = {"fabs": "abs", "fnabs": "abs", "frsp": "round", "fsqrts": "sqrt", "xsabsdp": "abs"}
    FP_CONVERT = (
        "fctiwz",
        "fctiw",
        "fctidz",
        "fctid",
        "fcfid",
        "fcfids",
        "xscvdpsxws",
        "xscvdpuxws",
        "xscvdpsxds",
        "frin",
        "friz",
    )
    LOADS = {
        "lwz": (4, "int", False),
        "lwa": (4, "int", True),
        "ld": (8, "int", False),
        "lhz": (2, "int", False),
        "lha": (2, "int", True),
        "lbz": (1, "int", False),
        "lfs": (4, "fp", False),
        "lfd": (8, "fp", False),
    }
    STORES = {
        "stw": (4, "int"),
        "std": (8, "int"),
        "sth": (2, "int"),
        "stb": (1, "int"),
        "stfs": (4, "fp"),
        "stfd": (8, "fp"),
    }

    def step(self, ctx, st, insn):
        m = insn.mnemonic.rstrip("+-")
        ops = [o.strip() for o in insn.operands.split(",")] if insn.operands else []
        nxt = [(insn.next, st)]
        record = m.endswith(".") and m not in ("andi.", "andis.")
        base = m if m in ("andi.", "andis.") else m.rstrip(".")
        if base in ("nop", "isync", "sync", "lwsync"):
            return nxt
        # Branches.
        if base in ("b", "bl"):
            target, annotation = self.target(ops[-1], insn)
            return self.call(ctx, st, target, annotation, insn, tail=(base == "b"))
        if base == "blr":
            return self.do_return(ctx, st, insn)
        if base == "bcl" and ops[0] == "20":
            # branch always and link: position-independent code's way to
            # read its own address
            target, annotation = self.target(ops[-1], insn)
            return self.call(ctx, st, target, annotation, insn, tail=False)
        mm = re.fullmatch(r"b(lt|gt|eq|ne|ge|nl|le|ng|so|ns|un|nu)(lr)?", base)
        if mm:
            field = "cr0"
            if ops and re.fullmatch(r"(4\*)?cr\d", ops[0]):
                field = ops[0].replace("4*", "")
            bit, inverted = self.CONDITIONS[mm.group(1)]
            flags = st.get(field)
            if bit == "so":
                if is_x(flags):
                    raise Rejected(f"{insn}: a branch on the summary bit of a compare of x")
            else:
                rel = NEGATED[bit] if inverted else bit
                ctx.nan_branch(flags, rel, None, insn)
            if mm.group(2):
                taken = self.do_return(ctx, st.copy(), insn)
            else:
                taken = [(self.target(ops[-1], insn)[0], st.copy())]
            return taken + nxt
        if base in ("mflr", "mfctr"):
            self.set_gpr(st, self.reg(ops[0], insn), st.get(base[2:]))
            return nxt
        if base in ("mtlr", "mtctr"):
            st.set(base[2:], st.get(self.reg(ops[0], insn)))
            return nxt
        # Condition register.
        if base in ("cmpw", "cmplw", "cmpd", "cmpld", "cmpwi", "cmplwi", "cmpdi", "cmpldi"):
            field = "cr0"
            if re.fullmatch(r"cr\d", ops[0]):
                field, ops = ops[0], ops[1:]
            a = st.get(self.reg(ops[0], insn))
            if base.endswith("i"):
                imm = parse_int(ops[1])
                b = value(const(imm if "l" not in base[3:] else imm & 0xFFFF))
            else:
                b = st.get(self.reg(ops[1], insn))
            width = 32 if "w" in base else 64
            st.set(field, ctx.compare(a, b, width, "l" not in base[3:], insn))
            return nxt
        if base in ("fcmpu", "fcmpo"):
            for r in ops[1:]:
                ctx.reject_x(st.get(self.reg(r, insn)), "a floating-point compare", insn)
            st.set(ops[0], V_UNKNOWN)
            return nxt
        if base in (
            "cror",
            "crnor",
            "crand",
            "crandc",
            "creqv",
            "crxor",
            "crorc",
            "crnand",
            "crnot",
            "crmove",
            "crset",
            "crclr",
        ):
            fields = [self.cr_field(o) for o in ops]
            for f in fields[1:]:
                if is_x(st.get(f)):
                    raise Rejected(f"{insn}: a condition-register operation reads a compare of x")
            dst = fields[0]
            st.set(dst, flags_set_by(insn, st.get(dst)))
            return nxt
        if base in ("mfcr", "mfocrf"):
            bits = []
            for n in range(7, -1, -1):
                b = POISON if is_x(st.get(f"cr{n}")) else None
                bits.extend([b] * 4)
            st.set(self.reg(ops[0], insn), value(atom_of_vec(tuple(bits) + (0,) * 32)))
            return nxt
        # Integer.
        if base == "li":
            self.set_gpr(st, self.reg(ops[0], insn), value(const(parse_int(ops[1]))))
            return nxt
        if base == "lis":
            self.set_gpr(st, self.reg(ops[0], insn), value(const(parse_int(ops[1]) << 16)))
            return nxt
        if base in ("addi", "addis", "subi"):
            imm = parse_int(ops[2]) << (16 if base == "addis" else 0)
            if base == "subi":
                imm = -imm
            src = value(const(0)) if ops[1] == "r0" else st.get(self.reg(ops[1], insn))
            self.set_gpr(
                st, self.reg(ops[0], insn), self.add(src, value(const(imm)), self.word, insn)
            )
            return nxt
        if base in ("add", "subf"):
            a, b = st.get(self.reg(ops[1], insn)), st.get(self.reg(ops[2], insn))
            result = (
                self.add(b, a, self.word, insn, subtract=True)
                if base == "subf"
                else self.add(a, b, self.word, insn)
            )
            self.set_gpr(st, self.reg(ops[0], insn), result)
            if record:
                self.record(st, result, insn)
            return nxt
        if base == "mr":
            self.set_gpr(st, self.reg(ops[0], insn), st.get(self.reg(ops[1], insn)))
            if record:
                self.record(st, st.get(self.reg(ops[0], insn)), insn)
            return nxt
        if base in ("ori", "oris", "xori", "xoris", "andi.", "andis."):
            imm = (parse_int(ops[2]) & 0xFFFF) << (
                16 if base.endswith("s") or base == "andis." else 0
            )
            op = {"o": bit_or, "x": bit_xor, "a": bit_and}[base[0]]
            k = vec_of(const(imm))
            result = self.int_op(
                [st.get(self.reg(ops[1], insn))], lambda v: vec_map2(op, v, k), 64, insn
            )
            self.set_gpr(st, self.reg(ops[0], insn), result)
            if base.startswith("and"):
                self.record(st, result, insn)
            return nxt
        if base == "not":
            ops = [ops[0], ops[1], ops[1]]
            base = "nor"
        if base in ("or", "and", "xor", "andc", "orc", "nor", "nand"):
            a, b = st.get(self.reg(ops[1], insn)), st.get(self.reg(ops[2], insn))
            if base == "or" and ops[1] == ops[2]:
                result = a
            elif base in ("xor", "andc") and ops[1] == ops[2]:
                result = value(const(0))
            else:
                op = BITWISE[base]
                result = self.int_op([a, b], lambda p, q: vec_map2(op, p, q), 64, insn)
            self.set_gpr(st, self.reg(ops[0], insn), result)
            if record:
                self.record(st, result, insn)
            return nxt
        if base in ("rlwinm", "clrlwi", "rotlwi", "slwi", "srwi", "clrrwi", "extlwi"):
            d, s = self.reg(ops[0], insn), self.reg(ops[1], insn)
            n = [parse_int(o) for o in ops[2:]]
            sh, mb, me = {
                "rlwinm": lambda: n,
                "clrlwi": lambda: (0, n[0], 31),
                "rotlwi": lambda: (n[0], 0, 31),
                "slwi": lambda: (n[0], 0, 31 - n[0]),
                "srwi": lambda: ((32 - n[0]) % 32, n[0], 31),
                "clrrwi": lambda: (0, 0, 31 - n[0]),
                "extlwi": lambda: (n[1], 0, n[0] - 1),
            }[base]()
            result = self.rlwinm(st, s, sh, mb, me, insn)
            self.set_gpr(st, d, result)
            if record:
                self.record(st, result, insn)
            return nxt
        if base in ("rldicl", "clrldi", "srdi", "sldi", "rldicr"):
            d, s = self.reg(ops[0], insn), self.reg(ops[1], insn)
            n = [parse_int(o) for o in ops[2:]]
            if base == "clrldi":
                fn = lambda v: vec_zext(v, 64 - n[0])
            elif base == "srdi":
                fn = lambda v: vec_shr(v, n[0], 64)
            elif base == "sldi":
                fn = lambda v: vec_shl(v, n[0], 64)
            elif base == "rldicl":
                fn = lambda v: vec_zext(vec_rotl(v, n[0], 64), 64 - n[1])
            else:
                fn = lambda v: tuple((0,) * (63 - n[1])) + tuple(vec_rotl(v, n[0], 64)[63 - n[1] :])
            self.set_gpr(st, d, self.int_op([st.get(s)], fn, 64, insn))
            return nxt
        if base in ("extsw", "extsh", "extsb"):
            width = {"w": 32, "h": 16, "b": 8}[base[-1]]
            result = self.int_op(
                [st.get(self.reg(ops[1], insn))], lambda v: vec_sext(v, width), 64, insn
            )
            self.set_gpr(st, self.reg(ops[0], insn), result)
            if record:
                self.record(st, result, insn)
            return nxt
        # Memory.
        mm = re.fullmatch(r"(lwz|lwa|ld|lhz|lha|lbz|lfs|lfd)(u?)(x?)", base)
        if mm:
            size, view, signed = self.LOADS[mm.group(1)]
            d = self.reg(ops[0], insn)
            if mm.group(3):
                addr = self.ea_indexed(st, self.reg(ops[1], insn), self.reg(ops[2], insn), insn)
            else:
                addr = self.ea(st, ops[1], insn)
            val = self.load(st, addr, size, view, insn, signed)
            if mm.group(2):
                raise NotUnderstood(f"{insn}: a load with update")
            if view == "int":
                self.set_gpr(st, d, val)
            else:
                st.set(d, val)
            return nxt
        mm = re.fullmatch(r"(stw|std|sth|stb|stfs|stfd)(u?)(x?)", base)
        if mm or base == "stfiwx":
            if base == "stfiwx":
                size, view = 4, "int"
                src = st.get(self.reg(ops[0], insn))
                ctx.reject_x(src, "a store of a floating-point register's low word", insn)
                addr = self.ea_indexed(
                    st,
                    self.reg(ops[1], insn) if ops[1] != "0" else "r0",
                    self.reg(ops[2], insn),
                    insn,
                )
                self.store(st, addr, 4, "int", V_UNKNOWN, insn)
                return nxt
            size, view = self.STORES[mm.group(1)]
            src = st.get(self.reg(ops[0], insn))
            if mm.group(3):
                addr = self.ea_indexed(st, self.reg(ops[1], insn), self.reg(ops[2], insn), insn)
            else:
                addr = self.ea(st, ops[1], insn)
            self.store(st, addr, size, view, src, insn)
            if mm.group(2):
                disp, base_reg = self.mem(ops[1], insn)
                st.set(base_reg, self.add(st.get(base_reg), value(const(disp)), self.word, insn))
            return nxt
        # Floating point.
        if base in ("fmr", "xxlor", "xxmr") or base == "xsnegdp" or base in ("fneg",):
            src = st.get(self.reg(ops[1], insn))
            if base in ("fneg", "xsnegdp"):
                src = lift(lambda a: negated(a, insn), src)
            elif base == "xxlor" and ops[1] != ops[2]:
                raise NotUnderstood(f"{insn}: xxlor of two registers")
            st.set(self.reg(ops[0], insn), src)
            return nxt
        if base in ("vspltisw", "vspltish", "vspltisb", "xxspltib"):
            st.set(self.reg(ops[0], insn) if not ops[0].startswith("v") else ops[0], V_UNKNOWN)
            return nxt
        if base == "isel":
            field = f"cr{parse_int(ops[3]) // 4}"
            if is_x(st.get(field)):
                raise Rejected(f"{insn}: a select on a compare of x")
            a = value(const(0)) if ops[1] == "r0" else st.get(self.reg(ops[1], insn))
            self.set_gpr(st, self.reg(ops[0], insn), join_values(a, st.get(self.reg(ops[2], insn))))
            return nxt
        if base == "xxlxor":
            if ops[1] != ops[2]:
                raise NotUnderstood(f"{insn}: xxlxor of two registers")
            st.set(self.reg(ops[0], insn), value(const(0)))
            return nxt
        if base in self.FP_ARITH:
            a, b = st.get(self.reg(ops[1], insn)), st.get(self.reg(ops[2], insn))
            st.set(self.reg(ops[0], insn), ctx.arithmetic(self.FP_ARITH[base], [a, b], insn))
            return nxt
        if base in self.FP_UNARY:
            st.set(
                self.reg(ops[0], insn),
                ctx.arithmetic(self.FP_UNARY[base], [st.get(self.reg(ops[1], insn))], insn),
            )
            return nxt
        if base in self.FP_CONVERT:
            ctx.reject_x(st.get(self.reg(ops[1], insn)), "a conversion", insn)
            st.set(self.reg(ops[0], insn), V_UNKNOWN)
            return nxt
        if base == "xscvdpspn":
            # binary32 bits of a floating-point register, into the word that
            # mfvsrwz reads
            src = st.get(self.reg(ops[1], insn))
            ctx.reject_x(
                lift(lambda a: UNKNOWN if a[0] == "fp" else a, src),
                "a conversion of a raw word as if it were a value",
                insn,
            )
            st.set(self.reg(ops[0], insn), lift(to_integer, src))
            return nxt
        if base == "xscvspdpn":
            src = st.get(self.reg(ops[1], insn))
            st.set(self.reg(ops[0], insn), lift(lambda a: to_float(a, insn), src))
            return nxt
        if base in ("mfvsrwz", "mffprwz"):
            src = st.get(self.reg(ops[1], insn))
            if any(a[0] == "fp" and a[1] == "x" for a in src):
                raise NotUnderstood(f"{insn}: the low word of x in double format")
            self.set_gpr(
                st,
                self.reg(ops[0], insn),
                lift(
                    lambda a: atom_of_vec(vec_zext(vec_of(a), 32))
                    if a[0] in ("bits", "const")
                    else UNKNOWN,
                    src,
                ),
            )
            return nxt
        if base in ("mtvsrwz", "mtfprwz"):
            src = st.get(self.reg(ops[1], insn))
            st.set(
                self.reg(ops[0], insn), lift(lambda a: atom_of_vec(vec_zext(vec_of(a), 32)), src)
            )
            return nxt
        if base in ("mffs", "mtfsf", "mtfsfi", "mtfsb0", "mtfsb1"):
            if base == "mffs":
                st.set(self.reg(ops[0], insn), V_UNKNOWN)
            return nxt
        raise NotUnderstood(f"{insn}: an instruction the check does not know")

    def cr_field(self, text):
        m = re.fullmatch(r"(?:4\*(cr\d)\+)?(lt|gt|eq|so|un)", text)
        if not m:
            raise NotUnderstood(f"condition-register bit {text}")
        return m.group(1) or "cr0"

    def target(self, text, insn):
        m = re.fullmatch(r"([0-9a-f]+)(?: <(.*)>)?", text.strip())
        if not m:
            raise NotUnderstood(f"{insn}: branch target {text}")
        return int(m.group(1), 16), m.group(2)


# Condition codes of the Arm architectures after 'cmp a, b' (flags of a - b).
ARM_CONDITIONS = {
    "eq": ("eq", None),
    "ne": ("ne", None),
    "hi": ("gt", False),
    "hs": ("ge", False),
    "cs": ("ge", False),
    "lo": ("lt", False),
    "cc": ("lt", False),
    "ls": ("le", False),
    "gt": ("gt", True),
    "ge": ("ge", True),
    "lt": ("lt", True),
    "le": ("le", True),
    "mi": None,
    "pl": None,
    "vs": None,
    "vc": None,
}
ARM_INVERSE = {
    "eq": "ne",
    "ne": "eq",
    "hi": "ls",
    "ls": "hi",
    "hs": "lo",
    "cs": "lo",
    "lo": "hs",
    "cc": "hs",
    "gt": "le",
    "le": "gt",
    "ge": "lt",
    "lt": "ge",
    "mi": "pl",
    "pl": "mi",
    "vs": "vc",
    "vc": "vs",
}


class ArmCommon(Machine):
    """What AArch64 and 32-bit Arm share: flags, their branches and the
    floating-point compare and arithmetic instructions."""

    comment = None

    def parse_line(self, addr, text):
        text = re.sub(r"\s+(//|@|;) .*$", "", text)
        return super().parse_line(addr, text)

    def imm(self, text):
        text = text.strip()
        if not text.startswith("#"):
            return None
        text = text[1:]
        if re.fullmatch(r"-?(0x[0-9a-f]+|\d+)", text):
            return parse_int(text)
        return "float"

    def condition(self, ctx, st, cond, insn):
        """Checks an instruction that the flags make conditional."""
        if cond not in ARM_CONDITIONS:
            raise NotUnderstood(f"{insn}: condition {cond}")
        mapping = ARM_CONDITIONS[cond]
        flags = st.get("flags")
        if mapping is None:
            if is_x(flags):
                raise Rejected(f"{insn}: a branch on flags that x has set, other than the NaN test")
        else:
            ctx.nan_branch(flags, mapping[0], mapping[1], insn)

    def outcomes(self, ctx, st, cond, insn):
        """The states in which a conditional instruction runs (True) or is
        skipped (False).  Instructions under the same flags decide together:
        the same condition alike, the opposite one the other way, as a
        compiler's predicated (if-converted) code relies on."""
        self.condition(ctx, st, cond, insn)
        known = None
        for atom in st.get("decided"):
            if atom[0] == "decided":
                if atom[1] == cond:
                    known = atom[2]
                elif ARM_INVERSE[atom[1]] == cond:
                    known = not atom[2]
        out = []
        for taken in [True, False] if known is None else [known]:
            branch = st.copy()
            branch.set("decided", (st.get("decided") - {UNKNOWN}) | {("decided", cond, taken)})
            out.append((taken, branch))
        return out

    def conditional_branch(self, ctx, st, cond, insn, target):
        return [
            (target if taken else insn.next, branch)
            for taken, branch in self.outcomes(ctx, st, cond, insn)
        ]

    def shifted(self, val, shift, insn, width):
        """A register operand's value val, shifted as the operand that may
        follow it says ("lsl #n" and the like)."""
        if not shift:
            return val
        m = re.fullmatch(r"(lsl|lsr|asr) #(\d+)", shift[0])
        if not m:
            raise NotUnderstood(f"{insn}: operand {shift[0]}")
        return self.int_op([val], shift_function(m.group(1), int(m.group(2)), width), width, insn)

    def write_back(self, st, base, update, insn):
        """A pre- or post-indexed access moves its base register by update
        (None where the access does not)."""
        if update is not None:
            st.set(base, self.add(st.get(base), value(const(update)), self.word, insn))

    def reads_flags(self, st, insn, what="a select"):
        if is_x(st.get("flags")):
            raise Rejected(f"{insn}: {what} on flags that x has set")


class AArch64(ArmCommon):
    """AArch64 (AAPCS64)."""

    sp, link = "sp", "x30"
    fp_args, int_args, fp_return = ("v0", "v1"), ("x0",), "v0"
    callee_saved = {f"x{i}" for i in range(19, 30)} | {"sp"} | {f"v{i}" for i in range(8, 16)}

    def reg(self, text, insn):
        """(canonical name, width, kind) of a register operand."""
        text = text.strip()
        if text in ("sp", "wsp"):
            return ("sp", 64 if text == "sp" else 32, "int")
        if text in ("xzr", "wzr"):
            return ("zero", 64 if text == "xzr" else 32, "int")
        m = re.fullmatch(r"([xw])(\d+)", text)
        if m:
            return (f"x{m.group(2)}", 64 if m.group(1) == "x" else 32, "int")
        m = re.fullmatch(r"([bhsdqv])(\d+)", text)
        if m:
            return (
                f"v{m.group(2)}",
                {"b": 8, "h": 16, "s": 32, "d": 64, "q": 128, "v": 128}[m.group(1)],
                "fp",
            )
        raise NotUnderstood(f"{insn}: register {text}")

    def get(self, st, r):
        return value(const(0)) if r[0] == "zero" else st.get(r[0])

    def put(self, st, r, val):
        if r[0] == "zero":
            return
        if r[2] == "int" and r[1] == 32:
            val = lift(
                lambda a: atom_of_vec(vec_zext(vec_of(a), 32))
                if a[0] in ("bits", "const")
                else a
                if atom_is_x(a)
                else UNKNOWN,
                val,
            )
        st.set(r[0], val)

    def source(self, st, ops, insn, width):
        """The value of a second source: register (maybe shifted) or immediate."""
        imm = self.imm(ops[0])
        if imm is not None:
            if len(ops) > 1 and re.fullmatch(r"lsl #(\d+)", ops[1]):
                imm <<= int(ops[1][5:])
            return value(const(imm))
        return self.shifted(self.get(st, self.reg(ops[0], insn)), ops[1:], insn, width)

    def mem(self, st, ops, insn):
        """Address of a memory operand, and the base register's update."""
        text = ops[0]
        m = re.fullmatch(r"\[(\w+)(?:, #(-?(?:0x[0-9a-f]+|\d+)))?\](!?)", text)
        if m:
            base = self.reg(m.group(1), insn)[0]
            disp = parse_int(m.group(2)) if m.group(2) else 0
            update = disp if m.group(3) else None
            if len(ops) > 1:
                update = parse_int(ops[1].lstrip("#"))
                disp = 0
            return self.address(st, base, disp, insn), base, update
        m = re.fullmatch(r"\[(\w+), (\w+)(?:, .*)?\]", text)
        if m:
            base, index = (st.get(self.reg(m.group(i), insn)[0]) for i in (1, 2))
            return self.indexed_address(insn, base, index), None, None
        m = re.fullmatch(r"([0-9a-f]+)(?: <.*>)?", text)
        if m:
            return ("abs", int(m.group(1), 16)), None, None
        raise NotUnderstood(f"{insn}: memory operand {text}")

    def step(self, ctx, st, insn):
        m = insn.mnemonic
        ops = split_operands(insn.operands)
        nxt = [(insn.next, st)]
        if m in ("nop", "paciasp", "autiasp", "pacibsp", "autibsp", "bti", "hint"):
            return nxt
        # Control.
        if m in ("b", "bl"):
            target, annotation = branch_target(ops[0], insn)
            return self.call(ctx, st, target, annotation, insn, tail=(m == "b"))
        if m == "ret":
            if ops and ops[0] != "x30":
                raise NotUnderstood(f"{insn}: a return through another register")
            return self.do_return(ctx, st, insn)
        if m.startswith("b."):
            return self.conditional_branch(ctx, st, m[2:], insn, branch_target(ops[0], insn)[0])
        if m in ("cbz", "cbnz"):
            r = self.reg(ops[0], insn)
            ctx.branch_on_registers(self.get(st, r), value(const(0)), r[1], "eq", insn)
            return [(branch_target(ops[1], insn)[0], st.copy()), (insn.next, st)]
        if m in ("tbz", "tbnz"):
            r = self.reg(ops[0], insn)
            bit = self.imm(ops[1])
            if bit_is_x(vec_of_value_bit(self.get(st, r), bit)):
                raise Rejected(f"{insn}: a branch on one bit of x")
            return [(branch_target(ops[2], insn)[0], st.copy()), (insn.next, st)]
        if m in ("br", "blr"):
            raise NotUnderstood(f"{insn}: an indirect branch")
        # Integer.
        if m in ("mov", "movz", "movn"):
            d = self.reg(ops[0], insn)
            imm = self.imm(ops[1])
            if imm is not None:
                if len(ops) > 2:
                    imm <<= int(re.fullmatch(r"lsl #(\d+)", ops[2]).group(1))
                if m == "movn":
                    imm = ~imm
                self.put(st, d, value(const(imm)))
            else:
                self.put(st, d, self.get(st, self.reg(ops[1], insn)))
            return nxt
        if m == "movk":
            d = self.reg(ops[0], insn)
            shift = int(re.fullmatch(r"lsl #(\d+)", ops[2]).group(1)) if len(ops) > 2 else 0
            k = vec_of(const(self.imm(ops[1])))
            self.put(
                st,
                d,
                self.int_op([self.get(st, d)], lambda v: vec_insert(v, k, shift, 16), d[1], insn),
            )
            return nxt
        if m == "mvn":
            m, ops = "orn", [ops[0], "wzr" if ops[0].startswith("w") else "xzr"] + ops[1:]
        if m in ("and", "orr", "eor", "bic", "ands", "bics", "orn", "eon"):
            d, a = self.reg(ops[0], insn), self.reg(ops[1], insn)
            b = self.source(st, ops[2:], insn, d[1])
            op = BITWISE[m.removesuffix("s")]
            flags = "flags" if m.endswith("s") else None
            self.put(
                st,
                d,
                self.int_op(
                    [self.get(st, a), b], lambda p, q: vec_map2(op, p, q), d[1], insn, flags, st
                ),
            )
            return nxt
        if m == "tst":
            a = self.reg(ops[0], insn)
            b = self.source(st, ops[1:], insn, a[1])
            st.set("flags", flags_set_by(insn, self.get(st, a), b))
            return nxt
        if m in ("lsl", "lsr", "asr", "ror") and len(ops) == 3:
            d, a = self.reg(ops[0], insn), self.reg(ops[1], insn)
            n = self.imm(ops[2])
            if n is None:
                val = self.int_op(
                    [self.get(st, a), self.get(st, self.reg(ops[2], insn))],
                    lambda p, q: (POISON if any(bit_is_x(e) for e in p + q) else None,) * 64,
                    d[1],
                    insn,
                )
            else:
                fn = shift_function(m, n, d[1])
                val = self.int_op([self.get(st, a)], fn, d[1], insn)
            self.put(st, d, val)
            return nxt
        if m in ("ubfx", "sbfx", "ubfiz"):
            d, a = self.reg(ops[0], insn), self.reg(ops[1], insn)
            lsb, width = self.imm(ops[2]), self.imm(ops[3])
            if m == "ubfx":
                fn = lambda v: vec_zext(vec_shr(v, lsb, d[1]), width)
            elif m == "sbfx":
                fn = lambda v: vec_zext(vec_sext(vec_shr(v, lsb, d[1]), width), d[1])
            else:
                fn = lambda v: vec_shl(vec_zext(v, width), lsb, d[1])
            self.put(st, d, self.int_op([self.get(st, a)], fn, d[1], insn))
            return nxt
        if m in ("add", "sub", "adds", "subs", "cmp", "cmn"):
            if m in ("cmp", "cmn"):
                a = self.reg(ops[0], insn)
                b = self.source(st, ops[1:], insn, a[1])
                if m == "cmn":
                    if is_x(self.get(st, a)) or is_x(b):
                        raise NotUnderstood(f"{insn}: cmn on x")
                    st.set("flags", V_UNKNOWN)
                else:
                    st.set("flags", ctx.compare(self.get(st, a), b, a[1], None, insn))
                return nxt
            d, a = self.reg(ops[0], insn), self.reg(ops[1], insn)
            b = self.source(st, ops[2:], insn, d[1])
            val = self.add(self.get(st, a), b, d[1], insn, subtract=m.startswith("sub"))
            if m.endswith("s"):
                if d[0] == "zero":
                    st.set("flags", ctx.compare(self.get(st, a), b, a[1], None, insn))
                else:
                    st.set("flags", flags_set_by(insn, val))
            self.put(st, d, val)
            return nxt
        if m == "neg":
            d = self.reg(ops[0], insn)
            self.put(
                st,
                d,
                self.add(value(const(0)), self.source(st, ops[1:], insn, d[1]), d[1], insn, True),
            )
            return nxt
        if m in ("adrp", "adr"):
            self.put(st, self.reg(ops[0], insn), value(const(branch_target(ops[1], insn)[0])))
            return nxt
        if m in (
            "csel",
            "csinc",
            "csinv",
            "csneg",
            "cset",
            "csetm",
            "cinc",
            "cinv",
            "cneg",
            "fcsel",
        ):
            self.reads_flags(st, insn)
            d = self.reg(ops[0], insn)
            sources = [self.get(st, self.reg(o, insn)) for o in ops[1:-1]]
            if m in ("csel", "fcsel"):
                val = join_values(*sources)
            else:
                for v in sources:
                    ctx.reject_x(v, "a conditional operation", insn)
                val = V_UNKNOWN
            self.put(st, d, val)
            return nxt
        if m in ("ccmp", "ccmn", "fccmp", "fccmpe"):
            self.reads_flags(st, insn, "a conditional compare")
            for o in ops[:2]:
                if self.imm(o) is None:
                    ctx.reject_x(self.get(st, self.reg(o, insn)), "a conditional compare", insn)
            st.set("flags", V_UNKNOWN)
            return nxt
        # Memory.
        mm = re.fullmatch(r"(ld|st)(r|ur|p)(b|h|sw|sb|sh)?", m)
        if mm:
            is_load, pair = mm.group(1) == "ld", mm.group(2) == "p"
            regs = [self.reg(o, insn) for o in ops[: 2 if pair else 1]]
            addr, base, update = self.mem(st, ops[2 if pair else 1 :], insn)
            size = {"b": 1, "h": 2, "sb": 1, "sh": 2, "sw": 4}.get(mm.group(3), regs[0][1] // 8)
            for i, r in enumerate(regs):
                a = stack_address_plus(addr, i * size)
                view = r[2]
                if is_load:
                    self.put(
                        st,
                        r,
                        self.load(
                            st, a, size, view, insn, signed=bool(mm.group(3)) and "s" in mm.group(3)
                        ),
                    )
                else:
                    self.store(st, a, size, view, self.get(st, r), insn)
            self.write_back(st, base, update, insn)
            return nxt
        # Floating point.
        if m == "fmov":
            d, s_text = self.reg(ops[0], insn), ops[1]
            if self.imm(s_text) is not None:
                self.put(st, d, V_UNKNOWN)
                return nxt
            src = self.reg(s_text, insn)
            val = self.get(st, src)
            if d[2] == src[2]:
                self.put(st, d, val)
            elif d[2] == "int":
                if d[1] != 32:
                    ctx.reject_x(val, "a 64-bit move", insn)
                self.put(st, d, lift(to_integer, val))
            else:
                if d[1] != 32:
                    ctx.reject_x(val, "a 64-bit move", insn)
                self.put(st, d, lift(lambda a: to_float(a, insn), val))
            return nxt
        if m == "fneg":
            val = self.get(st, self.reg(ops[1], insn))
            self.put(st, self.reg(ops[0], insn), lift(lambda a: negated(a, insn), val))
            return nxt
        if m in (
            "fmul",
            "fdiv",
            "fadd",
            "fsub",
            "fnmul",
            "fmax",
            "fmin",
            "fmaxnm",
            "fminnm",
            "fmadd",
            "fmsub",
            "fnmadd",
            "fnmsub",
            "fabs",
            "fsqrt",
            "frintx",
            "frinti",
            "frintz",
            "frintn",
            "frintm",
            "frintp",
            "frinta",
            "fcvt",
        ):
            kind = {"fmul": "mul", "fdiv": "div"}.get(m, m)
            sources = [self.get(st, self.reg(o, insn)) for o in ops[1:]]
            self.put(st, self.reg(ops[0], insn), ctx.arithmetic(kind, sources, insn))
            return nxt
        if m in ("fcmp", "fcmpe"):
            for o in ops:
                if self.imm(o) is None:
                    ctx.reject_x(self.get(st, self.reg(o, insn)), "a floating-point compare", insn)
            st.set("flags", V_UNKNOWN)
            return nxt
        if m in (
            "fcvtzs",
            "fcvtzu",
            "fcvtas",
            "fcvtau",
            "fcvtms",
            "fcvtmu",
            "fcvtns",
            "fcvtnu",
            "fcvtps",
            "fcvtpu",
            "scvtf",
            "ucvtf",
        ):
            ctx.reject_x(self.get(st, self.reg(ops[1], insn)), "a conversion", insn)
            self.put(st, self.reg(ops[0], insn), V_UNKNOWN)
            return nxt
        if m in ("mrs", "msr"):
            if m == "mrs":
                self.put(st, self.reg(ops[0], insn), V_UNKNOWN)
            return nxt
        raise NotUnderstood(f"{insn}: an instruction the check does not know")


# The mnemonics that take an "s" for setting the flags.
ARM_FLAG_SETTING = {
    "mov",
    "mvn",
    "and",
    "orr",
    "eor",
    "bic",
    "orn",
    "lsl",
    "lsr",
    "asr",
    "ror",
    "add",
    "sub",
    "rsb",
    "adc",
    "sbc",
    "mul",
}
# The single-precision arithmetic that Arm.execute hands to the analysis.
ARM_VFP_ARITHMETIC = (
    "vmul",
    "vdiv",
    "vadd",
    "vsub",
    "vnmul",
    "vmla",
    "vmls",
    "vfma",
    "vfms",
    "vabs",
    "vsqrt",
)
# Every mnemonic the check knows, without its condition and flag-setting
# suffixes; and the IT blocks.
ARM_BASES = (
    ARM_FLAG_SETTING
    | set(ARM_VFP_ARITHMETIC)
    | {
        "b",
        "bl",
        "blx",
        "bx",
        "cbz",
        "cbnz",
        "push",
        "pop",
        "stmdb",
        "stmfd",
        "ldmia",
        "ldmfd",
        "ldm",
        "stm",
        "vpush",
        "vpop",
        "movw",
        "movt",
        "ubfx",
        "sbfx",
        "cmp",
        "cmn",
        "tst",
        "teq",
        "uxth",
        "uxtb",
        "sxth",
        "sxtb",
        "ldr",
        "str",
        "ldrb",
        "strb",
        "ldrh",
        "strh",
        "ldrd",
        "strd",
        "ldrsh",
        "ldrsb",
        "vldr",
        "vstr",
        "vmov",
        "vneg",
        "vcmp",
        "vcmpe",
        "vmrs",
        "vmsr",
        "vcvt",
        "nop",
        "bfc",
        "bfi",
    }
    | {"it" + "".join(rest) for n in range(4) for rest in itertools.product("te", repeat=n)}
)


class Arm(ArmCommon):
    """32-bit Arm and Thumb-2, hard-float (AAPCS VFP)."""

    word = 32

    sp, link = "r13", "r14"
    fp_args, int_args, fp_return = ("s0", "s1"), ("r0",), "s0"
    callee_saved = {f"r{i}" for i in range(4, 12)} | {"r13"} | {f"s{i}" for i in range(16, 32)}

    NAMES = {
        "sp": "r13",
        "lr": "r14",
        "pc": "r15",
        "fp": "r11",
        "ip": "r12",
        "sl": "r10",
        "sb": "r9",
    }

    def reg(self, text, insn):
        text = text.strip().rstrip("!")
        text = self.NAMES.get(text, text)
        if re.fullmatch(r"r\d+|s\d+", text):
            return text
        raise NotUnderstood(f"{insn}: register {text}")

    def fp_regs(self, text, insn):
        """The single-precision registers a register (s or d) names."""
        text = text.strip()
        m = re.fullmatch(r"d(\d+)", text)
        if m:
            n = int(m.group(1))
            if n >= 16:
                return [f"d{n}"]
            return [f"s{2 * n}", f"s{2 * n + 1}"]
        return [self.reg(text, insn)]

    def reglist(self, text, insn):
        regs = []
        for part in text.strip("{} ").split(","):
            part = part.strip()
            m = re.fullmatch(r"([rds])(\d+)-[rds](\d+)", part)
            if m:
                for n in range(int(m.group(2)), int(m.group(3)) + 1):
                    regs.extend(
                        self.fp_regs(f"{m.group(1)}{n}", insn) if m.group(1) != "r" else [f"r{n}"]
                    )
            elif part.startswith("d"):
                regs.extend(self.fp_regs(part, insn))
            else:
                regs.append(self.reg(part, insn))
        return regs

    def decode(self, mnemonic):
        """(base, sets flags, condition, data types) of a mnemonic."""
        name = re.sub(r"\.(n|w)$", "", mnemonic)
        parts = name.split(".")
        name, types = parts[0], parts[1:]
        if name in ARM_BASES:
            return name, False, None, types
        if name.endswith("s") and name[:-1] in ARM_FLAG_SETTING:
            return name[:-1], True, None, types
        rest, cond = name[:-2], name[-2:]
        if cond in ARM_CONDITIONS:
            if rest in ARM_BASES:
                return rest, False, cond, types
            if rest.endswith("s") and rest[:-1] in ARM_FLAG_SETTING:
                return rest[:-1], True, cond, types
        raise NotUnderstood(f"an instruction the check does not know: {mnemonic}")

    def operand2(self, st, ops, insn):
        """A flexible second operand: #imm, or a register maybe shifted."""
        imm = self.imm(ops[0])
        if imm is not None:
            return value(const(imm))
        return self.shifted(st.get(self.reg(ops[0], insn)), ops[1:], insn, 32)

    def mem(self, st, ops, insn):
        m = re.fullmatch(r"\[(\w+)(?:, #(-?\d+))?\](!?)", ops[0])
        if not m:
            m2 = re.fullmatch(r"\[(\w+), (\w+)(?:, .*)?\]", ops[0])
            if m2:
                base, index = (st.get(self.reg(m2.group(i), insn)) for i in (1, 2))
                return self.indexed_address(insn, base, index), None, None
            raise NotUnderstood(f"{insn}: memory operand {ops[0]}")
        base = self.reg(m.group(1), insn)
        disp = int(m.group(2)) if m.group(2) else 0
        update = disp if m.group(3) else None
        if len(ops) > 1:
            update, disp = int(ops[1].lstrip("#")), 0
        if base == "r15":
            return ("other",), None, None
        return self.address(st, base, disp, insn), base, update

    def step(self, ctx, st, insn):
        base, sets_flags, cond, types = self.decode(insn.mnemonic)
        if cond is not None and base not in ("b",):
            # Conditional execution: the condition is read as a branch's.
            successors = []
            for taken, branch in self.outcomes(ctx, st, cond, insn):
                if taken:
                    successors += self.execute(ctx, branch, insn, base, sets_flags, types)
                else:
                    successors.append((insn.next, branch))
            return successors
        if base == "b" and cond is not None:
            return self.conditional_branch(
                ctx, st, cond, insn, branch_target(insn.operands, insn)[0]
            )
        return self.execute(ctx, st, insn, base, sets_flags, types)

    def execute(self, ctx, st, insn, m, sets_flags, types):
        ops = split_operands(insn.operands)
        nxt = [(insn.next, st)]
        flags = "flags" if sets_flags else None
        if m == "nop" or m.startswith("it"):
            return nxt
        # Control.
        if m in ("b", "bl", "blx") and not re.fullmatch(r"r\d+|lr|ip", ops[0]):
            target, annotation = branch_target(ops[0], insn)
            return self.call(ctx, st, target, annotation, insn, tail=(m == "b"))
        if m == "bx" and ops[0] == "lr":
            return self.do_return(ctx, st, insn)
        if m in ("bx", "blx"):
            raise NotUnderstood(f"{insn}: an indirect branch")
        if m in ("cbz", "cbnz"):
            ctx.branch_on_registers(st.get(self.reg(ops[0], insn)), value(const(0)), 32, "eq", insn)
            return [(branch_target(ops[1], insn)[0], st.copy()), (insn.next, st)]
        # Stack pushes and pops, and other multiple transfers.
        if m in ("push", "pop", "stmdb", "stmfd", "ldmia", "ldmfd", "ldm", "stm", "vpush", "vpop"):
            if m in ("push", "pop", "vpush", "vpop"):
                base_reg, writeback, text = "r13", True, ops[0]
            else:
                base_reg, writeback, text = self.reg(ops[0], insn), ops[0].endswith("!"), ops[1]
            regs = self.reglist(text, insn)
            storing = m in ("push", "stmdb", "stmfd", "vpush", "stm")
            descending = m in ("push", "stmdb", "stmfd", "vpush")
            start = self.address(st, base_reg, -4 * len(regs) if descending else 0, insn)
            if start[0] != "stack":
                raise NotUnderstood(f"{insn}: a multiple transfer away from the stack")
            pc = None
            for i, r in enumerate(regs):
                addr = ("stack", start[1] + 4 * i)
                view = "fp" if r.startswith("s") else "int"
                if storing:
                    self.store(st, addr, 4, view, st.get(r), insn)
                elif r == "r15":
                    pc = self.load(st, addr, 4, "int", insn)
                else:
                    st.set(r, self.load(st, addr, 4, view, insn))
            if writeback:
                delta = -4 * len(regs) if descending else 4 * len(regs)
                st.set(base_reg, self.add(st.get(base_reg), value(const(delta)), 32, insn))
            if pc is not None:
                return self.return_through(ctx, st, pc, insn)
            return nxt
        # Integer.
        if m in ("mov", "mvn"):
            d = self.reg(ops[0], insn)
            val = self.operand2(st, ops[1:], insn)
            if m == "mvn":
                val = self.int_op([val], lambda v: tuple(bit_not(b) for b in v), 32, insn)
            if flags:
                self.set_flags(st, "flags", flags_set_by(insn, val), insn)
            st.set(d, self.to_word(val))
            return nxt
        if m in ("movw", "movt"):
            d = self.reg(ops[0], insn)
            imm = vec_of(const(self.imm(ops[1])))
            if m == "movw":
                st.set(d, value(atom_of_vec(vec_zext(imm, 16))))
            else:
                st.set(
                    d,
                    self.int_op(
                        [st.get(d)], lambda v: vec_zext(vec_insert(v, imm, 16, 16), 32), 32, insn
                    ),
                )
            return nxt
        if m in (
            "and",
            "orr",
            "eor",
            "bic",
            "orn",
            "add",
            "sub",
            "rsb",
            "lsl",
            "lsr",
            "asr",
            "ror",
        ):
            d = self.reg(ops[0], insn)
            if len(ops) == 2 or (len(ops) == 3 and re.fullmatch(r"(lsl|lsr|asr) #\d+", ops[2])):
                a, rest = st.get(d), ops[1:]
            else:
                a, rest = st.get(self.reg(ops[1], insn)), ops[2:]
            if self.reg_text(rest[0]) == "r15":
                # position-independent code adding the pc to an offset
                ctx.reject_x(a, "an addition to the pc", insn)
                st.set(d, V_UNKNOWN)
                return nxt
            b = self.operand2(st, rest, insn)
            if m in ("add", "sub", "rsb"):
                val = (
                    self.add(b, a, 32, insn, True)
                    if m == "rsb"
                    else self.add(a, b, 32, insn, m == "sub")
                )
                if flags:
                    self.set_flags(st, "flags", flags_set_by(insn, val), insn)
            elif m in ("lsl", "lsr", "asr", "ror"):
                n = const_of(vec_of(next(iter(b)))) if len(b) == 1 else None
                if n is None:
                    val = self.int_op([a, b], shift_by_unknown, 32, insn)
                else:
                    n &= 31
                    fn = shift_function(m, n, 32)
                    val = self.int_op([a], fn, 32, insn, flags, st)
            else:
                op = BITWISE[m]
                val = self.int_op([a, b], lambda p, q: vec_map2(op, p, q), 32, insn, flags, st)
            st.set(d, self.to_word(val))
            return nxt
        if m in ("bfc", "bfi"):
            d = self.reg(ops[0], insn)
            lsb, width = self.imm(ops[-2]), self.imm(ops[-1])
            src = value(const(0)) if m == "bfc" else st.get(self.reg(ops[1], insn))
            st.set(
                d,
                self.int_op(
                    [st.get(d), src], lambda old, new: vec_insert(old, new, lsb, width), 32, insn
                ),
            )
            return nxt
        if m in ("ubfx", "sbfx"):
            d, a = self.reg(ops[0], insn), self.reg(ops[1], insn)
            lsb, width = self.imm(ops[2]), self.imm(ops[3])
            fn = (
                (lambda v: vec_zext(vec_shr(v, lsb, 32), width))
                if m == "ubfx"
                else (lambda v: vec_zext(vec_sext(vec_shr(v, lsb, 32), width), 32))
            )
            st.set(d, self.int_op([st.get(a)], fn, 32, insn))
            return nxt
        if m in ("uxth", "uxtb", "sxth", "sxtb"):
            width = 16 if m.endswith("h") else 8
            fn = (
                (lambda v: vec_zext(v, width))
                if m.startswith("u")
                else (lambda v: vec_zext(vec_sext(v, width), 32))
            )
            st.set(
                self.reg(ops[0], insn), self.int_op([st.get(self.reg(ops[1], insn))], fn, 32, insn)
            )
            return nxt
        if m in ("cmp", "cmn", "tst", "teq"):
            a = st.get(self.reg(ops[0], insn))
            b = self.operand2(st, ops[1:], insn)
            if m == "cmp":
                self.set_flags(st, "flags", ctx.compare(a, b, 32, None, insn), insn)
            elif is_x(a) or is_x(b):
                raise Rejected(f"{insn}: x's bits reach a {m}")
            else:
                self.set_flags(st, "flags", V_UNKNOWN, insn)
            return nxt
        if m in ("mul", "adc", "sbc"):
            vals = [st.get(self.reg(o, insn)) for o in ops[1:] if self.imm(o) is None]
            for v in vals:
                ctx.reject_x(v, f"a {m}", insn)
            st.set(self.reg(ops[0], insn), V_UNKNOWN)
            return nxt
        # Memory.
        if m in ("ldr", "str", "ldrb", "strb", "ldrh", "strh", "ldrsh", "ldrsb", "vldr", "vstr"):
            size = {"b": 1, "h": 2, "sb": 1, "sh": 2}.get(m[3:], 4)
            if m.startswith("v"):
                regs = self.fp_regs(ops[0], insn)
                view = "fp"
            else:
                regs, view = [self.reg(ops[0], insn)], "int"
            mem_ops = ops[1:]
            if re.fullmatch(r"[0-9a-f]+ <.*>", mem_ops[0]):
                addr, base_reg, update = ("other",), None, None
            else:
                addr, base_reg, update = self.mem(st, mem_ops, insn)
            for i, r in enumerate(regs):
                a = stack_address_plus(addr, 4 * i)
                if m.startswith("ld") or m == "vldr":
                    if r == "r15":
                        raise NotUnderstood(f"{insn}: a load of pc")
                    st.set(r, self.load(st, a, size, view, insn, signed="s" in m[3:]))
                else:
                    self.store(st, a, size, view, st.get(r), insn)
            self.write_back(st, base_reg, update, insn)
            return nxt
        if m in ("ldrd", "strd"):
            regs = [self.reg(ops[0], insn), self.reg(ops[1], insn)]
            addr, base_reg, update = self.mem(st, ops[2:], insn)
            for i, r in enumerate(regs):
                a = stack_address_plus(addr, 4 * i)
                if m == "ldrd":
                    st.set(r, self.load(st, a, 4, "int", insn))
                else:
                    self.store(st, a, 4, "int", st.get(r), insn)
            self.write_back(st, base_reg, update, insn)
            return nxt
        # Floating point.
        if m == "vmov":
            return self.vmov(ctx, st, insn, ops, nxt)
        if m == "vneg":
            src = st.get(self.reg(ops[1], insn))
            st.set(self.reg(ops[0], insn), lift(lambda a: negated(a, insn), src))
            return nxt
        if m in ARM_VFP_ARITHMETIC:
            kind = {"vmul": "mul", "vdiv": "div"}.get(m, m)
            if types and types[0] != "f32":
                raise NotUnderstood(f"{insn}: {m} of {types[0]}")
            sources = [st.get(self.reg(o, insn)) for o in ops[1:]]
            if m in ("vmla", "vmls", "vfma", "vfms"):
                sources.append(st.get(self.reg(ops[0], insn)))
            st.set(self.reg(ops[0], insn), ctx.arithmetic(kind, sources, insn))
            return nxt
        if m in ("vcmp", "vcmpe"):
            for o in ops:
                if self.imm(o) is None:
                    for r in self.fp_regs(o, insn):
                        ctx.reject_x(st.get(r), "a floating-point compare", insn)
            st.set("fpscr", V_UNKNOWN)
            return nxt
        if m == "vmrs":
            if ops[0] == "APSR_nzcv":
                self.set_flags(st, "flags", st.get("fpscr"), insn)
            else:
                st.set(self.reg(ops[0], insn), V_UNKNOWN)
            return nxt
        if m == "vmsr":
            return nxt
        if m == "vcvt":
            for o in ops[1:]:
                for r in self.fp_regs(o, insn):
                    ctx.reject_x(st.get(r), "a conversion", insn)
            for r in self.fp_regs(ops[0], insn):
                st.set(r, V_UNKNOWN)
            return nxt
        raise NotUnderstood(f"{insn}: an instruction the check does not know")

    def reg_text(self, text):
        return self.NAMES.get(text.strip(), text.strip())

    def vmov(self, ctx, st, insn, ops, nxt):
        kinds = ["imm" if self.imm(o) is not None else o.strip()[0] for o in ops]
        if kinds == ["r", "s"] or kinds == ["s", "r"]:
            d, src = self.reg(ops[0], insn), self.reg(ops[1], insn)
            val = st.get(src)
            if kinds[0] == "r":
                st.set(d, lift(to_integer, val))
            else:
                st.set(d, lift(lambda a: to_float(a, insn), val))
            return nxt
        if kinds in (["s", "s"], ["d", "d"]):
            for d, src in zip(self.fp_regs(ops[0], insn), self.fp_regs(ops[1], insn)):
                st.set(d, st.get(src))
            return nxt
        if kinds[-1] == "imm":
            for d in self.fp_regs(ops[0], insn) if kinds[0] in "sd" else [self.reg(ops[0], insn)]:
                st.set(d, V_UNKNOWN)
            return nxt
        regs = []
        for o, k in zip(ops, kinds):
            regs.extend(self.fp_regs(o, insn) if k in "sd" else [self.reg(o, insn)])
        for r in regs:
            ctx.reject_x(st.get(r), "a move of two registers at once", insn)
        for o, k in zip(ops, kinds):
            if o is ops[0] or (kinds[0] == "r" and o is ops[1]):
                for r in self.fp_regs(o, insn) if k in "sd" else [self.reg(o, insn)]:
                    st.set(r, V_UNKNOWN)
        return nxt


class S390x(Machine):
    """z/Architecture, 64-bit (s390x ELF ABI)."""

    sp, link = "r15", "r14"
    fp_args, int_args, fp_return = ("f0", "f2"), ("r2",), "f0"
    callee_saved = {f"r{i}" for i in range(6, 14)} | {"r15"} | {f"f{i}" for i in range(8, 16)}

    def reg(self, text, insn):
        m = re.fullmatch(r"%([rfv])(\d+)", text.strip())
        if not m:
            raise NotUnderstood(f"{insn}: register {text}")
        return ("f" if m.group(1) == "v" and int(m.group(2)) < 16 else m.group(1)) + m.group(2)

    def mem(self, st, text, insn):
        m = re.fullmatch(r"(-?\d+)\((?:(%r\d+),)?(%r\d+)\)", text.strip())
        if not m:
            m = re.fullmatch(r"(-?\d+)", text.strip())
            if m:
                return ("abs", int(m.group(1)))
            raise NotUnderstood(f"{insn}: memory operand {text}")
        disp = int(m.group(1))
        index, base = m.group(2), m.group(3)
        if index and index != "%r0":
            registers = [index] + ([base] if base != "%r0" else [])
            return self.indexed_address(insn, *(st.get(self.reg(r, insn)) for r in registers))
        if base == "%r0":
            return ("abs", disp)
        return self.address(st, self.reg(base, insn), disp, insn)

    # Branch masks: condition code 0 equal, 1 first low, 2 first high.
    MASKS = {
        "o": 1,
        "h": 2,
        "p": 2,
        "nle": 3,
        "l": 4,
        "m": 4,
        "nhe": 5,
        "lh": 6,
        "ne": 7,
        "nz": 7,
        "e": 8,
        "z": 8,
        "nlh": 9,
        "he": 10,
        "nl": 11,
        "nm": 11,
        "le": 12,
        "nh": 13,
        "np": 13,
        "no": 14,
    }
    RELATION_OF_MASK = {
        2: "gt",
        3: "gt",
        4: "lt",
        5: "lt",
        6: "ne",
        7: "ne",
        8: "eq",
        9: "eq",
        10: "ge",
        11: "ge",
        12: "le",
        13: "le",
    }

    COMPARES = {  # mnemonic: (width, signed, window start, immediate?)
        "cr": (32, True, 0, False),
        "clr": (32, False, 0, False),
        "cgr": (64, True, 0, False),
        "clgr": (64, False, 0, False),
        "chi": (32, True, 0, True),
        "cghi": (64, True, 0, True),
        "cfi": (32, True, 0, True),
        "clfi": (32, False, 0, True),
        "cgfi": (64, True, 0, True),
        "clgfi": (64, False, 0, True),
        "cih": (32, True, 32, True),
        "clih": (32, False, 32, True),
    }
    AND_IMMEDIATE = {
        "nilf": (0, 32),
        "nill": (0, 16),
        "nilh": (16, 16),
        "nihf": (32, 32),
        "nihl": (32, 16),
        "nihh": (48, 16),
        "oilf": (0, 32),
        "oill": (0, 16),
        "oilh": (16, 16),
        "oihf": (32, 32),
        "oihl": (32, 16),
        "oihh": (48, 16),
        "xilf": (0, 32),
        "xihf": (32, 32),
    }
    LOADS = {
        "l": (4, False, 32),
        "ly": (4, False, 32),
        "lg": (8, False, 64),
        "lgf": (4, True, 64),
        "llgf": (4, False, 64),
        "lh": (2, True, 32),
        "llh": (2, False, 32),
        "llgc": (1, False, 64),
        "llgt": (4, False, 64),
    }
    STORES = {"st": 4, "sty": 4, "stg": 8, "sth": 2, "stc": 1}
    FP_ARITH = {
        "meebr": "mul",
        "meeb": "mul",
        "debr": "div",
        "deb": "div",
        "aebr": "add",
        "aeb": "add",
        "sebr": "sub",
        "seb": "sub",
        "sqebr": "sqrt",
        "maebr": "fma",
    }

    def set_word(self, st, r, val, width=64):
        """Writes the low width bits of a 64-bit register."""
        if width == 32:
            old = st.get(r)
            val = frozenset(
                atom_of_vec(vec_insert(vec_of(o), vec_of(n), 0, 32)) for o in old for n in val
            )
        st.set(r, val)

    def step(self, ctx, st, insn):
        m = insn.mnemonic
        ops = split_operands(insn.operands)
        nxt = [(insn.next, st)]
        if m in ("nopr", "nop", "bcr") and (m != "bcr" or ops[0] == "0"):
            return nxt
        # Control.
        if m in ("j", "jg", "brasl", "brcl", "brc") and (
            m not in ("brcl", "brc") or ops[0] == "15"
        ):
            target, annotation = branch_target(ops[-1], insn)
            if m != "brasl":
                return self.call(ctx, st, target, annotation, insn, tail=True)
            if ops[0] != "%r14":
                raise NotUnderstood(f"{insn}: a call that links elsewhere")
            return self.call(ctx, st, target, annotation, insn, tail=False)
        if m == "br":
            if ops[0] != "%r14":
                raise NotUnderstood(f"{insn}: an indirect branch")
            return self.do_return(ctx, st, insn)
        mm = re.fullmatch(r"jg?(o|h|p|nle|l|m|nhe|lh|ne|nz|e|z|nlh|he|nl|nm|le|nh|np|no)", m)
        if mm:
            mask = self.MASKS[mm.group(1)]
            flags = st.get("cc")
            if mask in self.RELATION_OF_MASK:
                ctx.nan_branch(flags, self.RELATION_OF_MASK[mask], None, insn)
            elif is_x(flags):
                raise Rejected(
                    f"{insn}: a branch on a condition that x has set, other than the NaN test"
                )
            return [(branch_target(ops[0], insn)[0], st.copy()), (insn.next, st)]
        # Integer.
        if m in self.COMPARES:
            width, signed, lo, is_imm = self.COMPARES[m]
            a = st.get(self.reg(ops[0], insn))
            if is_imm:
                imm = parse_int(ops[1])
                b = value(const(imm << lo if lo else imm))
            else:
                b = st.get(self.reg(ops[1], insn))
            st.set("cc", ctx.compare(a, b, width, signed, insn, lo))
            return nxt
        if m in ("lgr", "lr", "lgfr", "llgfr", "llgtr", "ltr", "ltgr", "lcgr", "lcr"):
            src, d = st.get(self.reg(ops[1], insn)), self.reg(ops[0], insn)
            fn = {
                "lgr": lambda v: v,
                "ltgr": lambda v: v,
                "lr": lambda v: v,
                "ltr": lambda v: v,
                "lgfr": lambda v: vec_sext(v, 32),
                "llgfr": lambda v: vec_zext(v, 32),
                "llgtr": lambda v: vec_zext(v, 31),
                "lcgr": lambda v: vec_add((0,) * 64, v, 64, True),
                "lcr": lambda v: vec_add((0,) * 64, v, 32, True),
            }[m]
            if m in ("lgr",):
                val = src
            else:
                val = self.int_op([src], fn, 64, insn)
            self.set_word(st, d, val, 32 if m in ("lr", "ltr", "lcr") else 64)
            if m.startswith("lt") or m.startswith("lc"):
                st.set("cc", flags_set_by(insn, val))
            return nxt
        if m in (
            "lgfi",
            "lghi",
            "lhi",
            "llill",
            "llilh",
            "llihl",
            "llihh",
            "llilf",
            "llihf",
            "iilf",
            "iihf",
            "lzer",
        ):
            if m == "lzer":
                st.set(self.reg(ops[0], insn), V_UNKNOWN)
                return nxt
            d, imm = self.reg(ops[0], insn), parse_int(ops[1])
            if m in ("llill", "llilh", "llihl", "llihh", "llilf", "llihf"):
                shift = {
                    "llill": 0,
                    "llilh": 16,
                    "llihl": 32,
                    "llihh": 48,
                    "llilf": 0,
                    "llihf": 32,
                }[m]
                st.set(d, value(const((imm & (0xFFFF if m[-1] != "f" else 0xFFFFFFFF)) << shift)))
            elif m == "iihf":
                st.set(
                    d,
                    self.int_op(
                        [st.get(d)], lambda v: vec_insert(v, vec_of(const(imm)), 32, 32), 64, insn
                    ),
                )
            elif m in ("iilf", "lhi"):
                self.set_word(st, d, value(const(imm)), 32)
            else:
                st.set(d, value(const(imm)))
            return nxt
        if m in ("la", "lay"):
            addr = self.mem(st, ops[1], insn)
            st.set(self.reg(ops[0], insn), address_value(addr))
            return nxt
        if m == "larl":
            st.set(self.reg(ops[0], insn), value(const(branch_target(ops[1], insn)[0])))
            return nxt
        if m in (
            "aghi",
            "agfi",
            "ahi",
            "afi",
            "agr",
            "ar",
            "sgr",
            "sr",
            "algr",
            "alr",
            "slgr",
            "slr",
        ):
            d = self.reg(ops[0], insn)
            b = value(const(parse_int(ops[1]))) if "i" in m else st.get(self.reg(ops[1], insn))
            width = 64 if "g" in m else 32
            val = self.add(st.get(d), b, width, insn, subtract=m.startswith("s"))
            self.set_word(st, d, val, width)
            st.set("cc", flags_set_by(insn, val))
            return nxt
        if m in self.AND_IMMEDIATE:
            d = self.reg(ops[0], insn)
            lo, width = self.AND_IMMEDIATE[m]
            k = vec_of(const((parse_int(ops[1]) & ((1 << width) - 1)) << lo))
            op = {"n": bit_and, "o": bit_or, "x": bit_xor}[m[0]]
            if m[0] == "n":
                k = tuple(1 if not lo <= i < lo + width else b for i, b in enumerate(k))
            st.set(d, self.int_op([st.get(d)], lambda v: vec_map2(op, v, k), 64, insn, "cc", st))
            return nxt
        if m in ("ngr", "nr", "ogr", "or", "xgr", "xr"):
            d = self.reg(ops[0], insn)
            width = 64 if "g" in m else 32
            if ops[0] == ops[1] and m[0] == "x":
                self.set_word(st, d, value(const(0)), width)
                st.set("cc", V_UNKNOWN)
                return nxt
            op = {"n": bit_and, "o": bit_or, "x": bit_xor}[m[0]]
            val = self.int_op(
                [st.get(d), st.get(self.reg(ops[1], insn))],
                lambda p, q: vec_map2(op, p, q),
                width,
                insn,
                "cc",
                st,
            )
            self.set_word(st, d, val, width)
            return nxt
        if m in ("sllg", "srlg", "srag", "rllg", "sll", "srl", "sra"):
            d = self.reg(ops[0], insn)
            src = st.get(self.reg(ops[1], insn)) if len(ops) == 3 else st.get(d)
            mm = re.fullmatch(r"(\d+)(?:\(%r0\))?", ops[-1])
            if not mm:
                raise NotUnderstood(f"{insn}: a shift by a register")
            n = int(mm.group(1))
            width = 64 if m.endswith("g") else 32
            fn = shift_function(m[:3], n, width)
            val = self.int_op([src], fn, width, insn, "cc" if "a" in m else None, st)
            self.set_word(st, d, val, width)
            return nxt
        if m in ("risbg", "risbgn"):
            d, src = self.reg(ops[0], insn), st.get(self.reg(ops[1], insn))
            start, end, rot = (parse_int(o) & 63 for o in ops[2:5])
            zero = parse_int(ops[3]) & 0x80
            # Bits start..end (big-endian numbering) of the rotated source
            # replace those of the target; the rest are zeroed or kept.
            selected = (
                {63 - i for i in range(start, end + 1)}
                if start <= end
                else {63 - i for i in list(range(start, 64)) + list(range(0, end + 1))}
            )

            def fn(old, new):
                rotated = vec_rotl(new, rot, 64)
                return tuple(
                    rotated[i] if i in selected else (0 if zero else old[i]) for i in range(64)
                )

            st.set(
                d, self.int_op([st.get(d), src], fn, 64, insn, "cc" if m == "risbg" else None, st)
            )
            return nxt
        # Memory.
        if m in ("lt", "ltg"):
            val = self.load(
                st, self.mem(st, ops[1], insn), 4 if m == "lt" else 8, "int", insn, m == "lt"
            )
            self.set_word(st, self.reg(ops[0], insn), val, 32 if m == "lt" else 64)
            st.set("cc", flags_set_by(insn, val))
            return nxt
        if m in ("tmll", "tmlh", "tmhl", "tmhh"):
            st.set("cc", flags_set_by(insn, st.get(self.reg(ops[0], insn))))
            return nxt
        if m in ("tceb", "tcdb"):
            ctx.reject_x(st.get(self.reg(ops[0], insn)), "a test of its class", insn)
            st.set("cc", V_UNKNOWN)
            return nxt
        if re.fullmatch(r"loc(g?r|g|r?)\w*", m):
            if is_x(st.get("cc")):
                raise Rejected(f"{insn}: a select on a condition that x has set")
            d = self.reg(ops[0], insn)
            src = st.get(self.reg(ops[1], insn)) if ops[1].startswith("%") else V_UNKNOWN
            st.set(d, join_values(st.get(d), src))
            return nxt
        if m in self.LOADS:
            size, signed, width = self.LOADS[m]
            val = self.load(st, self.mem(st, ops[1], insn), size, "int", insn, signed)
            if m == "llgt":
                val = self.int_op([val], lambda v: vec_zext(v, 31), 64, insn)
            self.set_word(st, self.reg(ops[0], insn), val, width)
            return nxt
        if m in self.STORES:
            addr = self.mem(st, ops[1], insn)
            self.store(st, addr, self.STORES[m], "int", st.get(self.reg(ops[0], insn)), insn)
            return nxt
        if m in ("stmg", "lmg", "stm", "lm"):
            first, last = int(ops[0][2:]), int(ops[1][2:])
            addr = self.mem(st, ops[2], insn)
            size = 8 if m.endswith("g") else 4
            if addr[0] != "stack":
                raise NotUnderstood(f"{insn}: a multiple transfer away from the stack")
            regs = (
                list(range(first, last + 1))
                if first <= last
                else list(range(first, 16)) + list(range(0, last + 1))
            )
            loaded = {}
            for i, n in enumerate(regs):
                a = ("stack", addr[1] + size * i)
                if m.startswith("st"):
                    self.store(st, a, size, "int", st.get(f"r{n}"), insn)
                else:
                    loaded[f"r{n}"] = self.load(st, a, size, "int", insn)
            for r, val in loaded.items():
                st.set(r, val)
            return nxt
        if m in ("ste", "stey", "std", "stdy", "le", "ley", "ld", "ldy", "lde"):
            size = 4 if m[-1] == "e" or m in ("stey", "ley") else 8
            addr = self.mem(st, ops[1], insn)
            r = self.reg(ops[0], insn)
            if m.startswith("st"):
                self.store(st, addr, size, "fp", st.get(r), insn)
            else:
                st.set(r, self.load(st, addr, size, "fp", insn))
            return nxt
        # Floating point.
        if m in ("ler", "ldr", "vlr"):
            st.set(self.reg(ops[0], insn), st.get(self.reg(ops[1], insn)))
            return nxt
        if m in ("lcebr", "lcdfr", "lcdbr"):
            src = st.get(self.reg(ops[1], insn))
            st.set(self.reg(ops[0], insn), lift(lambda a: negated(a, insn), src))
            if m != "lcdfr":
                st.set("cc", flags_set_by(insn, src))
            return nxt
        if m in self.FP_ARITH:
            d = self.reg(ops[0], insn)
            if m.endswith("r"):
                other = st.get(self.reg(ops[1], insn))
            else:
                other = self.load(st, self.mem(st, ops[1], insn), 4, "fp", insn)
            kind = self.FP_ARITH[m]
            operands = [other] if kind == "sqrt" else [st.get(d), other]
            st.set(d, ctx.arithmetic(kind, operands, insn))
            return nxt
        if m in ("lpebr", "lnebr", "lpdfr", "lndfr", "fiebr", "fiebra", "ledbr", "ldebr"):
            st.set(
                self.reg(ops[0], insn), ctx.arithmetic(m, [st.get(self.reg(ops[-1], insn))], insn)
            )
            return nxt
        if m in ("cebr", "kebr", "ceb", "keb", "ltebr"):
            ctx.reject_x(st.get(self.reg(ops[0], insn)), "a floating-point compare", insn)
            if m.endswith("br"):
                ctx.reject_x(st.get(self.reg(ops[1], insn)), "a floating-point compare", insn)
            st.set("cc", V_UNKNOWN)
            return nxt
        if m in ("cfebr", "cfebra", "cgebr", "cgebra", "clfebr"):
            ctx.reject_x(st.get(self.reg(ops[-1], insn)), "a conversion", insn)
            self.set_word(st, self.reg(ops[0], insn), V_UNKNOWN, 32 if "f" in m[1:2] else 64)
            st.set("cc", V_UNKNOWN)
            return nxt
        if m == "lgdr":
            # A short value lives in the high word of a floating-point register.
            src = st.get(self.reg(ops[1], insn))
            st.set(
                self.reg(ops[0], insn),
                lift(lambda a: atom_of_vec((None,) * 32 + float_to_bits32(a)), src),
            )
            return nxt
        if m == "ldgr":
            src = st.get(self.reg(ops[1], insn))
            st.set(
                self.reg(ops[0], insn),
                lift(
                    lambda a: to_float(atom_of_vec(vec_of(a)[32:] + (0,) * 32), insn)
                    if a[0] in ("bits", "const")
                    else to_float(a, insn),
                    src,
                ),
            )
            return nxt
        if m in ("efpc", "ear"):
            self.set_word(st, self.reg(ops[0], insn), V_UNKNOWN, 32)
            return nxt
        if m in ("sfpc", "sar", "stfpc", "lfpc"):
            return nxt
        raise NotUnderstood(f"{insn}: an instruction the check does not know")


RISCV_NAMES = (
    ["zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1"]
    + [f"a{i}" for i in range(8)]
    + [f"s{i}" for i in range(2, 12)]
    + ["t3", "t4", "t5", "t6"]
)


class ZeroRegisterMachine(Machine):
    """What RISC-V and MIPS share: register operands by name, a register
    zero that reads as 0 and ignores what is written to it, and memory
    operands displacement(base)."""

    # How the disassembler writes a displacement, and how floating-point
    # registers' names begin: a value written to any other register is cut
    # to the word.
    displacement = None
    fp_prefix = None

    def get(self, st, text, insn):
        r = self.reg(text, insn)
        return value(const(0)) if r == "zero" else st.get(r)

    def put(self, st, text, val, insn):
        r = self.reg(text, insn)
        if r != "zero":
            st.set(r, val if r.startswith(self.fp_prefix) else self.to_word(val))

    def mem(self, st, text, insn):
        m = re.fullmatch(rf"({self.displacement})\((\w+)\)", text.strip())
        if not m:
            raise NotUnderstood(f"{insn}: memory operand {text}")
        return self.address(st, self.reg(m.group(2), insn), parse_int(m.group(1)), insn)

    def fp_move(self, st, ops, insn, negate):
        """A move of one floating-point register to another (ops[1] to
        ops[0]), negated or not: x stays x, its sign followed."""
        src = self.get(st, ops[1], insn)
        if negate:
            src = lift(lambda a: negated(a, insn), src)
        self.put(st, ops[0], src, insn)


# The branches on a register compared with zero, by the names RISC-V and
# MIPS give them alike.
BRANCHES_ON_ZERO = {
    "beqz": "eq",
    "bnez": "ne",
    "bltz": "lt",
    "bgez": "ge",
    "blez": "le",
    "bgtz": "gt",
}


class RiscV(ZeroRegisterMachine):
    """RV64GC, LP64D."""

    comment = "#"
    displacement, fp_prefix = r"-?\d+", "f"

    sp, link = "sp", "ra"
    fp_args, int_args, fp_return = ("fa0", "fa1"), ("a0",), "fa0"
    callee_saved = {f"s{i}" for i in range(12)} | {"sp", "gp", "tp"} | {f"fs{i}" for i in range(12)}

    def reg(self, text, insn):
        text = text.strip()
        if text == "fp":
            return "s0"
        if text in RISCV_NAMES or re.fullmatch(r"f[tsa]\d+", text):
            return text
        m = re.fullmatch(r"x(\d+)", text)
        if m:
            return RISCV_NAMES[int(m.group(1))]
        raise NotUnderstood(f"{insn}: register {text}")

    def sext32(self, val, insn):
        return self.int_op([val], lambda v: vec_sext(v, 32), 64, insn)

    BRANCHES = {
        "beq": "eq",
        "bne": "ne",
        "blt": "lt",
        "bge": "ge",
        "bltu": "ltu",
        "bgeu": "geu",
        "bgt": "gt",
        "ble": "le",
        "bgtu": "gtu",
        "bleu": "leu",
    }
    LOADS = {
        "lb": (1, True),
        "lbu": (1, False),
        "lh": (2, True),
        "lhu": (2, False),
        "lw": (4, True),
        "lwu": (4, False),
        "ld": (8, False),
    }
    STORES = {"sb": 1, "sh": 2, "sw": 4, "sd": 8}
    FP_ARITH = {
        "fmul.s": "mul",
        "fdiv.s": "div",
        "fadd.s": "add",
        "fsub.s": "sub",
        "fmin.s": "min",
        "fmax.s": "max",
        "fsqrt.s": "sqrt",
        "fmadd.s": "fma",
        "fmsub.s": "fma",
        "fnmadd.s": "fma",
        "fnmsub.s": "fma",
        "fabs.s": "abs",
        "fsgnj.s": "copysign",
        "fsgnjn.s": "copysign",
        "fsgnjx.s": "copysign",
    }

    def step(self, ctx, st, insn):
        m = insn.mnemonic
        ops = split_operands(insn.operands)
        nxt = [(insn.next, st)]
        if m == "nop":
            return nxt
        # Control.
        if m in ("j", "jal") and (len(ops) == 1 or ops[0] in ("ra", "zero")):
            target, annotation = branch_target(ops[-1], insn)
            tail = m == "j" or ops[0] == "zero"
            return self.call(ctx, st, target, annotation, insn, tail=tail)
        if m == "ret" or (m == "jr" and ops[0] == "ra"):
            return self.do_return(ctx, st, insn)
        if m in ("jr", "jalr"):
            raise NotUnderstood(f"{insn}: an indirect branch")
        if m in self.BRANCHES:
            a, b = self.get(st, ops[0], insn), self.get(st, ops[1], insn)
            ctx.branch_on_registers(a, b, 64, self.BRANCHES[m], insn)
            return [(branch_target(ops[2], insn)[0], st.copy()), (insn.next, st)]
        if m in BRANCHES_ON_ZERO:
            ctx.branch_on_registers(
                self.get(st, ops[0], insn), value(const(0)), 64, BRANCHES_ON_ZERO[m], insn
            )
            return [(branch_target(ops[1], insn)[0], st.copy()), (insn.next, st)]
        # Integer.
        if m == "li":
            self.put(st, ops[0], value(const(parse_int(ops[1]))), insn)
            return nxt
        if m == "lui":
            v = parse_int(ops[1]) << 12
            self.put(st, ops[0], value(const(v - (1 << 32) if v & (1 << 31) else v)), insn)
            return nxt
        if m == "auipc":
            self.put(st, ops[0], value(const(insn.addr + (parse_int(ops[1]) << 12))), insn)
            return nxt
        if m == "mv":
            self.put(st, ops[0], self.get(st, ops[1], insn), insn)
            return nxt
        if m in ("sext.w", "negw", "not", "neg", "zext.w", "seqz", "snez", "sltz", "sgtz"):
            src = self.get(st, ops[1], insn)
            if m == "sext.w":
                val = self.sext32(src, insn)
            elif m == "zext.w":
                val = self.int_op([src], lambda v: vec_zext(v, 32), 64, insn)
            elif m == "not":
                val = self.int_op([src], lambda v: tuple(bit_not(b) for b in v), 64, insn)
            elif m in ("neg", "negw"):
                val = self.add(value(const(0)), src, 64, insn, True)
                if m == "negw":
                    val = self.sext32(val, insn)
            else:
                rel = {"seqz": "eq", "snez": "ne", "sltz": "lt", "sgtz": "gt"}[m]
                val = ctx.compare_to_register(src, value(const(0)), 64, rel, insn)
            self.put(st, ops[0], val, insn)
            return nxt
        mm = re.fullmatch(r"(add|sub|and|or|xor|sll|srl|sra|slt|sltu)(i?)(w?)", m)
        if mm:
            op, is_imm, word = mm.groups()
            a = self.get(st, ops[1], insn)
            imm = re.fullmatch(r"-?(0x[0-9a-f]+|\d+)", ops[2])
            b = value(const(parse_int(ops[2]))) if imm else self.get(st, ops[2], insn)
            width = 32 if word else 64
            if op in ("add", "sub"):
                val = self.add(a, b, width, insn, subtract=(op == "sub"))
            elif op in ("and", "or", "xor"):
                fn = BITWISE[op]
                val = self.int_op([a, b], lambda p, q: vec_map2(fn, p, q), 64, insn)
            elif op in ("slt", "sltu"):
                val = ctx.compare_to_register(a, b, 64, "lt" if op == "slt" else "ltu", insn)
            else:
                n = const_of(vec_of(next(iter(b)))) if len(b) == 1 else None
                if n is None:
                    val = self.int_op([a, b], shift_by_unknown, 64, insn)
                else:
                    n &= width - 1
                    fn = shift_function(op, n, width)
                    val = self.int_op([a], fn, width, insn)
            if word and op not in ("slt", "sltu"):
                val = self.sext32(val, insn) if all(x[0] != "stack" for x in val) else val
            self.put(st, ops[0], val, insn)
            return nxt
        # Memory.
        if m in self.LOADS:
            size, signed = self.LOADS[m]
            val = self.load(st, self.mem(st, ops[1], insn), size, "int", insn, signed)
            self.put(st, ops[0], val, insn)
            return nxt
        if m in self.STORES:
            addr = self.mem(st, ops[1], insn)
            self.store(st, addr, self.STORES[m], "int", self.get(st, ops[0], insn), insn)
            return nxt
        if m in ("flw", "fld", "fsw", "fsd"):
            size = 4 if m[-1] == "w" else 8
            addr = self.mem(st, ops[1], insn)
            if m[1] == "l":
                self.put(st, ops[0], self.load(st, addr, size, "fp", insn), insn)
            else:
                self.store(st, addr, size, "fp", self.get(st, ops[0], insn), insn)
            return nxt
        # Floating point.
        if m in ("fmv.s", "fneg.s"):
            self.fp_move(st, ops, insn, negate=(m == "fneg.s"))
            return nxt
        if m == "fmv.x.w":
            src = self.get(st, ops[1], insn)
            self.put(
                st,
                ops[0],
                lift(lambda a: atom_of_vec(vec_sext(float_to_bits32(a) + (None,) * 32, 32)), src),
                insn,
            )
            return nxt
        if m == "fmv.w.x":
            src = self.get(st, ops[1], insn)
            self.put(st, ops[0], lift(lambda a: to_float(a, insn), src), insn)
            return nxt
        if m in self.FP_ARITH:
            sources = [
                self.get(st, o, insn)
                for o in ops[1:]
                if o not in ("rne", "rtz", "rdn", "rup", "rmm", "dyn")
            ]
            self.put(st, ops[0], ctx.arithmetic(self.FP_ARITH[m], sources, insn), insn)
            return nxt
        if m in ("feq.s", "flt.s", "fle.s"):
            for o in ops[1:]:
                ctx.reject_x(self.get(st, o, insn), "a floating-point compare", insn)
            self.put(st, ops[0], V_UNKNOWN, insn)
            return nxt
        if m.startswith("fcvt.") or m in ("fclass.s", "fmv.x.d", "fmv.d.x"):
            ctx.reject_x(self.get(st, ops[1], insn), "a conversion", insn)
            self.put(st, ops[0], V_UNKNOWN, insn)
            return nxt
        if m in ("frflags", "frrm", "frcsr", "csrr", "csrrw", "csrrs", "csrrc"):
            self.put(st, ops[0], V_UNKNOWN, insn)
            return nxt
        if m in ("fsflags", "fsrm", "fscsr", "csrw", "csrs", "csrc", "fsflagsi", "fsrmi"):
            if len(ops) == 2:
                self.put(st, ops[0], V_UNKNOWN, insn)
            return nxt
        raise NotUnderstood(f"{insn}: an instruction the check does not know")


class Mips(ZeroRegisterMachine):
    """32-bit MIPS, o32, hard float with 32-bit floating-point registers."""

    word = 32
    displacement, fp_prefix = r"-?(?:0x[0-9a-f]+|\d+)", "$"

    sp, link = "sp", "ra"
    fp_args, fp_return = ("$f12", "$f14"), "$f0"
    # A float first argument takes the first argument word: scalbnf's
    # exponent travels in the second, a1.
    int_args = ("a1",)
    callee_saved = {f"s{i}" for i in range(9)} | {"sp", "fp"} | {f"$f{i}" for i in range(20, 32)}

    def entry_state(self, function):
        st = super().entry_state(function)
        st.set("t9", value(const(function.start)))  # PIC: t9 holds the callee's address
        return st

    GPRS = {
        "zero",
        "at",
        "v0",
        "v1",
        "a0",
        "a1",
        "a2",
        "a3",
        "t0",
        "t1",
        "t2",
        "t3",
        "t4",
        "t5",
        "t6",
        "t7",
        "t8",
        "t9",
        "s0",
        "s1",
        "s2",
        "s3",
        "s4",
        "s5",
        "s6",
        "s7",
        "s8",
        "k0",
        "k1",
        "gp",
        "sp",
        "fp",
        "ra",
    }

    def reg(self, text, insn):
        text = text.strip()
        if text == "s8":
            return "fp"
        if text in self.GPRS or re.fullmatch(r"\$f\d+|\$fcc\d", text):
            return text
        raise NotUnderstood(f"{insn}: register {text}")

    def pair(self, text, insn):
        """The two single registers of an even register pair, in memory order."""
        n = int(self.reg(text, insn)[2:])
        low, high = f"$f{n}", f"$f{n + 1}"
        return [high, low] if self.big_endian else [low, high]

    BRANCHES = {"beq": "eq", "bne": "ne"}
    FP_ARITH = {
        "mul.s": "mul",
        "div.s": "div",
        "add.s": "add",
        "sub.s": "sub",
        "abs.s": "abs",
        "sqrt.s": "sqrt",
        "madd.s": "fma",
        "msub.s": "fma",
    }
    CONTROL = (
        ("b", "bal", "j", "jal", "jalr", "jr", "beq", "bne")
        + tuple(BRANCHES_ON_ZERO)
        + ("bc1t", "bc1f")
    )

    def step(self, ctx, st, insn):
        m = insn.mnemonic
        if m not in self.CONTROL:
            if re.fullmatch(r"(b\w*l|bc1[tf]l)", m):
                raise NotUnderstood(f"{insn}: a branch-likely instruction")
            return self.plain(ctx, st, insn)
        ops = split_operands(insn.operands)
        # A branch reads its operands, then its delay slot runs, then it
        # transfers control.
        delay = ctx.program.insns.get(insn.next)
        if delay is None or delay.mnemonic in self.CONTROL:
            raise NotUnderstood(f"{insn}: a delay slot the check cannot follow")
        after = delay.next
        taken = None
        if m in self.BRANCHES:
            ctx.branch_on_registers(
                self.get(st, ops[0], insn), self.get(st, ops[1], insn), 32, self.BRANCHES[m], insn
            )
            taken = branch_target(ops[2], insn)[0]
        elif m in BRANCHES_ON_ZERO:
            ctx.branch_on_registers(
                self.get(st, ops[0], insn), value(const(0)), 32, BRANCHES_ON_ZERO[m], insn
            )
            taken = branch_target(ops[1], insn)[0]
        elif m in ("bc1t", "bc1f"):
            cc = ops[0] if len(ops) == 2 else "$fcc0"
            if is_x(st.get(cc)):
                raise Rejected(f"{insn}: a branch on a floating-point compare of x")
            taken = branch_target(ops[-1], insn)[0]
        target_reg = st.get(self.reg(ops[-1], insn)) if m in ("jr", "jalr") else None
        [(_, st)] = self.plain(ctx, st, delay)
        if taken is not None:
            return [(taken, st.copy()), (after, st)]
        if m in ("jr", "jalr"):
            if m == "jr" and ops[-1] == "ra":
                return self.do_return(ctx, st, insn)
            if len(target_reg) != 1:
                raise NotUnderstood(f"{insn}: an indirect branch to one of several places")
            atom = next(iter(target_reg))
            if atom[0] == "sym":
                # through the global offset table to another library
                return self.call_out(ctx, st, atom[1], insn, m == "jr", after)
            if atom[0] == "const":
                return self.call(ctx, st, atom[1], None, insn, tail=(m == "jr"), return_to=after)
            raise NotUnderstood(f"{insn}: an indirect branch")
        target, annotation = branch_target(ops[-1], insn)
        return self.call(ctx, st, target, annotation, insn, tail=(m in ("b", "j")), return_to=after)

    def plain(self, ctx, st, insn):
        m = insn.mnemonic
        ops = split_operands(insn.operands)
        nxt = [(insn.next, st)]
        if m in ("nop", "ssnop", "ehb", "sync"):
            return nxt
        if m == "lui":
            self.put(st, ops[0], value(const(parse_int(ops[1]) << 16)), insn)
            return nxt
        if m == "li":
            self.put(st, ops[0], value(const(parse_int(ops[1]))), insn)
            return nxt
        if m == "move":
            self.put(st, ops[0], self.get(st, ops[1], insn), insn)
            return nxt
        if m in ("addiu", "addu", "subu", "addi", "add", "sub"):
            a = self.get(st, ops[1], insn)
            imm = re.fullmatch(r"-?(0x[0-9a-f]+|\d+)", ops[2])
            b = value(const(parse_int(ops[2]))) if imm else self.get(st, ops[2], insn)
            self.put(st, ops[0], self.add(a, b, 32, insn, subtract=m.startswith("sub")), insn)
            return nxt
        if m in ("and", "or", "xor", "nor", "andi", "ori", "xori"):
            a = self.get(st, ops[1], insn)
            imm = m.endswith("i")
            b = value(const(parse_int(ops[2]) & 0xFFFF)) if imm else self.get(st, ops[2], insn)
            fn = BITWISE[m.rstrip("i")]
            self.put(
                st, ops[0], self.int_op([a, b], lambda p, q: vec_map2(fn, p, q), 32, insn), insn
            )
            return nxt
        if m in ("sll", "srl", "sra", "rotr"):
            n = parse_int(ops[2])
            fn = shift_function(m, n, 32)
            self.put(st, ops[0], self.int_op([self.get(st, ops[1], insn)], fn, 32, insn), insn)
            return nxt
        if m in ("ext", "ins"):
            pos, size = parse_int(ops[2]), parse_int(ops[3])
            src = self.get(st, ops[1], insn)
            if m == "ext":
                val = self.int_op([src], lambda v: vec_zext(vec_shr(v, pos, 32), size), 32, insn)
            else:
                val = self.int_op(
                    [self.get(st, ops[0], insn), src],
                    lambda old, new: vec_insert(old, new, pos, size),
                    32,
                    insn,
                )
            self.put(st, ops[0], val, insn)
            return nxt
        if m in ("seb", "seh"):
            width = 8 if m == "seb" else 16
            self.put(
                st,
                ops[0],
                self.int_op(
                    [self.get(st, ops[1], insn)],
                    lambda v: vec_zext(vec_sext(v, width), 32),
                    32,
                    insn,
                ),
                insn,
            )
            return nxt
        if m in ("slt", "sltu", "slti", "sltiu"):
            a = self.get(st, ops[1], insn)
            imm = m.endswith("i") or m.endswith("iu")
            b = (
                value(const(parse_int(ops[2]) & MASK64 if m == "sltiu" else parse_int(ops[2])))
                if imm
                else self.get(st, ops[2], insn)
            )
            rel = "ltu" if m.endswith("u") else "lt"
            self.put(st, ops[0], ctx.compare_to_register(a, b, 32, rel, insn), insn)
            return nxt
        if m in ("movn", "movz", "movt", "movf", "movn.s", "movz.s", "movt.s", "movf.s"):
            cond = (
                self.get(st, ops[2], insn)
                if m[:4] in ("movn", "movz")
                else st.get(ops[2] if len(ops) > 2 else "$fcc0")
            )
            if is_x(cond):
                raise Rejected(f"{insn}: a conditional move steered by x")
            self.put(
                st,
                ops[0],
                join_values(self.get(st, ops[0], insn), self.get(st, ops[1], insn)),
                insn,
            )
            return nxt
        if m in ("lw", "lh", "lhu", "lb", "lbu"):
            size = {"w": 4, "h": 2, "b": 1}[m[1]]
            self.put(
                st,
                ops[0],
                self.load(
                    st, self.mem(st, ops[1], insn), size, "int", insn, signed=not m.endswith("u")
                ),
                insn,
            )
            return nxt
        if m in ("sw", "sh", "sb"):
            size = {"w": 4, "h": 2, "b": 1}[m[1]]
            self.store(
                st, self.mem(st, ops[1], insn), size, "int", self.get(st, ops[0], insn), insn
            )
            return nxt
        if m in ("lwc1", "swc1"):
            addr = self.mem(st, ops[1], insn)
            if m == "lwc1":
                self.put(st, ops[0], self.load(st, addr, 4, "fp", insn), insn)
            else:
                self.store(st, addr, 4, "fp", self.get(st, ops[0], insn), insn)
            return nxt
        if m in ("ldc1", "sdc1"):
            addr = self.mem(st, ops[1], insn)
            for i, r in enumerate(self.pair(ops[0], insn)):
                a = stack_address_plus(addr, 4 * i)
                if m == "ldc1":
                    st.set(r, self.load(st, a, 4, "fp", insn))
                else:
                    self.store(st, a, 4, "fp", st.get(r), insn)
            return nxt
        if m == "mfc1":
            src = self.get(st, ops[1], insn)
            self.put(st, ops[0], lift(to_integer, src), insn)
            return nxt
        if m == "mtc1":
            src = self.get(st, ops[0], insn)
            self.put(st, ops[1], lift(lambda a: to_float(a, insn), src), insn)
            return nxt
        if m in ("mov.s", "neg.s"):
            self.fp_move(st, ops, insn, negate=(m == "neg.s"))
            return nxt
        if m == "mov.d":
            d, s = int(ops[0][2:]), int(ops[1][2:])
            for i in (0, 1):
                st.set(f"$f{d + i}", st.get(f"$f{s + i}"))
            return nxt
        if m in self.FP_ARITH:
            sources = [self.get(st, o, insn) for o in ops[1:]]
            self.put(st, ops[0], ctx.arithmetic(self.FP_ARITH[m], sources, insn), insn)
            return nxt
        mm = re.fullmatch(r"c\.(\w+)\.s", m)
        if mm:
            cc = "$fcc0"
            if ops[0].startswith("$fcc"):
                cc, ops = ops[0], ops[1:]
            for o in ops:
                ctx.reject_x(self.get(st, o, insn), "a floating-point compare", insn)
            st.set(cc, V_UNKNOWN)
            return nxt
        if re.fullmatch(r"(trunc|round|floor|ceil|cvt)\.\w\.\w", m):
            ctx.reject_x(self.get(st, ops[1], insn), "a conversion", insn)
            self.put(st, ops[0], V_UNKNOWN, insn)
            if m.endswith(".d") or m.startswith("cvt.d"):
                raise NotUnderstood(f"{insn}: a double-precision conversion")
            return nxt
        if m in ("cfc1", "ctc1"):
            if m == "cfc1":
                self.put(st, ops[0], V_UNKNOWN, insn)
            return nxt
        raise NotUnderstood(f"{insn}: an instruction the check does not know")


def machine_for(elf):
    if elf.machine == 62:
        return X86(True)
    if elf.machine == 3:
        return X86(False)
    if elf.machine in (20, 21):
        return PowerPC(elf.machine == 21)
    if elf.machine == 183:
        return AArch64()
    if elf.machine == 40:
        return Arm()
    if elf.machine == 22:
        return S390x()
    if elf.machine == 243:
        return RiscV()
    if elf.machine == 8:
        return Mips()
    raise NotUnderstood(f"ELF machine {elf.machine}: no table for it")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--readelf", required=True)
    parser.add_argument("library")
    args = parser.parse_args()
    try:
        analysis = Analysis(Program(args.objdump, args.readelf, args.library))
        analysis.run()
    except Rejected as failure:
        print(f"{args.library}: x is read where the routine may not read it:\n  {failure}")
        return 1
    except NotUnderstood as failure:
        print(
            f"{args.library}: the check cannot follow the code, so it vouches for nothing:\n  {failure}"
        )
        return 1
    print(f"{args.library}: x is read only by")
    for kind in READS:
        print(f"  the {kind}: " + ", ".join(f"{a:x}" for a in sorted(analysis.reads[kind])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
