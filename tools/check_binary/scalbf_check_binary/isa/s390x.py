"""z/Architecture, 64-bit (s390x ELF ABI)."""

import re

from ..errors import NotUnderstood
from ..machine import Machine, branch_target, handles, parse_int, split_operands
from ..values import (
    BITWISE, UNKNOWN, V_UNKNOWN, arithmetic, atom_from_x, atom_of_vec, bit_and, bit_not, bit_or,
    const, float_bits, from_x, lift, negated, relation_bit, settled_bit, shift, to_float,
    unfollowed, value, vec_insert, vec_map, vec_of, vec_rotl, vec_sext, vec_zext,
)

# The most values of a register bounded by a compare that the check
# follows one by one (a jump table's index).
TABLE_LIMIT = 64
# Branch masks: condition code 0 (equal or zero), 1 (low), 2 (high), 3.
MASKS = {"o": 1, "h": 2, "p": 2, "nle": 3, "l": 4, "m": 4, "nhe": 5, "lh": 6, "ne": 7, "nz": 7,
         "e": 8, "z": 8, "nlh": 9, "he": 10, "nl": 11, "nm": 11, "le": 12, "nh": 13, "np": 13,
         "no": 14}
# The relation a mask tests after a compare (condition code 3 does not
# occur there).
RELATION_OF_MASK = {2: "gt", 3: "gt", 4: "lt", 5: "lt", 6: "ne", 7: "ne", 8: "eq", 9: "eq",
                    10: "ge", 11: "ge", 12: "le", 13: "le"}
CONDITION = r"(o|h|p|nle|l|m|nhe|lh|ne|nz|e|z|nlh|he|nl|nm|le|nh|np|no)"
COMPARES = {  # mnemonic: (width, signed, window start, immediate?)
    "cr": (32, True, 0, False), "clr": (32, False, 0, False), "cgr": (64, True, 0, False),
    "clgr": (64, False, 0, False), "chi": (32, True, 0, True), "cghi": (64, True, 0, True),
    "cfi": (32, True, 0, True), "clfi": (32, False, 0, True), "cgfi": (64, True, 0, True),
    "clgfi": (64, False, 0, True), "cih": (32, True, 32, True), "clih": (32, False, 32, True),
}
AND_IMMEDIATE = {  # mnemonic: (lowest bit, width)
    "nilf": (0, 32), "nill": (0, 16), "nilh": (16, 16), "nihf": (32, 32), "nihl": (32, 16),
    "nihh": (48, 16), "oilf": (0, 32), "oill": (0, 16), "oilh": (16, 16), "oihf": (32, 32),
    "oihl": (32, 16), "oihh": (48, 16), "xilf": (0, 32), "xihf": (32, 32),
}
LOADS = {  # mnemonic: (size, signed, width written)
    "l": (4, False, 32), "ly": (4, False, 32), "lg": (8, False, 64), "lgf": (4, True, 64),
    "llgf": (4, False, 64), "lh": (2, True, 32), "llh": (2, False, 32), "llgc": (1, False, 64),
    "llc": (1, False, 32), "llgt": (4, False, 64), "lgh": (2, True, 64), "llgh": (2, False, 64),
    "lb": (1, True, 32), "lgb": (1, True, 64),
}
STORES = {"st": 4, "sty": 4, "stg": 8, "sth": 2, "sthy": 2, "stc": 1, "stcy": 1}
FP_ARITHMETIC = {"meebr": "mul", "meeb": "mul", "debr": "div", "deb": "div", "aebr": "add",
                 "aeb": "add", "sebr": "sub", "seb": "sub", "sqebr": "sqrt", "maebr": "fma",
                 "msebr": "fma", "mdbr": "mul", "ddbr": "div", "adbr": "add", "sdbr": "sub"}
VECTOR_ARITHMETIC = {"wfmsb": "mul", "wfdsb": "div", "wfasb": "add", "wfssb": "sub"}
FP_UNARY = ("lpebr", "lnebr", "lpdfr", "lndfr", "fiebr", "fiebra", "ledbr", "ldebr", "lpdbr")
CONVERSIONS = ("cfebr", "cfebra", "cgebr", "cgebra", "clfebr", "clgebr", "cefbr", "cegbr",
               "celfbr", "cfdbr", "cgdbr")
# Register to register loads and their function on the source's bits.
REGISTER_LOADS = {
    "lgr": (64, lambda v: v), "lr": (32, lambda v: v), "ltgr": (64, lambda v: v),
    "ltr": (32, lambda v: v), "lgfr": (64, lambda v: vec_sext(v, 32)),
    "llgfr": (64, lambda v: vec_zext(v, 32)), "llgtr": (64, lambda v: vec_zext(v, 31)),
    "llgcr": (64, lambda v: vec_zext(v, 8)), "llcr": (32, lambda v: vec_zext(v, 8)),
    "llhr": (32, lambda v: vec_zext(v, 16)), "llghr": (64, lambda v: vec_zext(v, 16)),
    "lgbr": (64, lambda v: vec_sext(v, 8)), "lbr": (32, lambda v: vec_zext(vec_sext(v, 8), 32)),
    "lhr": (32, lambda v: vec_zext(vec_sext(v, 16), 32)), "lghr": (64, lambda v: vec_sext(v, 16)),
}


