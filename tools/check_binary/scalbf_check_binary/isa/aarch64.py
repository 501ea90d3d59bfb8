"""AArch64 (AAPCS64)."""

import re

from ..analysis import select_values
from ..errors import NotUnderstood
from ..machine import branch_target, handles, split_operands
from ..values import (
    BITWISE, UNKNOWN, V_UNKNOWN, atom_from_x, atom_of_vec, const, float_bits, from_x, lift,
    negated, shift, to_float, unfollowed, value, vec_insert, vec_map, vec_not, vec_of, vec_sext,
    vec_zext,
)
from .arm_family import ArmFamily, fp_compare_flags

FP_ARITHMETIC = ("fmul", "fdiv", "fadd", "fsub", "fnmul", "fmax", "fmin", "fmaxnm", "fminnm",
                 "fmadd", "fmsub", "fnmadd", "fnmsub", "fabs", "fsqrt", "frintx", "frinti",
                 "frintz", "frintn", "frintm", "frintp", "frinta", "fcvt")
CONVERSIONS = ("fcvtzs", "fcvtzu", "fcvtas", "fcvtau", "fcvtms", "fcvtmu", "fcvtns", "fcvtnu",
               "fcvtps", "fcvtpu", "scvtf", "ucvtf")
SELECTS = ("csel", "csinc", "csinv", "csneg", "cset", "csetm", "cinc", "cinv", "cneg", "fcsel")
# The conditions on C and V alone, where both are clear.
CLEARED_CARRY_CONDITIONS = {"cs": 0, "hs": 0, "cc": 1, "lo": 1, "hi": 0, "ls": 1, "vs": 0,
                            "vc": 1}
FP_WIDTHS = {"b": 8, "h": 16, "s": 32, "d": 64, "q": 128, "v": 128}


