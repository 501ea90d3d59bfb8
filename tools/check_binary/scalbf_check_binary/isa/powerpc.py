"""32-bit PowerPC (System V), 64-bit PowerPC ELFv1 and ELFv2: the
integer and floating-point instructions, the condition register, the
carry, and the VSX moves that 64-bit compilers use for binary32 bits."""

import re

from ..errors import NotUnderstood
from ..machine import Machine, branch_target, handles, parse_int
from ..values import (
    ADDRESS_KINDS, BITWISE, UNKNOWN, V_UNKNOWN, arithmetic, atom_from_x, atom_of_vec, bit_from_x,
    const, float_bits, from_x, lift, negated, relation_bit, settled_bit, shift, to_float,
    unfollowed, value, vec_map, vec_of, vec_rotl, vec_sext, vec_zext,
)

# The most values of a register bounded by a compare that the check
# follows one by one (a jump table's index).
TABLE_LIMIT = 64
# The bits of a condition-register field, in order.
CR_BITS = ("lt", "gt", "eq", "so")
# A branch's condition: (bit, whether it is negated).
CONDITIONS = {
    "lt": ("lt", False), "gt": ("gt", False), "eq": ("eq", False), "so": ("so", False),
    "un": ("so", False), "ge": ("lt", True), "nl": ("lt", True), "le": ("gt", True),
    "ng": ("gt", True), "ne": ("eq", True), "ns": ("so", True), "nu": ("so", True),
}
FP_ARITHMETIC = {
    "fmuls": "mul", "fmul": "mul", "fdivs": "div", "fdiv": "div", "fadds": "add", "fadd": "add",
    "fsubs": "sub", "fsub": "sub", "xsmulsp": "mul", "xsdivsp": "div", "xsaddsp": "add",
    "xssubsp": "sub", "xsmuldp": "mul", "xsdivdp": "div", "xsadddp": "add", "xssubdp": "sub",
    "fmadds": "fma", "fmsubs": "fma", "fnmadds": "fma", "fnmsubs": "fma",
}
FP_UNARY = ("fabs", "fnabs", "frsp", "fsqrts", "fsqrt", "xsabsdp", "xsnabsdp", "fres", "frsqrte")
CONVERSIONS = ("fctiwz", "fctiw", "fctidz", "fctid", "fctiwuz", "fctiduz", "fcfid", "fcfids",
               "fcfidu", "fcfidus", "xscvdpsxws", "xscvdpuxws", "xscvdpsxds", "xscvdpuxds",
               "xscvsxdsp", "xscvuxdsp", "xscvsxddp", "xvcvsxwdp", "frin", "friz", "frip", "frim",
               "xsrdpi", "xsrdpiz")
LOADS = {"lwz": (4, "int", False), "lwa": (4, "int", True), "ld": (8, "int", False),
         "lhz": (2, "int", False), "lha": (2, "int", True), "lbz": (1, "int", False),
         "lfs": (4, "fp", False), "lfd": (8, "fp", False), "lxsspx": (4, "fp", False),
         "lxsdx": (8, "fp", False), "lfiwax": (4, "raw", True), "lfiwzx": (4, "raw", False)}
STORES = {"stw": (4, "int"), "std": (8, "int"), "sth": (2, "int"), "stb": (1, "int"),
          "stfs": (4, "fp"), "stfd": (8, "fp"), "stxsspx": (4, "fp"), "stxsdx": (8, "fp")}
CR_OPERATIONS = {
    "cror": lambda a, b: BITWISE["or"](a, b), "crnor": lambda a, b: BITWISE["nor"](a, b),
    "crand": lambda a, b: BITWISE["and"](a, b), "crandc": lambda a, b: BITWISE["andc"](a, b),
    "creqv": lambda a, b: BITWISE["xnor"](a, b), "crxor": lambda a, b: BITWISE["xor"](a, b),
    "crorc": lambda a, b: BITWISE["orc"](a, b), "crnand": lambda a, b: BITWISE["nand"](a, b),
}