class S390x(Machine):
    sp, link = "r15", "r14"
    fp_args, int_args, fp_return = ("f0", "f2"), ("r2",), "f0"
    call_args, int_return = ("r2", "r3", "r4"), "r2"
    callee_saved = {f"r{i}" for i in range(6, 14)} | {"r15"} | {f"f{i}" for i in range(8, 16)}
    big_endian = True

    def __init__(self, header):
        self.word = 64 if header.is64 else 32

    def reg(self, text):
        m = re.fullmatch(r"%([rfv])(\d+)", text.strip())
        if not m:
            raise NotUnderstood(f"register {text}")
        kind, n = m.group(1), int(m.group(2))
        return ("f" if kind == "v" and n < 16 else kind) + str(n)

    def mem(self, st, text):
        m = re.fullmatch(r"(-?\d+)\((?:(%r\d+),)?(%r\d+)\)", text.strip())
        if not m:
            m = re.fullmatch(r"(-?\d+)", text.strip())
            if m:
                return ("abs", int(m.group(1)))
            raise NotUnderstood(f"memory operand {text}")
        disp, index, base = int(m.group(1)), m.group(2), m.group(3)
        if index and index != "%r0":
            vals = [st.get(self.reg(index))] + ([st.get(self.reg(base))] if base != "%r0" else [])
            return self.indexed_address(*vals, value(const(disp)))
        if base == "%r0":
            return ("abs", disp)
        return self.address(st, self.reg(base), disp)

    def set_word(self, st, r, val, width=64):
        """Writes the low width bits of a 64-bit register."""
        if width == 32:
            val = self.int_op([st.get(r), val], lambda o, n: vec_insert(o, n, 0, 32), 64, None)
        st.set(r, val)

    def mnemonic(self, insn):
        if insn.ops is None:
            insn.ops = split_operands(insn.operands)
        m = insn.mnemonic
        if m in self.table:
            return m
        if re.fullmatch(r"jg?" + CONDITION, m):
            return "jcc"
        if re.fullmatch(r"b" + CONDITION + "r", m):
            return "bccr"
        if re.fullmatch(r"c(l)?(g)?(r|i)j" + CONDITION, m):
            return "compare_branch"
        if re.fullmatch(r"loc(g?r|g|r?)" + CONDITION, m):
            return "loc"
        if re.fullmatch(r"loc(g?)hi" + CONDITION, m):
            return "lochi"
        return m

    def cc_bit(self, ctx, st, mask, insn):
        """Whether the condition code is one that mask selects."""
        flags = st.get("cc")
        rel = RELATION_OF_MASK.get(mask)
        if mask in (0, 15):
            return int(mask == 15)
        if any(a[0] == "cc4" for a in flags):
            bits = set()
            for atom in flags:
                if atom[0] != "cc4":
                    bits.add(None)
                    continue
                bit = 0
                for i, part in enumerate(atom[2]):
                    if mask & (8 >> i):
                        bit = bit_or(bit, part)
                bits.add(bit)
            if len(bits) == 1:
                return bits.pop()
            if any(isinstance(b, tuple) for b in bits):
                raise NotUnderstood("condition codes of different compares of x meet here")
            return None
        if any(a[0] == "tm" for a in flags):
            return self.test_under_mask_bit(st, flags, mask, insn)
        if rel is None:
            if any(a[0] == "cmp" for a in flags) and any(
                    isinstance(b, tuple) and b[0] != "fn" for a in flags if a[0] == "cmp"
                    for b in a[2] + a[3]):
                raise NotUnderstood("a condition on an overflow of flags that x has set")
            return None
        return ctx.condition(st, flags, rel, insn)

    # Control.

    @handles("nopr", "nop", "bcr")
    def nothing(self, ctx, st, insn):
        if insn.mnemonic == "bcr" and insn.ops[0] != "0":
            raise NotUnderstood("a conditional branch to a register")
        return None

    @handles("j", "jg", "brasl", "brcl", "brc", "bras")
    def branch(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        if m in ("brcl", "brc") and ops[0] != "15":
            mask = int(ops[0])
            return ctx.branch(st, self.cc_bit(ctx, st, mask, insn), insn,
                              branch_target(ops[-1]), insn.next)
        target = branch_target(ops[-1])
        if m not in ("brasl", "bras"):
            return self.call(ctx, st, target, insn, tail=True)
        if ops[0] != "%r14":
            raise NotUnderstood("a call that links elsewhere")
        return self.call(ctx, st, target, insn, tail=False)

    @handles("br", "basr")
    def branch_register(self, ctx, st, insn):
        ops = insn.ops
        if insn.mnemonic == "br":
            if ops[0] == "%r14":
                return self.do_return(ctx, st, insn)
            return self.transfer(ctx, st, st.get(self.reg(ops[0])), insn, tail=True)
        if ops[0] != "%r14":
            raise NotUnderstood("a call that links elsewhere")
        return self.transfer(ctx, st, st.get(self.reg(ops[1])), insn, tail=False)

    @handles("jcc")
    def jcc(self, ctx, st, insn):
        m = re.fullmatch(r"jg?" + CONDITION, insn.mnemonic)
        mask = MASKS[m.group(1)]
        bit = self.cc_bit(ctx, st, mask, insn)
        out = ctx.branch(st, bit, insn, branch_target(insn.ops[0]), insn.next)
        return self.bounded(out, st, mask, insn) if bit is None else out

    def bounded(self, out, st, mask, insn):
        """The ways of a branch on an unsigned compare of a register whose
        value is not known with a small constant (clfi, clgfi): on the way
        where the register is at most the constant, one way for each value
        it may hold, so that a jump table indexed by it is known."""
        flags = st.get("cc")
        if len(out) != 2 or len(flags) != 1 or next(iter(flags))[0] != "cmp":
            return out
        made = self.library.code.get((next(iter(flags))[1], st.mode))
        if made is None or made.mnemonic not in ("clfi", "clgfi"):
            return out
        reg, limit = self.reg(made.operands.split(",")[0]), parse_int(made.operands.split(",")[1])
        old = st.get(reg)
        if (limit > TABLE_LIMIT or from_x(old) or len(old) != 1
                or next(iter(old))[0] == "const"):
            return out
        if made.mnemonic == "clfi" and any(b != 0 for b in vec_of(next(iter(old)))[32:]):
            # a compare of the low word bounds the register only where the
            # high word is known to be zero
            return out
        # the masks that hold exactly when the register is at most a bound
        at_most = {12: limit, 13: limit, 4: limit - 1, 5: limit - 1}
        result = []
        for target, branch in out:
            taken = target != insn.next
            bound = at_most.get(mask if taken else 15 - mask)
            if bound is None or bound < 0:
                result.append((target, branch))
                continue
            for k in range(bound + 1):
                each = branch.copy()
                each.set(reg, value(const(k)))
                result.append((target, each))
        return result

    @handles("b")
    def branch_to_address(self, ctx, st, insn):
        """An unconditional branch to an address computed as base, index
        and displacement (a jump table's dispatch)."""
        addr = self.mem(st, insn.ops[0])
        if addr[0] != "abs":
            raise NotUnderstood("an indirect branch to an address the check does not know")
        return self.transfer(ctx, st, value(const(addr[1])), insn, tail=True)

    @handles("bccr")
    def bccr(self, ctx, st, insn):
        m = re.fullmatch(r"b" + CONDITION + "r", insn.mnemonic)
        if insn.ops[0] != "%r14":
            raise NotUnderstood("a conditional branch to a register")
        bit = self.cc_bit(ctx, st, MASKS[m.group(1)], insn)
        out = []
        for taken, branch in ctx.decisions(st, bit, insn):
            out += self.do_return(ctx, branch, insn) if taken else [(insn.next, branch)]
        return out

    @handles("compare_branch")
    def compare_branch(self, ctx, st, insn):
        m = re.fullmatch(r"c(l)?(g)?(r|i)j" + CONDITION, insn.mnemonic)
        ops = insn.ops
        width = 64 if m.group(2) else 32
        a = st.get(self.reg(ops[0]))
        b = st.get(self.reg(ops[1])) if m.group(3) == "r" else value(const(parse_int(ops[1])))
        flags = self.compare(a, b, width, not m.group(1), insn)
        rel = RELATION_OF_MASK.get(MASKS[m.group(4)])
        return ctx.branch(st, ctx.condition(st, flags, rel, insn), insn,
                          branch_target(ops[2]), insn.next)

    @handles("loc")
    def loc(self, ctx, st, insn):
        m = re.fullmatch(r"loc(g?r|g|r?)" + CONDITION, insn.mnemonic)
        bit = self.cc_bit(ctx, st, MASKS[m.group(2)], insn)
        d = self.reg(insn.ops[0])
        src = insn.ops[1]
        out = []
        for taken, branch in ctx.decisions(st, bit, insn):
            if taken:
                if src.startswith("%"):
                    val = branch.get(self.reg(src))
                else:
                    val = self.load(branch, self.mem(branch, src), 8 if "g" in m.group(1) else 4,
                                    "int")
                self.set_word(branch, d, val, 64 if "g" in m.group(1) else 32)
            out.append((insn.next, branch))
        return out

    @handles("lochi")
    def load_immediate_on_condition(self, ctx, st, insn):
        """A halfword immediate, sign-extended, loaded where the condition
        holds."""
        m = re.fullmatch(r"loc(g?)hi" + CONDITION, insn.mnemonic)
        bit = self.cc_bit(ctx, st, MASKS[m.group(2)], insn)
        d = self.reg(insn.ops[0])
        imm = parse_int(insn.ops[1])
        out = []
        for taken, branch in ctx.decisions(st, bit, insn):
            if taken:
                self.set_word(branch, d, value(const(imm)), 64 if m.group(1) else 32)
            out.append((insn.next, branch))
        return out

    @handles("clc")
    def compare_characters(self, ctx, st, insn):
        """Bytes compared with bytes (the stack protector's canary): none
        of them may derive from x."""
        m = re.fullmatch(r"(-?\d+)\((\d+),(%r\d+)\)", insn.ops[0].strip())
        if not m:
            raise NotUnderstood(f"memory operand {insn.ops[0]}")
        length = int(m.group(2))
        first = self.address(st, self.reg(m.group(3)), int(m.group(1)))
        second = self.mem(st, insn.ops[1])
        for addr in (first, second):
            for offset in range(length):
                at = (addr[0], addr[1] + offset) if addr[0] in ("stack", "abs") else addr
                ctx.reject_x(self.load(st, at, 1, "int"), "a compare of bytes")
        st.set("cc", V_UNKNOWN)
        return None

    @handles("vlgvf")
    def element_to_register(self, ctx, st, insn):
        """A word element of a vector register into a general register:
        element 0 is the binary32 value of the floating-point register it
        overlaps."""
        d, v, element = insn.ops
        src = st.get(self.reg(v))
        if parse_int(element) != 0 or not self.reg(v).startswith("f"):
            ctx.reject_x(src, "another element of a vector register")
            self.set_word(st, self.reg(d), V_UNKNOWN, 64)
            return None
        self.set_word(st, self.reg(d), lift(lambda a: atom_of_vec(float_bits(a) + (0,) * 32), src),
                      64)
        return None

    @handles("vstef")
    def store_element(self, ctx, st, insn):
        """A word element of a vector register stored (element 0: the
        binary32 value of the floating-point register it overlaps)."""
        v, addr, element = insn.ops
        src = st.get(self.reg(v))
        if parse_int(element) != 0 or not self.reg(v).startswith("f"):
            ctx.reject_x(src, "another element of a vector register")
            src = V_UNKNOWN
        self.store(st, self.mem(st, addr), 4, "fp", src)
        return None

    @handles(*VECTOR_ARITHMETIC)
    def vector_arithmetic(self, ctx, st, insn):
        """The scalar single-precision forms on vector registers (z13's
        wfmsb and its kin): d = a op b."""
        d, a, b = (self.reg(o) for o in insn.ops[:3])
        st.set(d, ctx.fp_operation(VECTOR_ARITHMETIC[insn.mnemonic], [st.get(a), st.get(b)], insn))
        return None

    # Integer.

    @handles(*COMPARES)
    def cmp(self, ctx, st, insn):
        width, signed, lo, is_imm = COMPARES[insn.mnemonic]
        ops = insn.ops
        a = st.get(self.reg(ops[0]))
        if is_imm:
            imm = parse_int(ops[1])
            b = value(const(imm << lo if lo else imm))
        else:
            b = st.get(self.reg(ops[1]))
        st.set("cc", self.compare(a, b, width, signed, insn, lo))
        return None

    @handles("cli")
    def compare_memory(self, ctx, st, insn):
        val = self.load(st, self.mem(st, insn.ops[0]), 1, "int")
        st.set("cc", self.compare(val, value(const(parse_int(insn.ops[1]))), 8, False, insn))
        return None

    @handles("c", "cy", "cg", "cl", "cly", "clg", "cgf", "clgf")
    def compare_with_memory(self, ctx, st, insn):
        m = insn.mnemonic
        width = 64 if "g" in m else 32
        size = 4 if m.endswith("f") or "g" not in m else 8
        val = self.load(st, self.mem(st, insn.ops[1]), size, "int", signed=m == "cgf")
        st.set("cc", self.compare(st.get(self.reg(insn.ops[0])), val, width, "l" not in m, insn))
        return None

    @handles(*REGISTER_LOADS, "lcgr", "lcr", "lpr", "lpgr")
    def register_load(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        src, d = st.get(self.reg(ops[1])), self.reg(ops[0])
        if m in REGISTER_LOADS:
            width, fn = REGISTER_LOADS[m]
            val = src if m == "lgr" else self.int_op([src], fn, 64, insn)
        else:
            width = 64 if "g" in m else 32
            if m.startswith("lc"):
                def negate(v):
                    return arithmetic(lambda x: -x, [v], width)
                val = self.int_op([src], negate, 64, insn)
            else:
                def absolute(v):
                    return arithmetic(lambda x: abs(x - (x >> (width - 1) << width)), [v], width)
                val = self.int_op([src], absolute, 64, insn)
        self.set_word(st, d, val, width)
        if m.startswith(("lt", "lc", "lp")):
            st.set("cc", self.test_flags(val, width, insn))
        return None

    @handles("lgfi", "lghi", "lhi", "llill", "llilh", "llihl", "llihh", "llilf", "llihf", "iilf",
             "iihf", "lzer", "lzdr")
    def load_immediate(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        if m in ("lzer", "lzdr"):
            st.set(self.reg(ops[0]), value(const(0)))
            return None
        d, imm = self.reg(ops[0]), parse_int(ops[1])
        if m.startswith("lli"):
            n = {"ll": 0, "lh": 16, "hl": 32, "hh": 48, "lf": 0, "hf": 32}[m[3:]]
            st.set(d, value(const((imm & (0xFFFFFFFF if m[-1] == "f" else 0xFFFF)) << n)))
        elif m == "iihf":
            k = vec_of(const(imm))
            st.set(d, self.int_op([st.get(d)], lambda v: vec_insert(v, k, 32, 32), 64, insn))
        elif m in ("iilf", "lhi"):
            self.set_word(st, d, value(const(imm)), 32)
        else:
            st.set(d, value(const(imm)))
        return None

    @handles("la", "lay")
    def load_address(self, ctx, st, insn):
        addr = self.mem(st, insn.ops[1])
        kind = addr[0]
        val = value(("stack", addr[1]) if kind == "stack" else const(addr[1]) if kind == "abs"
                    else UNKNOWN)
        st.set(self.reg(insn.ops[0]), val)
        return None

    @handles("larl")
    def load_address_relative(self, ctx, st, insn):
        st.set(self.reg(insn.ops[0]), value(const(branch_target(insn.ops[1]))))
        return None

    @handles("lgrl", "lrl", "lgfrl", "llgfrl")
    def load_relative(self, ctx, st, insn):
        m = insn.mnemonic
        size = 8 if m == "lgrl" else 4
        val = self.load(st, ("abs", branch_target(insn.ops[1])), size, "int", signed=m == "lgfrl")
        self.set_word(st, self.reg(insn.ops[0]), val, 32 if m == "lrl" else 64)
        return None

    @handles("aghi", "agfi", "ahi", "afi", "agr", "ar", "sgr", "sr", "algr", "alr", "slgr", "slr",
             "aghik", "ahik", "agrk", "ark", "sgrk", "srk", "slfi", "algfi", "alfi", "aih")
    def add_insn(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        three = m.endswith("k")
        d = self.reg(ops[0])
        a = st.get(self.reg(ops[1])) if three else st.get(d)
        last = ops[2] if three else ops[1]
        b = value(const(parse_int(last))) if not last.startswith("%") else st.get(self.reg(last))
        width = 64 if "g" in m else 32
        lo = 32 if m == "aih" else 0
        subtract = m.startswith("s")
        if lo:
            high = self.int_op([a], lambda v: vec_zext(v[32:], 32), 32, insn)
            val = self.add(high, b, 32, insn)
            val = self.int_op([st.get(d), val], lambda o, n: vec_insert(o, n, 32, 32), 64, insn)
            st.set(d, val)
            st.set("cc", V_UNKNOWN)
            return None
        val = self.add(a, b, width, insn, subtract=subtract)
        self.set_word(st, d, val, width)
        logical = m[1] == "l" or m.startswith("sl")
        st.set("cc", self.test_flags(val, width, insn, kind="result") if not logical
               else self.int_op([val], lambda v: unfollowed([v], 1), 1, insn))
        return None

    @handles("alcr", "alcgr", "slbr", "slbgr")
    def add_with_carry(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        width = 64 if "g" in m else 32
        d = self.reg(ops[0])
        flags = st.get("cc")
        # after a compare, the carry (condition code 2 or 3) is 'high'
        carry = settled_bit(lambda: ctx.condition(st, flags, "gtu" if m.startswith("al")
                                                  else "geu", insn), insn.addr)
        adding = m.startswith("al")
        val = self.add(st.get(d), st.get(self.reg(ops[1])), width, insn, subtract=not adding,
                       carry=carry if adding else BITWISE["xor"](carry, 1))
        self.set_word(st, d, val, width)
        st.set("cc", self.int_op([val], lambda v: unfollowed([v], 1), 1, insn))
        return None

    @handles("ipm")
    def ipm(self, ctx, st, insn):
        """The condition code into bits 28 and 29 of a register."""
        d = self.reg(insn.ops[0])
        flags = st.get("cc")
        if len(flags) == 1 and next(iter(flags))[0] == "cc4":
            cc0, cc1, cc2, cc3 = next(iter(flags))[2]
            low, high = bit_or(cc1, cc3), bit_or(cc2, cc3)
        elif len(flags) == 1 and next(iter(flags))[0] == "tm":
            # test under mask: 0 all zero, 3 all one, else 1 or 2 as the
            # leftmost bit of the mask is zero or one
            _, made, selected, ones = next(iter(flags))
            zero = settled_bit(lambda: relation_bit(
                ("cmp", made, selected, (0,) * 64, False, "test"), "eq", insn), insn.addr)
            full = settled_bit(lambda: relation_bit(
                ("cmp", made, selected, ones, False, "compare"), "eq", insn), insn.addr)
            mixed = BITWISE["nor"](zero, full)
            leftmost = selected[max(i for i, b in enumerate(ones) if b == 1)]
            low = bit_or(bit_and(mixed, bit_not(leftmost)), full)
            high = bit_or(bit_and(mixed, leftmost), full)
        else:
            low = settled_bit(lambda: ctx.condition(st, flags, "lt", insn), insn.addr)
            high = settled_bit(lambda: ctx.condition(st, flags, "gt", insn), insn.addr)
        bits = (None,) * 28 + (low, high, 0, 0)
        st.set(d, self.int_op([st.get(d)], lambda v: vec_insert(v, bits, 0, 32), 64, insn))
        return None

    @handles(*AND_IMMEDIATE)
    def logical_immediate(self, ctx, st, insn):
        m = insn.mnemonic
        d = self.reg(insn.ops[0])
        lo, width = AND_IMMEDIATE[m]
        k = vec_of(const((parse_int(insn.ops[1]) & ((1 << width) - 1)) << lo))
        if m[0] == "n":
            k = tuple(1 if not lo <= i < lo + width else b for i, b in enumerate(k))
        op = BITWISE[{"n": "and", "o": "or", "x": "xor"}[m[0]]]
        val = self.int_op([st.get(d)], lambda v: vec_map(op, v, k), 64, insn)
        st.set(d, val)
        window = self.int_op([val], lambda v: vec_zext(v[lo:], width), width, insn)
        st.set("cc", self.test_flags(window, width, insn, kind="result"))
        return None

    @handles("ngr", "nr", "ogr", "or", "xgr", "xr", "ngrk", "nrk", "ogrk", "ork", "xgrk", "xrk")
    def logical(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        d = self.reg(ops[0])
        width = 64 if "g" in m else 32
        srcs = ops[1:] if m.endswith("k") else ops
        if srcs[0] == srcs[1] and m[0] == "x":
            self.set_word(st, d, value(const(0)), width)
            st.set("cc", V_UNKNOWN)
            return None
        op = BITWISE[{"n": "and", "o": "or", "x": "xor"}[m[0]]]
        val = self.int_op([st.get(self.reg(srcs[0])), st.get(self.reg(srcs[1]))],
                          lambda p, q: vec_map(op, p, q), width, insn)
        self.set_word(st, d, val, width)
        st.set("cc", self.test_flags(val, width, insn, kind="result"))
        return None

    @handles("sllg", "srlg", "srag", "rllg", "sll", "srl", "sra", "rll", "sllk", "srlk", "srak")
    def shift_insn(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        d = self.reg(ops[0])
        src = st.get(self.reg(ops[1])) if len(ops) == 3 else st.get(d)
        mm = re.fullmatch(r"(\d+)(?:\(%r0\))?", ops[-1])
        width = 64 if "g" in m else 32
        if not mm:
            # a shift by a register's value
            val = self.int_op([src], lambda v: unfollowed([v], width), width, insn)
        else:
            n = int(mm.group(1))
            kind = m[:3]
            val = self.int_op([src], lambda v: shift(kind, v, n, width), width, insn)
        if "a" in m:
            st.set("cc", self.test_flags(val, width, insn))
        self.set_word(st, d, val, width)
        return None

    @handles("risbg", "risbgn", "risbgz", "risbgnz", "risblg", "risbhg", "risblgz", "risbhgz")
    def risbg(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        d, src = self.reg(ops[0]), st.get(self.reg(ops[1]))
        start, end, rot = (parse_int(o) for o in ops[2:5])
        zero = m.endswith("z") or bool(start & 0x80 if m.startswith("risbg") else end & 0x80)
        start, end, rot = start & 63, end & 63, rot & 63
        if m.startswith("risblg"):
            start, end = start + 32, end + 32
        elif m.startswith("risbhg"):
            start, end = start & 31, end & 31
        # Bits start..end (big-endian numbering) of the rotated source replace
        # those of the target; the rest are zeroed or kept.
        if start <= end:
            span = range(start, end + 1)
        else:
            span = list(range(start, 64)) + list(range(0, end + 1))
        lo, hi = (0, 64)
        if m.startswith("risblg"):
            lo, hi = 0, 32
        elif m.startswith("risbhg"):
            lo, hi = 32, 64
        selected = {63 - i for i in span}

        def fn(old, new):
            rotated = vec_rotl(new, rot, 64)
            return tuple(rotated[i] if i in selected else (0 if zero and lo <= i < hi else old[i])
                         for i in range(64))
        val = self.int_op([st.get(d), src], fn, 64, insn)
        st.set(d, val)
        if m in ("risbg", "risbgz"):
            st.set("cc", self.test_flags(val, 64, insn))
        return None

    @handles("rosbg", "rnsbg", "rxsbg")
    def rotate_then_combine(self, ctx, st, insn):
        """Bits start..end (big-endian numbering) of the target combined
        (or, and, xor) with those of the rotated source, the rest kept;
        condition code 0 where the selected bits of the result are zero,
        else 1.  With the test bit (start's 0x80), the target is kept."""
        m, ops = insn.mnemonic, insn.ops
        d, src = self.reg(ops[0]), st.get(self.reg(ops[1]))
        start, end, rot = (parse_int(o) for o in ops[2:5])
        test_only = bool(start & 0x80)
        start, end, rot = start & 63, end & 63, rot & 63
        span = range(start, end + 1) if start <= end else [*range(start, 64), *range(end + 1)]
        selected = {63 - i for i in span}
        op = BITWISE[{"o": "or", "n": "and", "x": "xor"}[m[1]]]

        def fn(old, new):
            rotated = vec_rotl(new, rot, 64)
            return tuple(op(old[i], rotated[i]) if i in selected else old[i] for i in range(64))
        val = self.int_op([st.get(d), src], fn, 64, insn)
        masked = self.int_op([val], lambda v: tuple(
            v[i] if i in selected else 0 for i in range(64)), 64, insn)
        zero = settled_bit(lambda: ctx.condition(
            st, self.test_flags(masked, 64, insn), "eq", insn), insn.addr)
        st.set("cc", value(("cc4", insn.addr, (zero, bit_not(zero), 0, 0))))
        if not test_only:
            st.set(d, val)
        return None

    @handles("vgmf")
    def generate_mask(self, ctx, st, insn):
        """Each word element of a vector register set to the mask of bits
        start..end (big-endian numbering, wrapping): element 0 is the
        binary32 value of the floating-point register it overlaps."""
        v, start, end = insn.ops
        start, end = parse_int(start) & 31, parse_int(end) & 31
        span = range(start, end + 1) if start <= end else [*range(start, 32), *range(end + 1)]
        st.set(self.reg(v), value(const(sum(1 << (31 - i) for i in span))))
        return None

    @handles("tmll", "tmlh", "tmhl", "tmhh")
    def test_under_mask(self, ctx, st, insn):
        """Condition code 0 where the selected bits are all zero, 3 where
        they are all one, 1 or 2 where they are mixed ('tm' flags)."""
        lo = {"ll": 0, "lh": 16, "hl": 32, "hh": 48}[insn.mnemonic[2:]]
        k = vec_of(const(parse_int(insn.ops[1]) << lo))
        st.set("cc", lift(lambda a: ("tm", insn.addr, vec_map(BITWISE["and"], vec_of(a), k), k),
                          st.get(self.reg(insn.ops[0]))))
        return None

    def test_under_mask_bit(self, st, flags, mask, insn):
        bits = set()
        for atom in flags:
            if atom[0] != "tm":
                bits.add(None)
                continue
            _, made, selected, ones = atom
            zero = relation_bit(("cmp", made, selected, (0,) * 64, False, "test"), "eq", insn)
            full = relation_bit(("cmp", made, selected, ones, False, "compare"), "eq", insn)
            mixed = BITWISE["nor"](zero, full)
            if bool(mask & 4) != bool(mask & 2):
                if any(isinstance(b, tuple) and b[0] != "fn" for b in selected):
                    raise NotUnderstood("a condition on the leftmost of mixed bits of x")
                bits.add(None)
                continue
            bit = 0
            for cc, part in ((8, zero), (1, full), (4, mixed)):
                if mask & cc:
                    bit = BITWISE["or"](bit, part)
            bits.add(bit)
        if len(bits) == 1:
            bit = bits.pop()
            return bit
        return None

    @handles("tceb", "tcdb")
    def test_class(self, ctx, st, insn):
        """Condition code 1 where the value's class and sign are among those
        the mask (the second operand's address) selects, else 0."""
        val = st.get(self.reg(insn.ops[0]))
        nan, inf, zero, subnormal, normal, sign = self.fp_class(val, insn)
        if nan is None:
            st.set("cc", V_UNKNOWN)
            return None
        if insn.mnemonic != "tceb":
            raise NotUnderstood("a test of the class of x as a double")
        mask = self.mem(st, insn.ops[1])
        if mask[0] != "abs":
            raise NotUnderstood("a test of x's class by a mask the check does not know")
        mask = mask[1]
        # a quiet NaN has bit 22 set
        quiet = float_bits(next(iter(val)))[22]
        plus = bit_not(sign)
        classes = (zero, zero, normal, normal, subnormal, subnormal, inf, inf,
                   bit_and(nan, quiet), bit_and(nan, quiet), bit_and(nan, bit_not(quiet)),
                   bit_and(nan, bit_not(quiet)))
        selected = 0
        for i, kind in enumerate(classes):
            if mask & (0x800 >> i):
                selected = bit_or(selected, bit_and(kind, sign if i % 2 else plus))
        st.set("cc", value(("cc4", insn.addr, (bit_not(selected), selected, 0, 0))))
        return None

    # Memory.

    @handles("lt", "ltg")
    def load_and_test(self, ctx, st, insn):
        m = insn.mnemonic
        val = self.load(st, self.mem(st, insn.ops[1]), 4 if m == "lt" else 8, "int", m == "lt")
        self.set_word(st, self.reg(insn.ops[0]), val, 32 if m == "lt" else 64)
        st.set("cc", self.test_flags(val, 32 if m == "lt" else 64, insn))
        return None

    @handles(*LOADS)
    def load_insn(self, ctx, st, insn):
        size, signed, width = LOADS[insn.mnemonic]
        val = self.load(st, self.mem(st, insn.ops[1]), size, "int", signed)
        if insn.mnemonic == "llgt":
            val = self.int_op([val], lambda v: vec_zext(v, 31), 64, insn)
        self.set_word(st, self.reg(insn.ops[0]), val, width)
        return None

    @handles(*STORES)
    def store_insn(self, ctx, st, insn):
        addr = self.mem(st, insn.ops[1])
        self.store(st, addr, STORES[insn.mnemonic], "int", st.get(self.reg(insn.ops[0])))
        return None

    @handles("mvi", "mvhi", "mvhhi", "mvghi")
    def store_immediate(self, ctx, st, insn):
        size = {"mvi": 1, "mvhhi": 2, "mvhi": 4, "mvghi": 8}[insn.mnemonic]
        self.store(st, self.mem(st, insn.ops[0]), size, "int",
                   value(const(parse_int(insn.ops[1]))))
        return None

    @handles("mvc")
    def move_characters(self, ctx, st, insn):
        m = re.fullmatch(r"(-?\d+)\((\d+),(%r\d+)\)", insn.ops[0])
        if not m:
            raise NotUnderstood(f"memory operand {insn.ops[0]}")
        size = int(m.group(2))
        dst = self.mem(st, f"{m.group(1)}({m.group(3)})")
        src = self.mem(st, insn.ops[1])
        chunks = [(0, size)] if size in (1, 2, 4, 8) else [(i, 1) for i in range(size)]
        for off, n in chunks:
            at = (lambda a: (a[0], a[1] + off) if a[0] in ("stack", "abs") else a)
            self.store(st, at(dst), n, "int", self.load(st, at(src), n, "int"))
        return None

    @handles("stmg", "lmg", "stm", "lm", "stmy", "lmy")
    def multiple(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        first, last = int(ops[0][2:]), int(ops[1][2:])
        addr = self.mem(st, ops[2])
        size = 8 if m.endswith("g") else 4
        if addr[0] != "stack":
            raise NotUnderstood("a multiple transfer away from the stack")
        regs = (list(range(first, last + 1)) if first <= last
                else list(range(first, 16)) + list(range(0, last + 1)))
        loaded = {}
        for i, n in enumerate(regs):
            a = ("stack", addr[1] + size * i)
            if m.startswith("st"):
                self.store(st, a, size, "int", st.get(f"r{n}"))
            else:
                loaded[f"r{n}"] = self.load(st, a, size, "int")
        for r, val in loaded.items():
            self.set_word(st, r, val, size * 8)
        return None

    @handles("ste", "stey", "std", "stdy", "le", "ley", "ld", "ldy", "lde")
    def fp_memory(self, ctx, st, insn):
        m = insn.mnemonic
        size = 4 if m[-1] == "e" or m in ("stey", "ley") else 8
        addr = self.mem(st, insn.ops[1])
        r = self.reg(insn.ops[0])
        if m.startswith("st"):
            self.store(st, addr, size, "fp", st.get(r))
        else:
            st.set(r, self.load(st, addr, size, "fp"))
        return None

    # Floating point: a short value is the high word of a 64-bit register.

    @handles("ler", "ldr", "vlr")
    def fp_move(self, ctx, st, insn):
        st.set(self.reg(insn.ops[0]), st.get(self.reg(insn.ops[1])))
        return None

    @handles("lcebr", "lcdfr", "lcdbr")
    def fp_negate(self, ctx, st, insn):
        src = st.get(self.reg(insn.ops[1]))
        st.set(self.reg(insn.ops[0]), lift(negated, src))
        if insn.mnemonic != "lcdfr":
            st.set("cc", self.fp_flags(src, insn))
        return None

    @handles(*FP_ARITHMETIC)
    def fp_arithmetic(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        d = self.reg(ops[0])
        if m.endswith("r"):
            other = st.get(self.reg(ops[1]))
        else:
            other = self.load(st, self.mem(st, ops[1]), 4, "fp")
        kind = FP_ARITHMETIC[m]
        operands = [other] if kind == "sqrt" else [st.get(d), other]
        if kind == "fma":
            operands.append(st.get(self.reg(ops[2])))
        st.set(d, ctx.fp_operation(kind, operands, insn))
        return None

    @handles(*FP_UNARY)
    def fp_unary(self, ctx, st, insn):
        st.set(self.reg(insn.ops[0]),
               ctx.fp_operation(insn.mnemonic, [st.get(self.reg(insn.ops[-1]))], insn))
        return None

    @handles("ltebr", "ltdbr")
    def load_and_test_fp(self, ctx, st, insn):
        src = st.get(self.reg(insn.ops[1]))
        st.set(self.reg(insn.ops[0]), src)
        st.set("cc", self.fp_flags(src, insn))
        return None

    @handles("cebr", "kebr", "ceb", "keb", "cdbr", "kdbr")
    def fp_compare(self, ctx, st, insn):
        """Condition code 0 for equal, 1 for less, 2 for greater, 3 for
        unordered; the k forms signal invalid for a quiet NaN."""
        ops = insn.ops
        a = st.get(self.reg(ops[0]))
        if ops[1].startswith("%"):
            b = st.get(self.reg(ops[1]))
        else:
            b = self.load(st, self.mem(st, ops[1]), 4 if "e" in insn.mnemonic else 8, "fp")
        if "d" in insn.mnemonic[1:]:
            ctx.reject_x(a, "a floating-point compare of doubles")
            ctx.reject_x(b, "a floating-point compare of doubles")
            st.set("cc", V_UNKNOWN)
            return None
        lt, eq, gt, un = self.fp_relations(ctx, a, b, insn, signalling=insn.mnemonic[0] == "k")
        st.set("cc", V_UNKNOWN if lt is None and un is None
               else value(("cc4", insn.addr, (eq, lt, gt, un))))
        return None

    @handles(*CONVERSIONS)
    def conversion(self, ctx, st, insn):
        ops = insn.ops
        ctx.reject_x(st.get(self.reg(ops[-1])), "a conversion")
        r = self.reg(ops[0])
        if r.startswith("r"):
            self.set_word(st, r, V_UNKNOWN, 32 if insn.mnemonic[1] in "fl" else 64)
        else:
            st.set(r, V_UNKNOWN)
        st.set("cc", V_UNKNOWN)
        return None

    # A general register's 64 bits moved to a floating-point register stay
    # what they were ('raw'), for the code that parks an address there; the
    # short value x is the high word.

    @handles("lgdr")
    def gpr_of_fpr(self, ctx, st, insn):
        src = st.get(self.reg(insn.ops[1]))
        st.set(self.reg(insn.ops[0]), lift(
            lambda a: a[1] if a[0] == "raw" else atom_of_vec((None,) * 32 + float_bits(a)), src))
        return None

    @handles("ldgr")
    def fpr_of_gpr(self, ctx, st, insn):
        src = st.get(self.reg(insn.ops[1]))
        st.set(self.reg(insn.ops[0]), lift(
            lambda a: to_float(atom_of_vec(vec_of(a)[32:] + (0,) * 32)) if atom_from_x(a)
            else ("raw", a), src))
        return None

    @handles("efpc", "ear", "sfpc", "sar", "stfpc", "lfpc")
    def control(self, ctx, st, insn):
        """The floating-point control register (the rounding mode, the
        flags) and the access registers: what is set there may not derive
        from x."""
        m = insn.mnemonic
        if m in ("efpc", "ear"):
            self.set_word(st, self.reg(insn.ops[0]), V_UNKNOWN, 32)
        elif m == "stfpc":
            self.store(st, self.mem(st, insn.ops[0]), 4, "int", V_UNKNOWN)
        elif m == "lfpc":
            ctx.reject_x(self.load(st, self.mem(st, insn.ops[0]), 4, "int"),
                         "the floating-point control register")
        else:
            ctx.reject_x(st.get(self.reg(insn.ops[-1])), "a control register")
        return None

    @handles("a", "ay", "ag", "agf", "s", "sy", "sg", "sgf")
    def add_memory(self, ctx, st, insn):
        """A register plus or minus a word or doubleword from memory (the f
        forms: a word sign-extended)."""
        m, ops = insn.mnemonic, insn.ops
        d = self.reg(ops[0])
        width = 64 if "g" in m else 32
        size = 4 if width == 32 or m.endswith("f") else 8
        b = self.load(st, self.mem(st, ops[1]), size, "int", signed=True)
        val = self.add(st.get(d), b, width, insn, subtract=m.startswith("s"))
        self.set_word(st, d, val, width)
        st.set("cc", self.test_flags(val, width, insn, kind="result"))
        return None