class AArch64(ArmFamily):
    sp, link = "sp", "x30"
    fp_args, int_args, fp_return = ("v0", "v1"), ("x0",), "v0"
    call_args, int_return = ("x0", "x1", "x2"), "x0"
    callee_saved = {f"x{i}" for i in range(19, 30)} | {"sp"} | {f"v{i}" for i in range(8, 16)}

    def __init__(self, header):
        self.big_endian = not header.little_endian

    def reg(self, text):
        """(canonical name, width, kind) of a register operand."""
        text = text.strip()
        if text in ("sp", "wsp"):
            return ("sp", 64 if text == "sp" else 32, "int")
        if text in ("xzr", "wzr"):
            return ("zero", 64 if text == "xzr" else 32, "int")
        m = re.fullmatch(r"([xw])(\d+)", text)
        if m:
            return (f"x{m.group(2)}", 64 if m.group(1) == "x" else 32, "int")
        m = re.fullmatch(r"([bhsdqv])(\d+)(?:\.\w+)?", text)
        if m:
            return (f"v{m.group(2)}", FP_WIDTHS[m.group(1)], "fp")
        raise NotUnderstood(f"register {text}")

    def condition_bit(self, ctx, st, cond, insn):
        """ands, bics and tst clear C and V: the conditions on them alone
        are known after those."""
        flags = st.get("flags")
        logical = [a[0] == "cmp" and a[5] == "logic" for a in flags]
        if cond in CLEARED_CARRY_CONDITIONS and any(logical):
            if not all(logical):
                raise NotUnderstood("flags of a logical operation and of another meet here")
            return CLEARED_CARRY_CONDITIONS[cond]
        return super().condition_bit(ctx, st, cond, insn)

    def get(self, st, r):
        return value(const(0)) if r[0] == "zero" else st.get(r[0])

    def put(self, st, r, val):
        if r[0] == "zero":
            return
        if r[2] == "int" and r[1] == 32:
            val = lift(lambda a: atom_of_vec(vec_zext(vec_of(a), 32)) if a[0] in ("bits", "const")
                       else a if atom_from_x(a) else UNKNOWN, val)
        st.set(r[0], val)

    def source(self, st, ops, insn, width):
        """A second source: a register, maybe shifted or extended, or an
        immediate, maybe shifted."""
        imm = self.imm(ops[0])
        if imm is not None:
            if len(ops) > 1 and re.fullmatch(r"lsl #(\d+)", ops[1]):
                imm <<= int(ops[1][5:])
            return value(const(imm))
        r = self.reg(ops[0])
        val = self.get(st, r)
        if len(ops) > 1 and re.fullmatch(r"[us]xt[bhw](?: #\d+)?", ops[1]):
            ext = {"b": 8, "h": 16, "w": 32}[ops[1][3]]
            signed = ops[1][0] == "s"
            n = int(ops[1].split("#")[1]) if "#" in ops[1] else 0
            return self.int_op([val], lambda v: shift(
                "left", vec_sext(v, ext) if signed else vec_zext(v, ext), n, width), width, insn)
        return self.shifted(val, ops[1:], width, insn)

    def mem(self, st, ops, insn):
        """The address of a memory operand, and the base register and its
        update."""
        text = ops[0]
        m = re.fullmatch(r"\[(\w+)(?:, #(-?(?:0x[0-9a-f]+|\d+)))?\](!?)", text)
        if m:
            base = self.reg(m.group(1))[0]
            disp = int(m.group(2), 0) if m.group(2) else 0
            update = disp if m.group(3) else None
            if len(ops) > 1:
                update, disp = int(ops[1].lstrip("#"), 0), 0
            return self.address(st, base, disp), base, update
        m = re.fullmatch(r"\[(\w+), (\w+)(?:, (.*))?\]", text)
        if m:
            base = self.get(st, self.reg(m.group(1)))
            index = self.source(st, [m.group(2)] + ([m.group(3)] if m.group(3) else []), insn, 64)
            return self.indexed_address(base, index), None, None
        m = re.fullmatch(r"([0-9a-f]+)(?: <.*>)?", text)
        if m:
            return ("abs", int(m.group(1), 16)), None, None
        raise NotUnderstood(f"memory operand {text}")

    def mnemonic(self, insn):
        if insn.ops is None:
            insn.ops = split_operands(insn.operands)
        m = insn.mnemonic
        if m.startswith("b.") and m not in self.table:
            return "b.cond"
        return m

    # Control.

    @handles("nop", "bti", "hint", "prfm")
    def nothing(self, ctx, st, insn):
        return None

    @handles("paciasp", "autiasp", "pacibsp", "autibsp")
    def pointer_authentication(self, ctx, st, insn):
        """x30 signed, or authenticated, with sp as the modifier: the check
        holds a signed return address as the address itself, which
        autiasp gives back (or the return faults), so neither may derive
        from x."""
        if from_x(st.get("x30")) or from_x(st.get("sp")):
            raise NotUnderstood("a pointer signed or authenticated with a value derived from x")
        return None

    @handles("b", "bl")
    def branch(self, ctx, st, insn):
        return self.call(ctx, st, branch_target(insn.ops[0]), insn, tail=insn.mnemonic == "b")

    @handles("br", "blr")
    def branch_register(self, ctx, st, insn):
        target = self.get(st, self.reg(insn.ops[0]))
        return self.transfer(ctx, st, target, insn, tail=insn.mnemonic == "br")

    @handles("ret", "retaa", "retab")
    def ret(self, ctx, st, insn):
        if insn.ops and insn.ops[0] != "x30":
            raise NotUnderstood("a return through another register")
        return self.do_return(ctx, st, insn)

    @handles("b.cond")
    def conditional(self, ctx, st, insn):
        return self.conditional_branch(ctx, st, insn.mnemonic[2:], insn,
                                       branch_target(insn.ops[0]))

    @handles("cbz", "cbnz")
    def compare_branch(self, ctx, st, insn):
        r = self.reg(insn.ops[0])
        flags = self.compare(self.get(st, r), value(const(0)), r[1], None, insn)
        rel = "eq" if insn.mnemonic == "cbz" else "ne"
        return ctx.branch(st, ctx.condition(st, flags, rel, insn), insn,
                          branch_target(insn.ops[1]), insn.next)

    @handles("tbz", "tbnz")
    def test_branch(self, ctx, st, insn):
        r = self.reg(insn.ops[0])
        n = self.imm(insn.ops[1])
        bits = {vec_of(a)[n] for a in self.get(st, r)}
        bit = bits.pop() if len(bits) == 1 else None
        if insn.mnemonic == "tbz":
            bit = BITWISE["xor"](bit, 1)
        if bit is not None and bit not in (0, 1) and bit[0] == "fn":
            bit = None
        return ctx.branch(st, bit, insn, branch_target(insn.ops[2]), insn.next)

    # Integer.

    @handles("mov", "movz", "movn")
    def mov(self, ctx, st, insn):
        ops = insn.ops
        d = self.reg(ops[0])
        imm = self.imm(ops[1])
        if imm is not None:
            if len(ops) > 2:
                imm <<= int(re.fullmatch(r"lsl #(\d+)", ops[2]).group(1))
            self.put(st, d, value(const(~imm if insn.mnemonic == "movn" else imm)))
        else:
            self.put(st, d, self.get(st, self.reg(ops[1])))
        return None

    @handles("movk")
    def movk(self, ctx, st, insn):
        ops = insn.ops
        d = self.reg(ops[0])
        n = int(re.fullmatch(r"lsl #(\d+)", ops[2]).group(1)) if len(ops) > 2 else 0
        k = vec_of(const(self.imm(ops[1])))
        self.put(st, d, self.int_op([self.get(st, d)], lambda v: vec_insert(v, k, n, 16), d[1],
                                    insn))
        return None

    @handles("and", "orr", "eor", "bic", "ands", "bics", "orn", "eon", "mvn", "tst")
    def logical(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        if m == "mvn":
            m, ops = "orn", [ops[0], "wzr" if ops[0].startswith("w") else "xzr"] + ops[1:]
        if m == "tst":
            m, ops = "ands", ["wzr" if ops[0].startswith("w") else "xzr"] + ops
        d, a = self.reg(ops[0]), self.reg(ops[1])
        b = self.source(st, ops[2:], insn, d[1])
        name = m.removesuffix("s") if m in ("ands", "bics") else m
        op = BITWISE[{"and": "and", "orr": "or", "eor": "xor", "bic": "andc", "orn": "orc",
                      "eon": "xnor"}[name]]
        result = self.int_op([self.get(st, a), b], lambda p, q: vec_map(op, p, q), d[1], insn)
        if m.endswith("s"):
            # N and Z from the result; C and V cleared (condition_bit)
            st.set("flags", self.test_flags(result, d[1], insn, kind="logic"))
        self.put(st, d, result)
        return None

    @handles("lsl", "lsr", "asr", "ror")
    def shift_insn(self, ctx, st, insn):
        ops = insn.ops
        d, a = self.reg(ops[0]), self.reg(ops[1])
        n = self.imm(ops[2])
        if n is None:
            amount = self.get(st, self.reg(ops[2]))
            val = self.int_op([self.get(st, a), amount], lambda p, q: unfollowed([p, q], 64), d[1],
                              insn)
        else:
            val = self.int_op([self.get(st, a)], lambda v: shift(insn.mnemonic, v, n, d[1]), d[1],
                              insn)
        self.put(st, d, val)
        return None

    @handles("ubfx", "sbfx", "ubfiz", "sbfiz", "bfi", "bfxil", "uxtb", "uxth", "sxtb", "sxth",
             "sxtw")
    def bitfield(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        d, a = self.reg(ops[0]), self.reg(ops[1])
        width = d[1]
        if m in ("uxtb", "uxth", "sxtb", "sxth", "sxtw"):
            n = {"b": 8, "h": 16, "w": 32}[m[-1]]

            def fn(v):
                return vec_zext(vec_sext(v, n), width) if m[0] == "s" else vec_zext(v, n)
            self.put(st, d, self.int_op([self.get(st, a)], fn, width, insn))
            return None
        lsb, size = self.imm(ops[2]), self.imm(ops[3])
        if m in ("bfi", "bfxil"):
            old, new = self.get(st, d), self.get(st, a)
            if m == "bfi":
                def fn(o, v):
                    return vec_insert(o, v, lsb, size)
            else:
                def fn(o, v):
                    return vec_insert(o, v[lsb:], 0, size)
            self.put(st, d, self.int_op([old, new], fn, width, insn))
            return None
        fn = {
            "ubfx": lambda v: vec_zext(shift("right", v, lsb, width), size),
            "sbfx": lambda v: vec_zext(vec_sext(shift("right", v, lsb, width), size), width),
            "ubfiz": lambda v: shift("left", vec_zext(v, size), lsb, width),
            "sbfiz": lambda v: shift("left", vec_zext(vec_sext(v, size), width), lsb, width),
        }[m]
        self.put(st, d, self.int_op([self.get(st, a)], fn, width, insn))
        return None

    @handles("add", "sub", "adds", "subs", "cmp", "cmn", "neg", "negs")
    def arithmetic(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        if m in ("cmp", "cmn"):
            m, ops = ("subs" if m == "cmp" else "adds"), [
                "wzr" if ops[0].startswith("w") else "xzr"] + ops
        if m in ("neg", "negs"):
            zero = "wzr" if ops[0].startswith("w") else "xzr"
            m, ops = m.replace("neg", "sub"), [ops[0], zero] + ops[1:]
        d, a = self.reg(ops[0]), self.reg(ops[1])
        b = self.source(st, ops[2:], insn, d[1])
        va = self.get(st, a)
        val = self.add(va, b, d[1], insn, subtract=m.startswith("sub"))
        if m.endswith("s"):
            st.set("flags", self.compare(va, b, d[1], None, insn) if m == "subs"
                   else self.compare_negated(va, b, d[1], insn))
        self.put(st, d, val)
        return None

    @handles("mul", "madd", "msub", "udiv", "sdiv", "umulh", "smulh", "umull", "smull")
    def multiply(self, ctx, st, insn):
        ops = insn.ops
        d = self.reg(ops[0])
        vals = [self.get(st, self.reg(o)) for o in ops[1:]]
        self.put(st, d, self.int_op(vals, lambda *vs: unfollowed(vs, 64), d[1], insn))
        return None

    @handles("adrp", "adr")
    def address_of(self, ctx, st, insn):
        self.put(st, self.reg(insn.ops[0]), value(const(branch_target(insn.ops[1]))))
        return None

    @handles(*SELECTS)
    def select(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        d = self.reg(ops[0])
        cond = ops[-1]
        srcs = [self.get(st, self.reg(o)) for o in ops[1:-1]]
        one = value(const(1))
        width = d[1]

        def chosen(taken):
            if m in ("csel", "fcsel"):
                return srcs[0] if taken else srcs[1]
            if m in ("cset", "csetm"):
                return value(const((1 if m == "cset" else -1) if taken else 0))
            a = srcs[0]
            b = srcs[1] if len(srcs) > 1 else srcs[0]
            if m in ("cinc", "cinv", "cneg"):
                # cinc d, a, cond is csinc d, a, a, inverted cond
                taken, m2 = not taken, "cs" + m[1:]
            else:
                m2 = m
            if taken:
                return a
            if m2 == "csinc":
                return self.add(b, one, width, insn)
            if m2 == "csinv":
                return self.int_op([b], vec_not, width, insn)
            return self.add(value(const(0)), b, width, insn, subtract=True)
        bit = self.condition_bit(ctx, st, cond, insn)
        if self.retested(st, bit) and m != "fcsel":
            # a value selected by a decided NaN test: still derived from x
            self.put(st, d, select_values(bit, chosen(True), chosen(False)))
            return None
        out = []
        for taken, branch in self.outcomes(ctx, st, cond, insn):
            self.put(branch, d, chosen(taken))
            out.append((insn.next, branch))
        return out

    @handles("ccmp", "ccmn", "fccmp", "fccmpe")
    def conditional_compare(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        nzcv = self.imm(ops[2])
        flags_if_not = value(("nzcv",) + tuple(bool(nzcv & (8 >> i)) for i in range(4)))
        out = []
        for taken, branch in self.outcomes(ctx, st, ops[3], insn):
            if not taken:
                branch.set("flags", flags_if_not)
            elif m.startswith("f"):
                self.fp_compare(ctx, branch, insn, ops[:2], m == "fccmpe")
            else:
                a = self.reg(ops[0])
                b = self.source(branch, ops[1:2], insn, a[1])
                va = self.get(branch, a)
                if m == "ccmn":
                    branch.set("flags", self.test_flags(self.add(va, b, a[1], insn), a[1], insn,
                                                        kind="result"))
                else:
                    branch.set("flags", self.compare(va, b, a[1], None, insn))
            out.append((insn.next, branch))
        return out

    # Memory.

    @handles("ldr", "ldrb", "ldrh", "ldrsb", "ldrsh", "ldrsw", "ldur", "ldurb", "ldurh", "ldursb",
             "ldursh", "ldursw", "str", "strb", "strh", "stur", "sturb", "sturh", "ldp", "stp",
             "ldpsw")
    def memory(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        mm = re.fullmatch(r"(ld|st)(r|ur|p)(b|h|sw|sb|sh)?", m)
        is_load, pair = mm.group(1) == "ld", mm.group(2) == "p"
        regs = [self.reg(o) for o in ops[: 2 if pair else 1]]
        addr, base, update = self.mem(st, ops[2 if pair else 1:], insn)
        size = {"b": 1, "h": 2, "sb": 1, "sh": 2, "sw": 4}.get(mm.group(3), regs[0][1] // 8)
        signed = bool(mm.group(3)) and "s" in mm.group(3)
        for i, r in enumerate(regs):
            a = ("stack", addr[1] + i * size) if addr[0] == "stack" else (
                ("abs", addr[1] + i * size) if addr[0] == "abs" else addr)
            if is_load:
                val = self.load(st, a, size, r[2], signed=signed)
                self.put(st, r, val)
            else:
                self.store(st, a, size, r[2], self.get(st, r))
        self.write_back(st, base, update, insn)
        return None

    # Floating point.

    @handles("fmov")
    def fmov(self, ctx, st, insn):
        ops = insn.ops
        d = self.reg(ops[0])
        if self.imm(ops[1]) is not None:
            self.put(st, d, V_UNKNOWN)
            return None
        src = self.reg(ops[1])
        val = self.get(st, src)
        if d[2] == src[2]:
            self.put(st, d, val)
        elif d[2] == "int":
            self.put(st, d, lift(lambda a: atom_of_vec(float_bits(a) + (
                (0,) if d[1] == 32 else (None,)) * 32), val))
        else:
            if d[1] == 64 and any(atom_from_x(atom_of_vec(vec_of(a)[32:] + (0,) * 32))
                                  for a in val if a[0] in ("bits", "const")):
                raise NotUnderstood("x's bits moved into the upper half of a vector register's "
                                    "first lane, which the check does not follow")
            self.put(st, d, lift(to_float, val) if d[1] == 32 else lift(
                lambda a: ("bits", (("poison", insn.addr),) * 64) if atom_from_x(a) else UNKNOWN,
                val))
        return None

    @handles("fneg")
    def fneg(self, ctx, st, insn):
        self.put(st, self.reg(insn.ops[0]), lift(negated, self.get(st, self.reg(insn.ops[1]))))
        return None

    @handles(*FP_ARITHMETIC)
    def fp_arithmetic(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        kind = {"fmul": "mul", "fdiv": "div", "fsub": "sub"}.get(m, m)
        sources = [self.get(st, self.reg(o)) for o in ops[1:]]
        self.put(st, self.reg(ops[0]), ctx.fp_operation(kind, sources, insn))
        return None

    @handles("fcmp", "fcmpe")
    def fcmp(self, ctx, st, insn):
        self.fp_compare(ctx, st, insn, insn.ops[:2], insn.mnemonic == "fcmpe")
        return None

    def fp_compare(self, ctx, st, insn, ops, signalling):
        """NZCV from a floating-point compare of two registers, or of one
        with #0.0."""
        a, b = (value(const(0)) if self.imm(o) is not None else self.get(st, self.reg(o))
                for o in ops)
        relations = self.fp_relations(ctx, a, b, insn, signalling)
        st.set("flags", V_UNKNOWN if relations == (None,) * 4
               else value(fp_compare_flags(relations)))

    @handles(*CONVERSIONS)
    def conversion(self, ctx, st, insn):
        ctx.reject_x(self.get(st, self.reg(insn.ops[1])), "a conversion")
        self.put(st, self.reg(insn.ops[0]), V_UNKNOWN)
        return None

    @handles("mrs", "msr")
    def system_register(self, ctx, st, insn):
        """The system registers: NZCV (the flags), FPSR (its bits 0 to 7
        the exception flags, which arithmetic on x sets, so a copy of them
        is derived from x), FPCR (the rounding mode and the trap enables,
        which x may not set) and the others, which x may not reach."""
        derived = ("poison", insn.addr)
        if insn.mnemonic == "mrs":
            name = insn.ops[1].strip().lower()
            bits = [None] * 64
            if name == "fpsr":
                bits[0:8] = [derived] * 8
            elif name == "nzcv" and from_x(st.get("flags")):
                bits[28:32] = [derived] * 4
            self.put(st, self.reg(insn.ops[0]), value(atom_of_vec(tuple(bits))))
            return None
        name = insn.ops[0].strip().lower()
        src = self.get(st, self.reg(insn.ops[1]))
        if name == "nzcv":
            def flags(atom):
                if atom[0] in ("const", "bits"):
                    bits = vec_of(atom)
                    return ("nzcv", bits[31], bits[30], bits[29], bits[28])
                return ("nzcv",) + (derived if atom_from_x(atom) else None,) * 4
            st.set("flags", lift(flags, src))
        elif name != "fpsr":
            ctx.reject_x(src, "the floating-point control register" if name == "fpcr"
                         else f"the system register {name}")
        return None

    @handles("mvni")
    def vector_not_immediate(self, ctx, st, insn):
        """mvni vD.4s, #imm, lsl #n: each 32-bit lane the inverted shifted
        immediate (a sign mask's complement, for a magnitude)."""
        ops = insn.ops
        imm = self.imm(ops[1])
        m = re.fullmatch(r"lsl #(\d+)", ops[2].strip()) if len(ops) > 2 else None
        if not isinstance(imm, int) or not ops[0].endswith(".4s") or (len(ops) > 2 and not m):
            self.put(st, self.reg(ops[0]), V_UNKNOWN)
            return None
        lane = ~(imm << (int(m.group(1)) if m else 0)) & 0xFFFFFFFF
        self.put(st, self.reg(ops[0]), value(const(lane)))
        return None

    @handles("bif", "bit", "bsl")
    def bitwise_select(self, ctx, st, insn):
        """Bits of two vector registers chosen by a third (copysign's form):
        none of them may derive from x; the result is not followed."""
        regs = [self.reg(re.sub(r"\.\w+$", "", o)) for o in insn.ops[:3]]
        for r in regs:
            ctx.reject_x(self.get(st, r), "a bitwise select")
        self.put(st, regs[0], V_UNKNOWN)
        return None

    @handles("movi", "dup")
    def vector_immediate(self, ctx, st, insn):
        if insn.mnemonic == "dup" or self.imm(insn.ops[1]) is None:
            src = insn.ops[1]
            r = self.reg(re.sub(r"\[\d+\]$", "", src))
            ctx.reject_x(self.get(st, r), "a vector move")
        self.put(st, self.reg(insn.ops[0]), V_UNKNOWN)
        return None