class PowerPC(Machine):
    sp, link = "r1", "lr"
    fp_args, fp_return = ("f1", "f2"), "f1"
    call_args, int_return = ("r3", "r4", "r5"), "r3"
    callee_saved = ({f"r{i}" for i in range(13, 32)} | {"r1", "r2"}
                    | {f"f{i}" for i in range(14, 32)} | {"cr2", "cr3", "cr4"})
    # a floating-point register holds binary64, which stfd and stxsdx store
    binary32_at_lowest = False

    def __init__(self, header):
        self.word = 64 if header.is64 else 32
        self.big_endian = not header.little_endian
        self.elfv2 = header.is64 and ((header.flags & 3) == 2 or header.little_endian)
        # A float argument takes a general register's place on 64-bit
        # PowerPC: scalbnf's exponent is in r4 there, in r3 on 32-bit.
        self.int_args = ("r4",) if header.is64 else ("r3",)

    # Entry: ELFv1's symbols name function descriptors (code address, TOC
    # pointer); ELFv2's global entry finds the TOC from r12, which holds it.

    def descriptor(self, library, symbol):
        section = library.section_of(symbol.value)
        if self.word == 64 and not self.elfv2 and section is not None and section.name == ".opd":
            entry = library.constant_word(symbol.value, 8)
            toc = library.constant_word(symbol.value + 8, 8)
            if entry is None or entry[0] != "const":
                raise NotUnderstood(f"the function descriptor of {symbol.name} is not known")
            return entry[1], toc
        return symbol.value, None

    def function_entry(self, library, symbol):
        return self.descriptor(library, symbol)[0]

    def entry(self, ctx, symbol):
        addr, toc = self.descriptor(ctx.library, symbol)
        st = self.entry_state(ctx, addr)
        self.enter(st, addr, toc)
        return addr, st

    def enter(self, st, addr, toc):
        if toc is not None:
            st.set("r2", value(toc))
        if self.elfv2:
            st.set("r12", value(const(addr)))

    def load_from_function(self, name, offset, size, view):
        """ELFv1's function addresses are those of descriptors: their first
        doubleword is the function's code, which a call through a register
        takes, as the function itself."""
        if self.word == 64 and not self.elfv2 and offset == 0 and size == 8 and view == "int":
            return value(("sym", name))
        return V_UNKNOWN

    def enter_function(self, st, library, symbol):
        self.enter(st, *self.descriptor(library, symbol))

    # Operands.

    def reg(self, text):
        text = text.strip()
        m = re.fullmatch(r"(r|f|vs|cr|v)(\d+)", text)
        if not m:
            raise NotUnderstood(f"register {text}")
        kind, n = m.group(1), int(m.group(2))
        if kind == "vs":
            return f"f{n}" if n < 32 else f"v{n - 32}"
        return f"{kind}{n}"

    def gpr_or_zero(self, st, text):
        """A base register where r0 means the number 0."""
        return value(const(0)) if text.strip() in ("r0", "0") else st.get(self.reg(text))

    def ea(self, st, text):
        m = re.fullmatch(r"(-?\d+)\((r\d+)\)", text.strip())
        if not m:
            raise NotUnderstood(f"memory operand {text}")
        disp, base = int(m.group(1)), m.group(2)
        if base == "r0":
            return ("abs", disp & ((1 << self.word) - 1)), None, disp
        return self.address(st, base, disp), base, disp

    def ea_indexed(self, st, ra, rb):
        return self.indexed_address(self.gpr_or_zero(st, ra), st.get(self.reg(rb)))

    def set_gpr(self, st, r, val):
        st.set(r, self.to_word(val))

    def record(self, st, result, insn):
        """A record form ('.') sets cr0 from its result, compared with 0."""
        st.set("cr0", self.compare(result, value(const(0)), self.word, True, insn, kind="test"))

    def ops(self, insn):
        return [o.strip() for o in insn.operands.split(",")] if insn.operands else []

    def step(self, ctx, st, insn):
        out = super().step(ctx, st, insn)
        if insn.mnemonic.endswith(".") and insn.mnemonic.startswith(("f", "mffs", "mtfs")):
            # a floating-point record form sets cr1 from the FPSCR's FX,
            # FEX, VX and OX, which arithmetic on x sets
            for _, successor in out:
                successor.set("cr1", value(("crbits", (("poison", insn.addr),) * 4)))
        return out

    def mnemonic(self, insn):
        m = insn.mnemonic.rstrip("+-")
        if m in self.table:
            return m
        if m.endswith(".") and m[:-1] in self.table and m not in ("andi.", "andis."):
            return m[:-1]
        if re.fullmatch(r"b(lt|gt|eq|ne|ge|nl|le|ng|so|ns|un|nu)(lr|ctr)?l?", m):
            return "bcc"
        if re.fullmatch(r"isel(lt|gt|eq|so)?", m):
            return "isel"
        return m

    # The condition register: each field holds the flags of a compare, or
    # its four bits one by one ('crbits').

    def cr_field_bit(self, ctx, st, field, which, insn):
        """The bit lt, gt, eq or so of a condition-register field."""
        bits = set()
        for atom in st.get(field):
            if atom[0] == "cmp":
                bit = None if which == "so" else relation_bit(atom, which, insn)
            elif atom[0] == "crbits":
                bit = atom[1][CR_BITS.index(which)]
            else:
                bit = None
            bits.add(bit)
        if len(bits) == 1:
            return bits.pop()
        if any(isinstance(b, tuple) for b in bits):
            raise NotUnderstood("condition fields of different compares of x meet here")
        return None

    def cr_operand(self, text):
        """(field, bit) of a condition-register bit operand."""
        text = text.strip()
        m = re.fullmatch(r"(?:4\*(cr\d)\+)?(lt|gt|eq|so|un)", text)
        if m:
            return m.group(1) or "cr0", "so" if m.group(2) == "un" else m.group(2)
        if re.fullmatch(r"\d+", text):
            n = int(text)
            return f"cr{n // 4}", CR_BITS[n % 4]
        raise NotUnderstood(f"condition-register bit {text}")

    def field_bits(self, ctx, st, field, insn):
        return tuple(settled_bit(lambda w=w: self.cr_field_bit(ctx, st, field, w, insn), insn.addr)
                     for w in CR_BITS)

    # Control.

    @handles("nop", "isync", "sync", "lwsync", "hwsync", "eieio", "dcbt", "dcbtst", "dcbtct",
             "dcbtstct")
    def nothing(self, ctx, st, insn):
        return None

    @handles("b", "bl")
    def branch(self, ctx, st, insn):
        target = branch_target(self.ops(insn)[-1])
        return self.call(ctx, st, target, insn, tail=insn.mnemonic == "b")

    @handles("blr")
    def blr(self, ctx, st, insn):
        return self.do_return(ctx, st, insn)

    @handles("bctr", "bctrl", "blrl")
    def branch_register(self, ctx, st, insn):
        m = insn.mnemonic
        target = st.get("ctr" if m.startswith("bctr") else "lr")
        return self.transfer(ctx, st, target, insn, tail=not m.endswith("l"))

    @handles("bcl")
    def bcl(self, ctx, st, insn):
        ops = self.ops(insn)
        if ops[0] != "20" or ops[1] not in ("31", "4*cr7+so"):
            raise NotUnderstood("a conditional branch and link")
        # branch always and link: position-independent code reading its
        # own address
        st.set("lr", value(const(insn.next)))
        return [(branch_target(ops[-1]), st)]

    @handles("bcc")
    def bcc(self, ctx, st, insn):
        m = re.fullmatch(r"b(\w\w)(lr|ctr)?(l?)", insn.mnemonic.rstrip("+-"))
        ops = self.ops(insn)
        field = "cr0"
        if ops and re.fullmatch(r"(4\*)?cr\d", ops[0]):
            field = ops[0].replace("4*", "")
            ops = ops[1:]
        which, inverted = CONDITIONS[m.group(1)]
        bit = self.cr_field_bit(ctx, st, field, which, insn)
        if inverted:
            bit = BITWISE["xor"](bit, 1)
        out = []
        for taken, branch_state in self.bounded(ctx.decisions(st, bit, insn), st, field, which,
                                                inverted):
            branch_state.note(f"{insn.addr:x} {'taken' if taken else 'not taken'}")
            if not taken:
                out.append((insn.next, branch_state))
            elif m.group(2) == "lr":
                out += self.do_return(ctx, branch_state, insn)
            elif m.group(2) == "ctr":
                out += self.transfer(ctx, branch_state, branch_state.get("ctr"), insn,
                                     tail=not m.group(3))
            elif m.group(3):
                out += self.call(ctx, branch_state, branch_target(ops[-1]), insn, tail=False)
            else:
                out.append((branch_target(ops[-1]), branch_state))
        return out

    def bounded(self, outcomes, st, field, which, inverted):
        """The outcomes of a branch on an unsigned compare of a register
        whose value is not known with a small constant (cmplwi, cmpldi): on
        the way where the register is at most the constant, one way for each
        value it may hold, so that a jump table indexed by it is known."""
        flags = st.get(field)
        if which != "gt" or len(outcomes) != 2 or len(flags) != 1:
            return outcomes
        atom = next(iter(flags))
        compare = self.library.code.get((atom[1], st.mode)) if atom[0] == "cmp" else None
        if compare is None or compare.mnemonic not in ("cmplwi", "cmpldi"):
            return outcomes
        ops = self.ops(compare)
        if re.fullmatch(r"cr\d", ops[0]):
            ops = ops[1:]
        reg, limit = self.reg(ops[0]), parse_int(ops[1]) & 0xFFFF
        width = 32 if compare.mnemonic == "cmplwi" else 64
        old = st.get(reg)
        # the compare must bound the whole register: on 64-bit PowerPC
        # cmplwi does so only where the high word is known to be zero
        if (limit > TABLE_LIMIT or len(old) != 1 or from_x(old)
                or next(iter(old))[0] == "const"):
            return outcomes
        if width < self.word and any(b != 0 for b in vec_of(next(iter(old)))[width:]):
            return outcomes
        # The register it was copied from just before the compare, and stores
        # of either between the compare and the branch (clang -O0 keeps the
        # index on the stack), hold the same value.
        same = {reg}
        copy = self.library.code.get((compare.addr - 4, st.mode))
        if copy is not None and copy.mnemonic == "mr" and self.reg(self.ops(copy)[0]) == reg \
                and st.get(self.reg(self.ops(copy)[1])) == old:
            same.add(self.reg(self.ops(copy)[1]))
        slots, between = [], self.library.insn(compare.next, st.mode)
        while between.addr < self.analysis.current_insn.addr:
            store_ops = self.ops(between)
            if between.mnemonic not in ("stw", "std") or self.reg(store_ops[0]) not in same:
                slots = []
                break
            slots.append((self.ea(st, store_ops[1])[0], 4 if between.mnemonic == "stw" else 8))
            between = self.library.insn(between.next, st.mode)
        out = []
        for taken, branch in outcomes:
            # gt set means the register is above the constant
            if taken != inverted:
                out.append((taken, branch))
                continue
            for k in range(limit + 1):
                each = branch.copy()
                for copied in same:
                    each.set(copied, value(const(k)))
                for at, size in slots:
                    if at[0] == "stack":
                        self.store(each, at, size, "int", value(const(k)))
                out.append((taken, each))
        return out

    @handles("mflr", "mfctr")
    def move_from_special(self, ctx, st, insn):
        self.set_gpr(st, self.reg(self.ops(insn)[0]), st.get(insn.mnemonic[2:]))
        return None

    @handles("mtlr", "mtctr")
    def move_to_special(self, ctx, st, insn):
        st.set(insn.mnemonic[2:], st.get(self.reg(self.ops(insn)[0])))
        return None

    # Compares and the condition register.

    @handles("cmpw", "cmplw", "cmpd", "cmpld", "cmpwi", "cmplwi", "cmpdi", "cmpldi")
    def cmp(self, ctx, st, insn):
        m, ops = insn.mnemonic, self.ops(insn)
        field = "cr0"
        if re.fullmatch(r"cr\d", ops[0]):
            field, ops = ops[0], ops[1:]
        a = st.get(self.reg(ops[0]))
        signed = "l" not in m[3:]
        if m.endswith("i"):
            imm = parse_int(ops[1])
            b = value(const(imm if signed else imm & 0xFFFF))
        else:
            b = st.get(self.reg(ops[1]))
        st.set(field, self.compare(a, b, 32 if "w" in m else 64, signed, insn))
        return None

    @handles("fcmpu", "fcmpo", "xscmpudp", "xscmpodp")
    def fcmp(self, ctx, st, insn):
        """A compare into a condition field: lt, gt, eq and unordered."""
        ops = self.ops(insn)
        field = self.reg(ops[0])
        a, b = (st.get(self.reg(r)) for r in ops[1:3])
        lt, eq, gt, un = self.fp_relations(ctx, a, b, insn, signalling="o" in insn.mnemonic[4:])
        st.set(field, V_UNKNOWN if lt is None and un is None
               else value(("crbits", (lt, gt, eq, un))))
        return None

    @handles("xscmpeqdp", "xscmpgtdp", "xscmpgedp")
    def fp_compare_mask(self, ctx, st, insn):
        """POWER9's compare into a mask, all ones where the relation holds
        (eq is quiet, gt and ge signal)."""
        ops = self.ops(insn)
        a, b = (st.get(self.reg(r)) for r in ops[1:3])
        lt, eq, gt, _ = self.fp_relations(ctx, a, b, insn,
                                          signalling=insn.mnemonic != "xscmpeqdp")
        bit = {"xscmpeqdp": eq, "xscmpgtdp": gt,
               "xscmpgedp": BITWISE["or"](gt, eq)}[insn.mnemonic]
        st.set(self.reg(ops[0]), value(atom_of_vec((bit,) * 64)))
        return None

    @handles(*CR_OPERATIONS, "crnot", "crmove", "crset", "crclr")
    def cr_operation(self, ctx, st, insn):
        m, ops = insn.mnemonic, [self.cr_operand(o) for o in self.ops(insn)]
        sources = [settled_bit(lambda f=f, w=w: self.cr_field_bit(ctx, st, f, w, insn), insn.addr)
                   for f, w in ops[1:]]
        if m == "crnot":
            bit = BITWISE["xor"](sources[0], 1)
        elif m == "crmove":
            bit = sources[0]
        elif m in ("crset", "crclr"):
            bit = int(m == "crset")
        else:
            bit = CR_OPERATIONS[m](*sources)
        field, which = ops[0]
        bits = list(self.field_bits(ctx, st, field, insn))
        bits[CR_BITS.index(which)] = bit
        st.set(field, value(("crbits", tuple(bits))))
        return None

    @handles("mcrf")
    def mcrf(self, ctx, st, insn):
        """A condition field copied to another."""
        ops = self.ops(insn)
        st.set(self.reg(ops[0]), st.get(self.reg(ops[1])))
        return None

    @handles("mfcr", "mfocrf")
    def mfcr(self, ctx, st, insn):
        ops = self.ops(insn)
        fields = range(8)
        if insn.mnemonic == "mfocrf":
            mask = parse_int(ops[1])
            fields = [n for n in range(8) if mask & (0x80 >> n)]
        bits = [None] * 32
        for n in fields:
            for i, b in enumerate(self.field_bits(ctx, st, f"cr{n}", insn)):
                bits[31 - (4 * n + i)] = b
        self.set_gpr(st, self.reg(ops[0]), value(atom_of_vec(tuple(bits) + (0,) * 32)))
        return None

    @handles("setbc", "setbcr", "setnbc", "setnbcr")
    def set_from_cr_bit(self, ctx, st, insn):
        """POWER10's copy of one condition-register bit to a whole register:
        1 or 0 (setbc), its complement (setbcr), -1 or 0 (setnbc, setnbcr)."""
        ops = self.ops(insn)
        field, which = self.cr_operand(ops[1])
        bit = settled_bit(lambda: self.cr_field_bit(ctx, st, field, which, insn), insn.addr)
        if insn.mnemonic.endswith("r"):
            bit = BITWISE["xor"](bit, 1)
        high = bit if insn.mnemonic.startswith("setn") else 0
        self.set_gpr(st, self.reg(ops[0]), value(atom_of_vec((bit,) + (high,) * 63)))
        return None

    @handles("mtcrf", "mtocrf")
    def mtcrf(self, ctx, st, insn):
        ops = self.ops(insn)
        mask, src = parse_int(ops[0]), st.get(self.reg(ops[1]))
        for n in range(8):
            if mask & (0x80 >> n):
                st.set(f"cr{n}", lift(lambda a, n=n: ("crbits", tuple(
                    vec_of(a)[31 - (4 * n + i)] for i in range(4))), src))
        return None

    @handles("isel")
    def isel(self, ctx, st, insn):
        ops = self.ops(insn)
        m = insn.mnemonic
        if m == "isel":
            field, which = self.cr_operand(ops[3])
        else:
            field, which = (ops[3] if len(ops) > 3 else "cr0"), m[4:]
        bit = self.cr_field_bit(ctx, st, field, which, insn)
        a, b = self.gpr_or_zero(st, ops[1]), st.get(self.reg(ops[2]))
        out = []
        for outcome, branch_state in ctx.decisions(st, bit, insn):
            self.set_gpr(branch_state, self.reg(ops[0]), a if outcome else b)
            out.append((insn.next, branch_state))
        return out

    # Integer arithmetic, with the carry in 'ca' (one bit).

    @handles("pli", "pla")
    def prefixed_immediate(self, ctx, st, insn):
        """POWER10's prefixed loads of a 34-bit immediate, and of an address
        relative to the instruction's (objdump's annotation names it)."""
        ops = self.ops(insn)
        if insn.mnemonic == "pli":
            self.set_gpr(st, self.reg(ops[0]), value(const(parse_int(ops[1].split()[0]))))
            return None
        m = re.search(r"#\s*([0-9a-f]+)", insn.text)
        if not m or not ops[1].split()[0].lstrip("-").isdigit():
            raise NotUnderstood("pla without its target")
        self.set_gpr(st, self.reg(ops[0]), value(const(int(m.group(1), 16))))
        return None

    @handles("pld", "plwz", "plwa")
    def prefixed_load(self, ctx, st, insn):
        """POWER10's prefixed loads relative to the instruction's address
        (objdump's annotation names it), as ELFv2 calls load a PLT slot."""
        ops = self.ops(insn)
        m = re.search(r"#\s*([0-9a-f]+)", insn.text)
        offset = ops[1].split()[0] if len(ops) > 1 else ""
        if not m or not offset.lstrip("-").isdigit() or (
                insn.addr + int(offset)) & ((1 << 64) - 1) != int(m.group(1), 16):
            raise NotUnderstood(f"{insn.mnemonic} other than relative to its own address")
        size, signed = {"pld": (8, False), "plwz": (4, False), "plwa": (4, True)}[insn.mnemonic]
        self.set_gpr(st, self.reg(ops[0]),
                     self.load(st, ("abs", int(m.group(1), 16)), size, "int", signed))
        return None

    @handles("li", "lis")
    def load_immediate(self, ctx, st, insn):
        ops = self.ops(insn)
        imm = parse_int(ops[1]) << (16 if insn.mnemonic == "lis" else 0)
        self.set_gpr(st, self.reg(ops[0]), value(const(imm)))
        return None

    @handles("addi", "addis", "subi", "addic", "subic")
    def add_immediate(self, ctx, st, insn):
        m, ops = self.mnemonic(insn), self.ops(insn)
        imm = parse_int(ops[2]) << (16 if m == "addis" else 0)
        if m.startswith("sub"):
            imm = -imm
        if m in ("addi", "addis", "subi"):
            src = self.gpr_or_zero(st, ops[1])
        else:
            src = st.get(self.reg(ops[1]))
        result = self.add(src, value(const(imm)), self.word, insn)
        if m in ("addic", "subic"):
            # the carry out of the word: the immediate sign-extended to it
            self.carry(st, src, value(const(imm & ((1 << self.word) - 1))), insn,
                       lambda p, q: p + q)
        self.set_gpr(st, self.reg(ops[0]), result)
        if insn.mnemonic.endswith("."):
            self.record(st, result, insn)
        return None

    def carry(self, st, a, b, insn, fn, carry_in=0):
        """Sets ca, the carry out of fn on a and b (and the carry in)."""
        width = self.word

        def out_bit(p, q):
            c = (carry_in,) + (0,) * 63
            # the operands of the word's width, the sum one bit wider
            vec = arithmetic(lambda x, y, z: (fn(x, y) + z) >> width,
                             [vec_zext(p, width), vec_zext(q, width), c], width + 1)
            return atom_of_vec((vec[0],) + (0,) * 63)
        st.set("ca", self.int_op([a, b], lambda p, q: vec_of(out_bit(p, q)), 1, insn))

    def ca(self, st):
        vals = st.get("ca")
        bits = {vec_of(a)[0] for a in vals}
        return bits.pop() if len(bits) == 1 else None

    @handles("subfic")
    def subtract_from_immediate(self, ctx, st, insn):
        """rd = imm - ra, the carry 'imm >= ra', unsigned."""
        ops = self.ops(insn)
        a = st.get(self.reg(ops[1]))
        imm = value(const(parse_int(ops[2])))
        result = self.add(imm, a, self.word, insn, subtract=True)
        flags = self.compare(imm, a, self.word, False, insn)
        bit = settled_bit(lambda: ctx.condition(st, flags, "geu", insn), insn.addr)
        st.set("ca", value(atom_of_vec((bit,) + (0,) * 63)))
        self.set_gpr(st, self.reg(ops[0]), result)
        return None

    @handles("stmw", "lmw")
    def multiple_words(self, ctx, st, insn):
        """The registers from rs (or rd) to r31, stored or loaded a word each
        from the address on."""
        ops = self.ops(insn)
        first = int(self.reg(ops[0])[1:])
        addr, _, _ = self.ea(st, ops[1])
        if addr[0] != "stack":
            raise NotUnderstood(f"{insn.mnemonic} away from the stack")
        for i, n in enumerate(range(first, 32)):
            at = ("stack", addr[1] + 4 * i)
            if insn.mnemonic == "stmw":
                self.store(st, at, 4, "int", self.int_op(
                    [st.get(f"r{n}")], lambda v: vec_zext(v, 32), 32, insn))
            else:
                self.set_gpr(st, f"r{n}", self.load(st, at, 4, "int"))
        return None

    @handles("add", "subf", "subfc", "subfe", "adde", "addc", "addze", "addme", "subfze",
             "subfme", "neg")
    def add_register(self, ctx, st, insn):
        m, ops = self.mnemonic(insn), self.ops(insn)
        mask = (1 << self.word) - 1
        a = st.get(self.reg(ops[1]))
        if m in ("addze", "addme", "subfze", "subfme", "neg"):
            b = value(const(0 if m.endswith("ze") or m == "neg" else mask))
        else:
            b = st.get(self.reg(ops[2]))
        uses_carry = m in ("subfe", "adde", "addze", "addme", "subfze", "subfme")
        carry_in = self.ca(st) if uses_carry else None
        if bit_from_x(carry_in) and any(atom[0] in ADDRESS_KINDS for atom in a | b):
            raise NotUnderstood("a carry derived from x added to an address")
        if m == "neg":
            result = self.add(value(const(0)), a, self.word, insn, subtract=True)
        elif m in ("subf", "subfc"):
            result = self.add(b, a, self.word, insn, subtract=True)
            if m == "subfc":
                # the carry of b - a is 'b >= a', unsigned: a compare
                flags = self.compare(b, a, self.word, False, insn)
                bit = settled_bit(lambda: ctx.condition(st, flags, "geu", insn), insn.addr)
                st.set("ca", value(atom_of_vec((bit,) + (0,) * 63)))
        elif m.startswith("subf"):
            # subf: b - a, that is ~a + b + 1 (subfe: + ca)
            not_a = self.int_op([a], lambda v: tuple(BITWISE["xor"](x, 1) for x in v), self.word,
                                insn)
            c = carry_in if uses_carry else 1
            if m == "subfe" and ops[1] == ops[2]:
                # ~a + a + ca = ca - 1: every bit is the inverted carry
                result = value(atom_of_vec((BITWISE["xor"](c, 1),) * self.word
                                           + (0,) * (64 - self.word)))
            else:
                result = self.add(not_a, b, self.word, insn, carry=c)
            self.carry(st, not_a, b, insn, lambda p, q: p + q, c)
        else:
            c = carry_in if uses_carry else 0
            result = self.add(a, b, self.word, insn, carry=c)
            if m != "add":
                self.carry(st, a, b, insn, lambda p, q: p + q, c)
        self.set_gpr(st, self.reg(ops[0]), result)
        if insn.mnemonic.rstrip("+-").endswith("."):
            self.record(st, result, insn)
        return None

    @handles("mr")
    def mr(self, ctx, st, insn):
        ops = self.ops(insn)
        val = st.get(self.reg(ops[1]))
        self.set_gpr(st, self.reg(ops[0]), val)
        if insn.mnemonic.endswith("."):
            self.record(st, val, insn)
        return None

    @handles("ori", "oris", "xori", "xoris", "andi.", "andis.")
    def logical_immediate(self, ctx, st, insn):
        m, ops = insn.mnemonic, self.ops(insn)
        imm = (parse_int(ops[2]) & 0xFFFF) << (16 if "s" in m.rstrip(".")[-1:] else 0)
        op = BITWISE[{"o": "or", "x": "xor", "a": "and"}[m[0]]]
        k = vec_of(const(imm))
        result = self.int_op([st.get(self.reg(ops[1]))], lambda v: vec_map(op, v, k), 64, insn)
        self.set_gpr(st, self.reg(ops[0]), result)
        if m.startswith("and"):
            self.record(st, result, insn)
        return None

    @handles("or", "and", "xor", "andc", "orc", "nor", "nand", "eqv", "not")
    def logical(self, ctx, st, insn):
        m, ops = self.mnemonic(insn), self.ops(insn)
        if m == "not":
            m, ops = "nor", [ops[0], ops[1], ops[1]]
        a, b = st.get(self.reg(ops[1])), st.get(self.reg(ops[2]))
        if m == "or" and ops[1] == ops[2]:
            result = a
        elif m in ("xor", "andc") and ops[1] == ops[2]:
            result = value(const(0))
        else:
            op = BITWISE["xnor" if m == "eqv" else m]
            result = self.int_op([a, b], lambda p, q: vec_map(op, p, q), 64, insn)
        self.set_gpr(st, self.reg(ops[0]), result)
        if insn.mnemonic.endswith("."):
            self.record(st, result, insn)
        return None

    @staticmethod
    def rotate_mask(mb, me, width=32):
        """PowerPC's MASK(mb, me) as bits, bit 0 the least significant."""
        bits = [0] * width
        i = mb
        while True:
            bits[width - 1 - i] = 1
            if i == me:
                break
            i = (i + 1) % width
        return tuple(bits)

    @handles("rlwinm", "clrlwi", "rotlwi", "slwi", "srwi", "clrrwi", "extlwi", "rotlw")
    def rlwinm(self, ctx, st, insn):
        m, ops = self.mnemonic(insn), self.ops(insn)
        d, s = self.reg(ops[0]), self.reg(ops[1])
        if m == "rotlw":
            amount = st.get(self.reg(ops[2]))
            result = self.int_op([st.get(s), amount], lambda p, q: unfollowed([p, q], 32), 32, insn)
        else:
            n = [parse_int(o) for o in ops[2:]]
            sh, mb, me = {
                "rlwinm": lambda: n, "clrlwi": lambda: (0, n[0], 31),
                "rotlwi": lambda: (n[0], 0, 31),
                "slwi": lambda: (n[0], 0, 31 - n[0]), "srwi": lambda: ((32 - n[0]) % 32, n[0], 31),
                "clrrwi": lambda: (0, 0, 31 - n[0]), "extlwi": lambda: (n[1], 0, n[0] - 1),
            }[m]()
            mask = self.rotate_mask(mb, me)

            def fn(v):
                rot = vec_rotl(v, sh, 32)[:32]
                low = tuple(BITWISE["and"](b, k) for b, k in zip(rot, mask))
                if self.word == 64 and mb > me:
                    return low + tuple(rot)  # a wrapping mask keeps the high copy
                return low + (0,) * 32
            result = self.int_op([st.get(s)], fn, 64, insn)
        self.set_gpr(st, d, result)
        if insn.mnemonic.endswith("."):
            self.record(st, result, insn)
        return None

    @handles("rlwimi", "inslwi", "insrwi")
    def rlwimi(self, ctx, st, insn):
        """rs rotated left and put under a mask into ra: ra's other bits
        stay."""
        m, ops = self.mnemonic(insn), self.ops(insn)
        d, s = self.reg(ops[0]), self.reg(ops[1])
        n = [parse_int(o) for o in ops[2:]]
        sh, mb, me = {
            "rlwimi": lambda: n, "inslwi": lambda: ((32 - n[1]) % 32, n[1], n[1] + n[0] - 1),
            "insrwi": lambda: ((32 - n[1] - n[0]) % 32, n[1], n[1] + n[0] - 1),
        }[m]()
        if mb > me and self.word == 64:
            raise NotUnderstood("rlwimi with a wrapping mask on 64-bit PowerPC")
        mask = self.rotate_mask(mb, me)

        def fn(new, old):
            rot = vec_rotl(new, sh, 32)[:32]
            low = tuple(BITWISE["or"](BITWISE["and"](b, k), BITWISE["and"](o, 1 - k))
                        for b, k, o in zip(rot, mask, old))
            return low + tuple(old[32:64])
        result = self.int_op([st.get(s), st.get(d)], fn, 64, insn)
        self.set_gpr(st, d, result)
        if insn.mnemonic.endswith("."):
            self.record(st, result, insn)
        return None

    @handles("rldicl", "clrldi", "srdi", "sldi", "rldicr", "rotldi", "rldic")
    def rld(self, ctx, st, insn):
        m, ops = self.mnemonic(insn), self.ops(insn)
        d, s = self.reg(ops[0]), self.reg(ops[1])
        n = [parse_int(o) for o in ops[2:]]
        fn = {
            "clrldi": lambda v: vec_zext(v, 64 - n[0]),
            "srdi": lambda v: shift("right", v, n[0], 64),
            "sldi": lambda v: shift("left", v, n[0], 64),
            "rotldi": lambda v: vec_rotl(v, n[0], 64),
            "rldicl": lambda v: vec_zext(vec_rotl(v, n[0], 64), 64 - n[1]),
            "rldicr": lambda v: (0,) * (63 - n[1]) + tuple(vec_rotl(v, n[0], 64)[63 - n[1]:]),
            # the rotated bits from mb to 63 - sh (numbered from the left)
            "rldic": lambda v: tuple(b if n[0] <= i <= 63 - n[1] else 0
                                     for i, b in enumerate(vec_rotl(v, n[0], 64))),
        }[m]
        result = self.int_op([st.get(s)], fn, 64, insn)
        self.set_gpr(st, d, result)
        if insn.mnemonic.endswith("."):
            self.record(st, result, insn)
        return None

    @handles("srawi", "sradi", "slw", "srw", "sraw", "sld", "srd", "srad")
    def shift_insn(self, ctx, st, insn):
        m, ops = self.mnemonic(insn), self.ops(insn)
        src = st.get(self.reg(ops[1]))
        width = 64 if "d" in m else 32
        algebraic = m.startswith("sra")
        amount = None if m.endswith("i") else st.get(self.reg(ops[2]))
        # what the carry of an algebraic shift depends on: the operand and a
        # shift amount held in a register, known or not
        read = [src] if amount is None else [src, amount]
        if amount is not None and len(amount) == 1 and next(iter(amount))[0] == "const":
            # a shift by a register that holds a known amount (clang -O0's li
            # then srw): its low 6 bits (7 for a doubleword), past the width
            # all zeros or all sign bits
            n = next(iter(amount))[1] & (2 * width - 1)
            amount = None
            if algebraic:
                n = min(n, width - 1)
        elif amount is None:
            n = parse_int(ops[2])
        if amount is None:
            if algebraic:
                def fn(v):
                    return vec_sext(shift("arithmetic", v, n, width), width)
            else:
                def fn(v):
                    return shift(m[:3], v, n, width)
            result = self.int_op([src], fn, 64, insn)
        else:
            result = self.int_op([src, amount], lambda p, q: unfollowed([p, q], 64), 64, insn)
        if algebraic:
            # ca: a negative operand with 1 bits shifted out, which a shift
            # amount in a register decides too
            st.set("ca", value(atom_of_vec((("poison", insn.addr),) + (0,) * 63))
                   if any(from_x(v) for v in read) else V_UNKNOWN)
        self.set_gpr(st, self.reg(ops[0]), result)
        if insn.mnemonic.endswith("."):
            self.record(st, result, insn)
        return None

    @handles("extsw", "extsh", "extsb", "cntlzw", "cntlzd")
    def unary(self, ctx, st, insn):
        m, ops = self.mnemonic(insn), self.ops(insn)
        src = st.get(self.reg(ops[1]))
        if m.startswith("cntlz"):
            width = 32 if m.endswith("w") else 64
            result = self.int_op([src], lambda v: arithmetic(
                lambda x: width - x.bit_length(), [v], width), 64, insn)
        else:
            width = {"w": 32, "h": 16, "b": 8}[m[-1]]
            result = self.int_op([src], lambda v: vec_sext(v, width), 64, insn)
        self.set_gpr(st, self.reg(ops[0]), result)
        if insn.mnemonic.endswith("."):
            self.record(st, result, insn)
        return None

    # Memory.

    def memory(self, st, insn, indexed, update):
        ops = self.ops(insn)
        if indexed:
            return self.ea_indexed(st, ops[1], ops[2]), (self.reg(ops[1]) if update else None), ops
        addr, base, disp = self.ea(st, ops[1])
        return addr, (base, disp) if update else None, ops

    def write_back(self, st, insn, base, indexed):
        ops = self.ops(insn)
        if indexed:
            st.set(base, self.add(st.get(base), st.get(self.reg(ops[2])), self.word, insn))
        else:
            reg, disp = base
            st.set(reg, self.add(st.get(reg), value(const(disp)), self.word, insn))

    @handles(*(m + form for m in ("lwz", "lwa", "ld", "lhz", "lha", "lbz", "lfs", "lfd")
               for form in ("", "u", "x", "ux")), "lxsspx", "lxsdx", "lfiwax", "lfiwzx")
    def load_insn(self, ctx, st, insn):
        m = re.fullmatch(r"(lwz|lwa|ld|lhz|lha|lbz|lfs|lfd|lxsspx|lxsdx|lfiwax|lfiwzx)(u?)(x?)",
                         insn.mnemonic)
        name = m.group(1)
        size, view, signed = LOADS[name]
        indexed = bool(m.group(3)) or name.startswith(("lxs", "lfiw"))
        addr, base, ops = self.memory(st, insn, indexed, bool(m.group(2)))
        val = self.load(st, addr, size, "int" if view == "raw" else view, signed)
        d = self.reg(ops[0])
        if view == "int":
            self.set_gpr(st, d, val)
        else:
            st.set(d, val)
        if base:
            self.write_back(st, insn, base, indexed)
        return None

    @handles(*(m + form for m in ("stw", "std", "sth", "stb", "stfs", "stfd")
               for form in ("", "u", "x", "ux")), "stxsspx", "stxsdx", "stfiwx")
    def store_insn(self, ctx, st, insn):
        ops = self.ops(insn)
        if insn.mnemonic == "stfiwx":
            src = st.get(self.reg(ops[0]))
            ctx.reject_x(src, "a store of a floating-point register's low word")
            self.store(st, self.ea_indexed(st, ops[1], ops[2]), 4, "int", V_UNKNOWN)
            return None
        m = re.fullmatch(r"(stw|std|sth|stb|stfs|stfd|stxsspx|stxsdx)(u?)(x?)", insn.mnemonic)
        size, view = STORES[m.group(1)]
        indexed = bool(m.group(3)) or m.group(1).startswith("stxs")
        src = st.get(self.reg(ops[0]))
        addr, base, _ = self.memory(st, insn, indexed, bool(m.group(2)))
        self.store(st, addr, size, view, src)
        if base:
            self.write_back(st, insn, base, indexed)
        return None

    # Floating point.

    @handles("xxspltidp")
    def splat_immediate(self, ctx, st, insn):
        """POWER10's xxspltidp: a binary32 immediate, as a floating-point
        register holds it."""
        ops = self.ops(insn)
        st.set(self.reg(ops[0]), value(const(parse_int(ops[1]) & 0xFFFFFFFF)))
        return None

    @handles("fmr", "xxlor", "xxmr", "fneg", "xsnegdp", "xxlxor", "vspltisw", "vspltish",
             "vspltisb", "xxspltib", "xxlnor", "xxlnot")
    def fp_move(self, ctx, st, insn):
        m, ops = insn.mnemonic.rstrip("."), self.ops(insn)
        if m == "xxlnot":
            # binutils' name for xxlnor of a register with itself
            m, ops = "xxlnor", ops + ops[1:2]
        d = self.reg(ops[0])
        if m in ("vspltisw", "vspltish", "vspltisb", "xxspltib"):
            st.set(d, V_UNKNOWN)
        elif m in ("xxlxor",) and ops[1] == ops[2]:
            st.set(d, value(const(0)))
        elif m in ("xxlor", "xxlnor") and ops[1] != ops[2]:
            raise NotUnderstood(f"{m} of two registers")
        elif m == "xxlnor":
            ctx.reject_x(st.get(self.reg(ops[1])), "a bitwise not")
            st.set(d, V_UNKNOWN)
        elif m == "xxlxor":
            raise NotUnderstood("xxlxor of two registers")
        else:
            src = st.get(self.reg(ops[1]))
            st.set(d, lift(negated, src) if m in ("fneg", "xsnegdp") else src)
        return None

    @handles(*FP_ARITHMETIC)
    def fp_arithmetic(self, ctx, st, insn):
        ops = self.ops(insn)
        sources = [st.get(self.reg(o)) for o in ops[1:]]
        kind = FP_ARITHMETIC[self.mnemonic(insn)]
        st.set(self.reg(ops[0]), ctx.fp_operation(kind, sources, insn))
        return None

    @handles(*FP_UNARY)
    def fp_unary(self, ctx, st, insn):
        ops = self.ops(insn)
        st.set(self.reg(ops[0]), ctx.fp_operation(self.mnemonic(insn), [st.get(self.reg(ops[1]))],
                                                  insn))
        return None

    @handles(*CONVERSIONS)
    def conversion(self, ctx, st, insn):
        ops = self.ops(insn)
        ctx.reject_x(st.get(self.reg(ops[1])), "a conversion")
        st.set(self.reg(ops[0]), V_UNKNOWN)
        return None

    @handles("xscvdpspn")
    def bits_of_single(self, ctx, st, insn):
        """binary32 bits of a floating-point register, into the word that
        mfvsrwz reads."""
        ops = self.ops(insn)
        src = st.get(self.reg(ops[1]))
        if any(atom_from_x(a) and a[0] != "fp" for a in src):
            ctx.reject_x(src, "a conversion of a raw word as if it were a value")
        st.set(self.reg(ops[0]), lift(lambda a: atom_of_vec(float_bits(a) + (0,) * 32), src))
        return None

    @handles("xscvspdpn")
    def single_of_bits(self, ctx, st, insn):
        ops = self.ops(insn)
        st.set(self.reg(ops[0]), lift(to_float, st.get(self.reg(ops[1]))))
        return None

    @handles("mfvsrwz", "mffprwz", "mfvrwz", "mfvsrd", "mffprd")
    def move_from_vector(self, ctx, st, insn):
        ops = self.ops(insn)
        src = st.get(self.reg(ops[1]))
        if any(a[0] == "fp" and atom_from_x(a) for a in src):
            # the product, the quotient and -x too, which were taken as unknown
            raise NotUnderstood("the bits of a value derived from x in double format")
        width = 64 if insn.mnemonic.endswith("d") else 32
        self.set_gpr(st, self.reg(ops[0]), lift(
            lambda a: atom_of_vec(vec_zext(vec_of(a), width)) if a[0] in ("bits", "const")
            else UNKNOWN, src))
        return None

    @handles("mtvsrwz", "mtfprwz", "mtvsrwa", "mtfprwa", "mtvsrd", "mtfprd")
    def move_to_vector(self, ctx, st, insn):
        ops = self.ops(insn)
        src = st.get(self.reg(ops[1]))
        width = 64 if insn.mnemonic.endswith("d") else 32
        st.set(self.reg(ops[0]), lift(lambda a: atom_of_vec(vec_zext(vec_of(a), width)), src))
        return None

    @handles("mffs", "mtfsf", "mtfsfi", "mtfsb0", "mtfsb1", "mffsce", "mffsl")
    def fp_status(self, ctx, st, insn):
        """The FPSCR: bits 0 to 7 of its image are the rounding mode, the
        non-IEEE mode and the exception enables, which x may not set; bits
        8 to 31 the exception flags and the result's class, which
        arithmetic on x sets, so a copy of them is derived from x."""
        m, ops = insn.mnemonic.rstrip("."), self.ops(insn)
        if m.startswith("mffs"):
            st.set(self.reg(ops[0]), value(atom_of_vec(
                (None,) * 8 + (("poison", insn.addr),) * 24 + (None,) * 32)))
        elif m == "mtfsf":
            # fields 7 and 6 (mask bits 0x01 and 0x02) are bits 0 to 7
            src = st.get(self.reg(ops[1]))
            if parse_int(ops[0]) & 0x03 or len(ops) > 2:
                for atom in src:
                    control = (atom_of_vec(vec_zext(vec_of(atom), 8))
                               if atom[0] in ("const", "bits") else atom)
                    ctx.reject_x(value(control), "the floating-point status and control register")
        return None
