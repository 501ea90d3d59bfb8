"""x86-64 (System V) and i686 (cdecl), AT&T syntax as objdump prints it:
the integer instructions, SSE and its VEX and EVEX forms on the scalar
lane, and the x87 stack."""

import re

from ..analysis import State
from ..errors import NotUnderstood
from ..machine import Machine, handles, parse_int, split_operands
from ..values import (
    ADDRESS_KINDS, BITWISE, FN, RETURN_ADDRESS, V_UNKNOWN, X, atom_from_x, atom_of_vec, bit_and,
    bit_from_x, bit_not, bit_or, bit_xor, const, float_bits, from_x, lift, negated, shift,
    to_float, unfollowed, value, vec_insert, vec_map, vec_not, vec_of, vec_sext, vec_zext,
)

# A flag that an instruction leaves as it was (partly_written_flags).
LEFT = "left"

# Condition codes: the relation they test after cmp b, a (flags of a - b).
CONDITIONS = {
    "a": "gtu", "nbe": "gtu", "ae": "geu", "nb": "geu", "nc": "geu",
    "b": "ltu", "c": "ltu", "nae": "ltu", "be": "leu", "na": "leu",
    "g": "gt", "nle": "gt", "ge": "ge", "nl": "ge", "l": "lt", "nge": "lt",
    "le": "le", "ng": "le", "e": "eq", "z": "eq", "ne": "ne", "nz": "ne",
    "s": "sign", "ns": "nosign",
    "o": None, "no": None, "p": None, "np": None, "pe": None, "po": None,
}
# The conditions by one name each, as flag_bits_condition has them.
CANONICAL_CONDITIONS = {
    "nbe": "a", "nb": "ae", "nc": "ae", "c": "b", "nae": "b", "na": "be", "z": "e", "nz": "ne",
    "pe": "p", "po": "np", "nle": "g", "nl": "ge", "nge": "l", "ng": "le",
}
SIZES = {"b": 8, "w": 16, "l": 32, "q": 64}
# The most entries a jump table may have for the check to follow each.
JUMP_TABLE_LIMIT = 256
PREFIXES = ("rep", "repz", "repnz", "bnd", "notrack", "data16", "cs", "ds", "lock", "addr32",
            "addr16")
INTEGER = ("mov", "cmp", "test", "not", "neg", "inc", "dec", "and", "or", "xor", "add", "sub",
           "adc", "sbb", "shl", "sal", "shr", "sar", "rol", "ror", "xchg", "bt")
# Scalar single-precision arithmetic, in its SSE and VEX names.
SSE_ARITHMETIC = {"mulss": "mul", "divss": "div", "addss": "add", "subss": "sub",
                  "minss": "min", "maxss": "max", "sqrtss": "sqrt"}
SSE_BITWISE = {"xorps": "xor", "xorpd": "xor", "pxor": "xor", "andps": "and", "andpd": "and",
               "pand": "and", "orps": "or", "orpd": "or", "por": "or", "andnps": "andn",
               "andnpd": "andn", "pandn": "andn", "pxord": "xor", "pxorq": "xor",
               "pandd": "and", "pandq": "and", "pord": "or", "porq": "or", "pandnd": "andn",
               "pandnq": "andn"}
SSE_MOVES = ("movss", "movaps", "movups", "movdqa", "movdqu", "movapd", "movupd", "movdqa64",
             "movdqa32", "movdqu64", "movdqu32")
CONVERSIONS = ("cvttss2si", "cvtss2si", "cvtss2sd", "cvtsi2ss", "cvtsd2ss", "cvttss2usi",
               "cvtss2usi", "roundss", "rndscaless")
X87_SIZES = {"s": 4, "l": 8, "t": 10}
# cmpPss's predicates, and those of them that raise invalid only for a
# signalling NaN.
COMPARE_PREDICATES = ("eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord")
QUIET_PREDICATES = ("eq", "unord", "neq", "ord")
X87_ARITHMETIC = {"fmul": "mul", "fdiv": "div", "fdivr": "divr", "fadd": "add", "fsub": "sub",
                  "fsubr": "subr"}


def vex(names):
    names = tuple(names)
    return names + tuple("v" + n for n in names)


class X86(Machine):
    comment = "#"

    def __init__(self, header):
        self.word = 64 if header.is64 else 32
        self.big_endian = False
        self.sp, self.link = "rsp", None
        self.sp_after_return = self.word // 8
        self.int_return = "rax"
        if header.is64:
            self.fp_args, self.int_args, self.fp_return = ("xmm0", "xmm1"), ("rdi",), "xmm0"
            self.call_args = ("rdi", "rsi", "rdx")
            self.callee_saved = {"rbx", "rbp", "rsp", "r12", "r13", "r14", "r15"}
        else:
            self.fp_args, self.int_args, self.fp_return = (), (), None
            self.callee_saved = {"rbx", "rbp", "rsp", "rsi", "rdi"}
        self.registers = {}
        for r in "abcd":
            self.registers.update({f"r{r}x": (f"r{r}x", 0, 64), f"e{r}x": (f"r{r}x", 0, 32),
                                   f"{r}x": (f"r{r}x", 0, 16), f"{r}l": (f"r{r}x", 0, 8),
                                   f"{r}h": (f"r{r}x", 8, 8)})
        for r in ("si", "di", "bp", "sp"):
            self.registers.update({f"r{r}": (f"r{r}", 0, 64), f"e{r}": (f"r{r}", 0, 32),
                                   r: (f"r{r}", 0, 16), f"{r}l": (f"r{r}", 0, 8)})
        for n in range(8, 16):
            self.registers.update({f"r{n}": (f"r{n}", 0, 64), f"r{n}d": (f"r{n}", 0, 32),
                                   f"r{n}w": (f"r{n}", 0, 16), f"r{n}b": (f"r{n}", 0, 8)})

    # Reading objdump.

    def parse_line(self, addr, size, text, mode):
        insn = super().parse_line(addr, size, text, mode)
        while insn.mnemonic in PREFIXES and insn.operands:
            parts = insn.operands.split(None, 1)
            insn.mnemonic, insn.operands = parts[0], parts[1] if len(parts) > 1 else ""
        if "{" in insn.operands and re.search(r"\{%k[1-7]\}", insn.operands):
            insn.mnemonic += "{masked}"
        return insn

    def operand(self, text, insn):
        if text.startswith("%st"):
            m = re.fullmatch(r"%st(?:\((\d)\))?", text)
            return ("st", int(m.group(1) or 0))
        if re.fullmatch(r"%[cdefgs]s:.*", text):
            return self.memory_operand(text)
        if text.startswith("%"):
            name = text[1:]
            if name in self.registers:
                return ("reg",) + self.registers[name]
            m = re.fullmatch(r"[xyz]mm(\d+)", name)
            if m:
                return ("xmm", f"xmm{m.group(1)}")
            raise NotUnderstood(f"register {text}")
        if text.startswith("$"):
            return ("imm", parse_int(text[1:]))
        if text.startswith("*"):
            return ("indirect", self.operand(text[1:], insn))
        return self.memory_operand(text)

    def memory_operand(self, text):
        text = re.sub(r"\{1to\d+\}$", "", text)
        m = re.fullmatch(
            r"(?:%(\w+):)?(-?(?:0x[0-9a-f]+|\d+))?\((%\w+)?(?:,(%\w+)(?:,(\d))?)?\)", text)
        if m:
            return ("mem", m.group(1), parse_int(m.group(2)) if m.group(2) else 0,
                    m.group(3) and m.group(3)[1:], m.group(4) and m.group(4)[1:],
                    int(m.group(5) or 1))
        m = re.fullmatch(r"([0-9a-f]+) <(.*)>", text)
        if m:
            return ("target", int(m.group(1), 16))
        m = re.fullmatch(r"(?:%(\w+):)?(0x[0-9a-f]+|\d+)", text)
        if m:
            return ("mem", m.group(1), parse_int(m.group(2)), None, None, 1)
        raise NotUnderstood(f"operand {text}")

    def mnemonic(self, insn):
        if insn.ops is None:
            insn.ops = [self.operand(t, insn) for t in split_operands(insn.operands)]
            direct = re.fullmatch(r"[0-9a-f]+", insn.operands)
            if re.fullmatch(r"j\w+|call\w?", insn.mnemonic) and direct:
                # a direct target of a library without symbols near it
                insn.ops = [("target", int(insn.operands, 16))]
        m = insn.mnemonic
        if m in self.table:
            return m
        if m[-1] in SIZES and m[:-1] in INTEGER + ("push", "pop", "lea", "cvttss2si", "cvtss2si"):
            return m[:-1]
        if re.fullmatch(r"set(n?[abcegls]|n?[bgl]e|n?[oz]|n?p|p[eo]|n?ae|n?be|n?ge|n?le)b?", m):
            return "setcc"
        if re.fullmatch(r"cmov\w+", m):
            return "cmovcc"
        if re.fullmatch(r"j\w+", m) and m[1:] in CONDITIONS:
            return "jcc"
        if re.fullmatch(r"fcmovn?(b|e|be|u)", m):
            return "fcmov"
        if re.fullmatch(r"mov[sz][bwl][wlq]", m):
            return "movx"
        if re.fullmatch(r"(fmul|fdivr|fdiv|fadd|fsubr|fsub)(p?)([sl]?)", m):
            return "x87_arithmetic"
        return m

    # The calling convention: x86-64 passes x and fn in xmm0 and xmm1, the
    # exponent in edi; i686 passes everything on the stack and returns in
    # st(0).  Both push the return address.

    def entry_state(self, ctx, addr):
        st = super().entry_state(ctx, addr) if self.word == 64 else self.bare_state()
        if self.word == 64:
            st.mem[0] = (8, "int", value(RETURN_ADDRESS))
        else:
            st.mem[0] = (4, "int", value(RETURN_ADDRESS))
            st.mem[4] = (4, "fp", value(X))
            st.mem[8] = (4, "fp", value(FN))
        return st

    def bare_state(self):
        st = State()
        st.set("rsp", value(("stack", 0)))
        return st

    def set_return(self, st, addr):
        sp = self.stack_offset(st, "call") - self.word // 8
        st.set("rsp", value(("stack", sp)))
        self.store(st, ("stack", sp), self.word // 8, "int", value(const(addr)))

    def take_return_address(self, st, insn):
        sp = self.stack_offset(st, "return")
        address = self.load(st, ("stack", sp), self.word // 8, "int")
        st.set("rsp", value(("stack", sp + self.word // 8)))
        return address

    def arguments(self, st, tail):
        if self.word == 64:
            return super().arguments(st, tail)
        # cdecl: above the return address, or at the stack pointer where the
        # call is still to push it.
        base = self.stack_offset(st, "call") + (4 if tail else 0)
        args = [self.load(st, ("stack", base + 4 * i), 4, "fp" if i == 0 else "int")
                for i in range(2)]
        return [args[0]], [args[1]]

    def copy_arguments(self, st, tail):
        if self.word == 64:
            return super().copy_arguments(st, tail)
        base = self.stack_offset(st, "call") + (4 if tail else 0)
        return [self.load(st, ("stack", base + 4 * i), 4, "int") for i in range(3)]

    def after_call(self, st):
        if self.word == 32:
            if st.x87:
                raise NotUnderstood("a call with values left on the x87 stack")
            st.x87 = (V_UNKNOWN,)
        super().after_call(st)

    def set_result(self, st, val):
        if self.word == 64:
            st.set("xmm0", val)
        else:
            st.x87 = (val,)

    def result(self, st):
        if self.word == 64:
            return st.get("xmm0")
        if len(st.x87) != 1:
            raise NotUnderstood(f"the routine returns with {len(st.x87)} values on the x87 stack")
        return st.x87[0]

    # Operands.

    def mem_address(self, st, op):
        _, segment, disp, base, index, scale = op
        if segment:
            return ("other",)
        if base == "rip":
            raise NotUnderstood("a rip-relative address without its target")
        if index and index not in ("eiz", "riz"):
            index_reg = self.registers[index][0]
            bound = st.decided.get(index_reg)
            # a bound of the low bits holds for the register where the word
            # is that wide or a 32-bit move has cleared the bits above
            if (bound is not None and bound[0] == "at most" and bound[2] >= self.word
                    and not from_x(st.get(index_reg))):
                # an index that a compare bounds: each entry of the table
                addresses = []
                for i in range(bound[1] + 1):
                    vals = [value(const(i * scale)), value(const(disp))]
                    if base:
                        vals.append(st.get(self.registers[base][0]))
                    addresses.append(self.indexed_address(*vals))
                if all(a[0] == "abs" for a in addresses):
                    return ("table", tuple(a[1] for a in addresses))
            vals = [self.scaled(st.get(index_reg), scale)]
            if base:
                vals.append(st.get(self.registers[base][0]))
            vals.append(value(const(disp)))
            return self.indexed_address(*vals)
        if base is None:
            return ("abs", disp & ((1 << self.word) - 1))
        return self.address(st, self.registers[base][0], disp)

    def scaled(self, val, scale):
        n = {1: 0, 2: 1, 4: 2, 8: 3}[scale]
        return val if n == 0 else self.int_op([val], lambda v: shift("left", v, n, 64), 64, None)

    def effective(self, st, op, insn):
        """The address of a memory operand, with rip-relative ones read from
        objdump's annotation."""
        if op[3] == "rip":
            m = re.match(r"([0-9a-f]+)", insn.comment)
            if not m:
                raise NotUnderstood("a rip-relative address without its target")
            return ("abs", int(m.group(1), 16))
        return self.mem_address(st, op)

    def read_int(self, ctx, st, op, size, insn):
        """The value of an integer operand, size bits, zero-extended."""
        if op[0] == "imm":
            return value(const(op[1] & ((1 << size) - 1)))
        if op[0] == "reg":
            _, reg, lo, width = op
            val = st.get(reg)
            if lo == 0 and width >= self.word:
                return val
            return self.int_op([val], lambda v: vec_zext(v[lo:lo + width], width), width, insn)
        if op[0] == "mem":
            return self.load(st, self.effective(st, op, insn), size // 8, "int")
        if op[0] == "xmm":
            return lift(lambda a: atom_of_vec(float_bits(a) + (0,) * 32) if size <= 32
                        else atom_of_vec(float_bits(a) + (None,) * 32), st.get(op[1]))
        raise NotUnderstood("operand")

    def write_int(self, st, op, size, val, insn):
        if op[0] == "reg":
            _, reg, lo, width = op
            if lo == 0 and width >= self.word:
                st.set(reg, val)
            elif width == 32:
                # a 32-bit result zero-extends on x86-64
                st.set(reg, self.int_op([val], lambda v: vec_zext(v, 32), 64, insn))
            else:
                old = st.get(reg)
                st.set(reg, self.int_op(
                    [old, val], lambda o, n: vec_zext(vec_insert(o, n, lo, width), self.word),
                    self.word, insn))
        elif op[0] == "mem":
            self.store(st, self.effective(st, op, insn), size // 8, "int", val)
        else:
            raise NotUnderstood("written operand")

    def fp_read(self, ctx, st, op, insn, size=4):
        if op[0] == "xmm":
            return st.get(op[1])
        if op[0] == "mem":
            return self.load(st, self.effective(st, op, insn), size, "fp")
        raise NotUnderstood("floating-point operand")

    def fp_write(self, st, op, val, insn, size=4):
        if op[0] == "xmm":
            st.set(op[1], val)
        elif op[0] == "mem":
            self.store(st, self.effective(st, op, insn), size, "fp", val)
        else:
            raise NotUnderstood("floating-point operand")

    def size_of(self, insn, ops):
        m = insn.mnemonic
        base = self.mnemonic(insn)
        if m != base and m[-1] in SIZES and m[:-1] == base:
            return SIZES[m[-1]]
        sizes = [o[3] for o in ops if o[0] == "reg"]
        if not sizes:
            raise NotUnderstood("operand size")
        return sizes[-1]

    def flags_of(self, ctx, st, cond, insn):
        rel = CONDITIONS[cond]
        flags = st.get("flags")
        if any(a[0] == "fcmp" for a in flags):
            return self.flag_bits_condition(st, flags, cond)
        if rel is None:
            if from_x(flags):
                raise NotUnderstood("a condition on the overflow or parity of flags that x set")
            return None
        return ctx.condition(st, flags, rel, insn)

    @staticmethod
    def flag_bits_condition(st, flags, cond):
        """A condition on flags held as their bits ('fcmp': CF, ZF, PF, SF,
        OF), as a floating-point compare or sahf sets them."""
        bits = set()
        for atom in flags:
            if atom[0] != "fcmp":
                if from_x(value(atom)):
                    raise NotUnderstood("flags of different compares of x meet here")
                bits.add(None)
                continue
            cf, zf, pf, sf, of = atom[2]
            same = bit_not(bit_xor(sf, of))
            rule = {
                "a": lambda: bit_and(bit_not(cf), bit_not(zf)), "ae": lambda: bit_not(cf),
                "b": lambda: cf, "be": lambda: bit_or(cf, zf), "e": lambda: zf,
                "ne": lambda: bit_not(zf), "p": lambda: pf, "np": lambda: bit_not(pf),
                "s": lambda: sf, "ns": lambda: bit_not(sf), "o": lambda: of,
                "no": lambda: bit_not(of), "g": lambda: bit_and(bit_not(zf), same),
                "ge": lambda: same, "l": lambda: bit_not(same),
                "le": lambda: bit_or(zf, bit_not(same)),
            }
            bits.add(rule[CANONICAL_CONDITIONS.get(cond, cond)]())
        if len(bits) == 1:
            return bits.pop()
        if any(isinstance(b, tuple) for b in bits):
            raise NotUnderstood("flags of different compares of x meet here")
        return None

    @staticmethod
    def compare_flag_bits(relations, insn):
        """The flags of ucomiss, comiss, fucomi and fcomi: CF for less or
        unordered, ZF for equal or unordered, PF for unordered."""
        lt, eq, _, un = relations
        return value(("fcmp", insn.addr, (bit_or(lt, un), bit_or(eq, un), un, 0, 0)))

    @staticmethod
    def poisoned_flags(insn):
        """Flags derived from x in a way no decision may read."""
        bits = (("poison", insn.addr),) * 32
        return value(("cmp", insn.addr, bits, (0,) * 32, True, "test"))

    def partly_written_flags(self, st, insn, written):
        """The flags after an instruction that writes those of written
        (CF, ZF, PF, SF, OF: a bit each, or LEFT where it leaves the flag)
        and leaves the others as they were: as bits where the old flags
        are held as bits, else unknown, or derived from x where the old
        flags are."""
        out = set()
        for atom in st.get("flags"):
            if atom[0] == "fcmp":
                old = atom[2]
            else:
                old = (("poison", insn.addr) if from_x(value(atom)) else None,) * 5
            out.add(("fcmp", insn.addr, tuple(o if w is LEFT else w
                                              for o, w in zip(old, written))))
        return frozenset(out)

    # Control.

    @handles("nop", "nopw", "nopl", "endbr64", "endbr32", "fwait", "wait", "fnclex")
    def nothing(self, ctx, st, insn):
        return None

    @handles("fldcw", "ldmxcsr", "vldmxcsr")
    def load_control(self, ctx, st, insn):
        """The x87 control word or MXCSR, loaded from memory: rounding and
        the flags, which x may not set."""
        size = 2 if insn.mnemonic == "fldcw" else 4
        val = self.load(st, self.effective(st, insn.ops[0], insn), size, "int")
        ctx.reject_x(val, "the floating-point control register")
        return None

    @handles("stmxcsr", "vstmxcsr")
    def store_control(self, ctx, st, insn):
        """MXCSR into memory: its exception flags (bits 0 to 5), which
        arithmetic on x sets, are derived from x."""
        self.store(st, self.effective(st, insn.ops[0], insn), 4, "int",
                   value(atom_of_vec(exception_flags(insn, 6))))
        return None

    @handles("sahf")
    def sahf(self, ctx, st, insn):
        """The flags SF, ZF, PF and CF from ah's bits 7, 6, 2 and 0."""
        ah = self.read_int(ctx, st, ("reg", "rax", 8, 8), 8, insn)
        out = set()
        for atom in ah:
            bits = vec_of(atom)
            # OF is left as it was
            out |= self.partly_written_flags(st, insn, (bits[0], bits[6], bits[2], bits[7], LEFT))
        st.set("flags", frozenset(out))
        return None

    @handles("xchg")
    def xchg(self, ctx, st, insn):
        a, b = insn.ops
        if a == b:
            return None
        size = self.size_of(insn, insn.ops)
        va, vb = self.read_int(ctx, st, a, size, insn), self.read_int(ctx, st, b, size, insn)
        self.write_int(st, a, size, vb, insn)
        self.write_int(st, b, size, va, insn)
        return None

    @handles("ret", "retq", "retl")
    def ret(self, ctx, st, insn):
        return self.do_return(ctx, st, insn)

    @handles("leave", "leaveq", "leavel")
    def leave(self, ctx, st, insn):
        st.set("rsp", st.get("rbp"))
        sp = self.stack_offset(st, "leave")
        st.set("rbp", self.load(st, ("stack", sp), self.word // 8, "int"))
        st.set("rsp", value(("stack", sp + self.word // 8)))
        return None

    @handles("jmp", "call", "jmpq", "callq", "jmpl", "calll")
    def jump(self, ctx, st, insn):
        op = insn.ops[0]
        tail = insn.mnemonic.startswith("jmp")
        if op[0] == "target":
            return self.call(ctx, st, op[1], insn, tail)
        if op[0] != "indirect":
            raise NotUnderstood("a branch operand")
        inner = op[1]
        target = (self.read_int(ctx, st, inner, self.word, insn) if inner[0] == "reg"
                  else self.load(st, self.effective(st, inner, insn), self.word // 8, "int"))
        return self.transfer(ctx, st, target, insn, tail)

    @handles("jcc")
    def jcc(self, ctx, st, insn):
        cond = insn.mnemonic[1:]
        bit = self.flags_of(ctx, st, cond, insn)
        out = ctx.branch(st, bit, insn, insn.ops[0][1], insn.next)
        # A register compared with a constant, unsigned, bounds it on the
        # ways that say it is at most the constant (a jump table's index).
        bound = st.decided.get(("compared", frozenset(st.get("flags"))))
        rel = CONDITIONS.get(CANONICAL_CONDITIONS.get(cond, cond), None)
        if bound is not None and rel in ("gtu", "geu", "ltu", "leu"):
            reg, limit, size = bound
            for target, branch in out:
                taken = target != insn.next
                at_most = {("gtu", False): limit, ("geu", False): limit - 1,
                           ("ltu", True): limit - 1, ("leu", True): limit}.get((rel, taken))
                if at_most is not None and at_most >= 0:
                    branch.decided[reg] = ("at most", at_most, size)
        return out

    @handles("setcc")
    def setcc(self, ctx, st, insn):
        cond = insn.mnemonic[3:]
        if cond not in CONDITIONS:
            cond = cond.rstrip("b")
        bit = self.flags_of(ctx, st, cond, insn)
        self.write_int(st, insn.ops[0], 8, value(atom_of_vec((bit,) + (0,) * 63)), insn)
        return None

    @handles("cmovcc")
    def cmov(self, ctx, st, insn):
        cond = re.sub(r"[wlq]$", "", insn.mnemonic[4:]) if insn.mnemonic[4:] not in CONDITIONS \
            else insn.mnemonic[4:]
        bit = self.flags_of(ctx, st, cond, insn)
        src, dst = insn.ops
        size = dst[3]
        chosen = self.read_int(ctx, st, src, size, insn)
        kept = self.read_int(ctx, st, dst, size, insn)
        out = []
        for outcome, branch in ctx.decisions(st, bit, insn):
            self.write_int(branch, dst, size, chosen if outcome else kept, insn)
            out.append((insn.next, branch))
        return out

    # Integer moves and arithmetic.

    @handles("push")
    def push(self, ctx, st, insn):
        size = self.word
        val = self.read_int(ctx, st, insn.ops[0], size, insn)
        sp = self.stack_offset(st, "push") - size // 8
        st.set("rsp", value(("stack", sp)))
        self.store(st, ("stack", sp), size // 8, "int", val)
        return None

    @handles("pop")
    def pop(self, ctx, st, insn):
        sp = self.stack_offset(st, "pop")
        val = self.load(st, ("stack", sp), self.word // 8, "int")
        st.set("rsp", value(("stack", sp + self.word // 8)))
        self.write_int(st, insn.ops[0], self.word, val, insn)
        return None

    @handles("cltq", "cwtl", "cbtw", "cltd", "cqto", "cwtd")
    def sign_extend_accumulator(self, ctx, st, insn):
        """cltq, cwtl, cbtw: rax, eax or ax from the lower half sign-extended;
        cltd, cqto, cwtd: edx, rdx or dx filled with the sign of eax, rax or
        ax.  No flags."""
        m = insn.mnemonic
        width = {"cltq": 32, "cwtl": 16, "cbtw": 8, "cltd": 32, "cqto": 64, "cwtd": 16}[m]
        a = st.get("rax")
        if m in ("cltq", "cwtl", "cbtw"):
            result = self.int_op([a], lambda v: vec_sext(v, width), 2 * width, insn)
            self.write_int(st, ("reg", "rax", 0, 2 * width), 2 * width, result, insn)
        else:
            sign = self.int_op([a], lambda v: (v[width - 1],) * width + (0,) * (64 - width),
                               width, insn)
            self.write_int(st, ("reg", "rdx", 0, width), width, sign, insn)
        return None

    @handles("rorx", "shlx", "shrx", "sarx")
    def bmi_shift(self, ctx, st, insn):
        """BMI2's shifts and rotation, which set no flags: rorx by an
        immediate, the others by a register."""
        ops = insn.ops
        dst = ops[-1]
        size = dst[3]
        if insn.mnemonic == "rorx":
            a = self.read_int(ctx, st, ops[1], size, insn)
            n = ops[0][1] % size
            result = self.int_op([a], lambda v: shift("ror", v, n, size), size, insn)
        else:
            a = self.read_int(ctx, st, ops[1], size, insn)
            b = self.read_int(ctx, st, ops[0], size, insn)
            kind = {"shlx": "shl", "shrx": "shr", "sarx": "sar"}[insn.mnemonic]
            if len(b) == 1 and next(iter(b))[0] == "const":
                n = next(iter(b))[1] & (size - 1)
                result = self.int_op([a], lambda v: shift(kind, v, n, size), size, insn)
            else:
                result = self.int_op([a, b], lambda p, q: unfollowed([p, q], size), size, insn)
        self.write_int(st, dst, size, result, insn)
        return None

    @handles("andn")
    def and_not(self, ctx, st, insn):
        """BMI1's andn: the first source inverted and the second, flags from
        the result."""
        src2, src1, dst = insn.ops
        size = dst[3]
        a = self.read_int(ctx, st, src1, size, insn)
        b = self.read_int(ctx, st, src2, size, insn)
        result = self.int_op([a, b], lambda p, q: vec_map(BITWISE["andc"], q, p), size, insn)
        st.set("flags", self.test_flags(result, size, insn))
        self.write_int(st, dst, size, result, insn)
        return None

    @handles("lea")
    def lea(self, ctx, st, insn):
        src, dst = insn.ops
        if src[0] != "mem" or dst[0] != "reg":
            raise NotUnderstood("lea")
        if src[3] == "rip":
            val = value(const(self.effective(st, src, insn)[1]))
        else:
            _, _, disp, base, index, scale = src
            val = value(const(disp))
            if base:
                val = self.add(st.get(self.registers[base][0]), val, self.word, insn)
            if index and index not in ("eiz", "riz"):
                val = self.add(val, self.scaled(st.get(self.registers[index][0]), scale),
                               self.word, insn)
        self.write_int(st, dst, dst[3], self.to_word(val) if dst[3] >= self.word else val, insn)
        return None

    @handles("mov")
    def mov(self, ctx, st, insn):
        size = self.size_of(insn, insn.ops)
        src, dst = insn.ops
        if src[0] == "xmm" or dst[0] == "xmm":
            return self.movd(ctx, st, insn)
        bound = st.decided.get(src[1]) if src[0] == "reg" and src == dst else None
        self.write_int(st, dst, size, self.read_int(ctx, st, src, size, insn), insn)
        if bound is not None and size == 32:
            # a register zero-extended onto itself: the bound of its low half
            # is the bound of the whole
            st.decided[src[1]] = bound[:2] + (64,)
        return None

    @handles("movx")
    def movx(self, ctx, st, insn):
        m = insn.mnemonic
        src_size, dst_size = SIZES[m[4]], SIZES[m[5]]
        a = self.read_int(ctx, st, insn.ops[0], src_size, insn)
        fn = (lambda v: vec_sext(v, src_size)) if m[3] == "s" else (lambda v: vec_zext(v, src_size))
        self.write_int(st, insn.ops[1], dst_size, self.int_op([a], fn, dst_size, insn), insn)
        return None

    @handles("cmp")
    def cmp(self, ctx, st, insn):
        size = self.size_of(insn, insn.ops)
        a = self.read_int(ctx, st, insn.ops[1], size, insn)
        b = self.read_int(ctx, st, insn.ops[0], size, insn)
        flags = self.compare(a, b, size, None, insn)
        st.set("flags", flags)
        index, limit = insn.ops[1], insn.ops[0]
        if (index[0] == "reg" and index[2] == 0 and limit[0] == "imm" and not from_x(a)
                and 0 <= limit[1] < JUMP_TABLE_LIMIT):
            st.decided[("compared", frozenset(flags))] = (index[1], limit[1], size)
        return None

    @handles("test")
    def test(self, ctx, st, insn):
        size = self.size_of(insn, insn.ops)
        a = self.read_int(ctx, st, insn.ops[1], size, insn)
        b = self.read_int(ctx, st, insn.ops[0], size, insn)
        result = self.int_op([a, b], lambda p, q: vec_map(BITWISE["and"], p, q), size, insn)
        st.set("flags", self.test_flags(result, size, insn))
        return None

    @handles("bt")
    def bt(self, ctx, st, insn):
        size = self.size_of(insn, insn.ops)
        a = self.read_int(ctx, st, insn.ops[1], size, insn)
        n = insn.ops[0]
        # bt writes the bit to CF alone: the other flags are left as they were
        if n[0] != "imm":
            ctx.reject_x(a, "a bit test")
            ctx.reject_x(self.read_int(ctx, st, n, size, insn), "a bit test's bit number")
            st.set("flags", self.partly_written_flags(st, insn, (None,) + (LEFT,) * 4))
            if not from_x(st.get("flags")):
                st.set("flags", V_UNKNOWN)
            return None
        out = set()
        for atom in a:
            out |= self.partly_written_flags(
                st, insn, (integer_bits(atom)[n[1] % size], LEFT, LEFT, LEFT, LEFT))
        st.set("flags", frozenset(out))
        return None

    @handles("not", "neg", "inc", "dec")
    def unary(self, ctx, st, insn):
        size = self.size_of(insn, insn.ops)
        dst = insn.ops[-1]
        a = self.read_int(ctx, st, dst, size, insn)
        base = self.mnemonic(insn)
        if base == "not":
            result = self.int_op([a], vec_not, size, insn)
        else:
            one = value(const(1))
            result = {"neg": lambda: self.add(value(const(0)), a, size, insn, True),
                      "inc": lambda: self.add(a, one, size, insn),
                      "dec": lambda: self.add(a, one, size, insn, True)}[base]()
            # inc and dec leave CF as it was
            st.set("flags", self.poisoned_flags(insn)
                   if base != "neg" and from_x(st.get("flags"))
                   else self.test_flags(result, size, insn, kind="result"))
        self.write_int(st, dst, size, result, insn)
        return None

    @handles("and", "or", "xor", "add", "sub", "adc", "sbb")
    def binary(self, ctx, st, insn):
        size = self.size_of(insn, insn.ops)
        base = self.mnemonic(insn)
        src, dst = insn.ops
        if base in ("xor", "sub") and src == dst and src[0] == "reg":
            self.write_int(st, dst, size, value(const(0)), insn)
            st.set("flags", V_UNKNOWN)
            return None
        a = self.read_int(ctx, st, dst, size, insn)
        b = self.read_int(ctx, st, src, size, insn)
        if base in ("adc", "sbb"):
            carry = self.flags_of(ctx, st, "b", insn)
            if bit_from_x(carry) and any(atom[0] in ADDRESS_KINDS for atom in a | b):
                raise NotUnderstood("a carry derived from x added to an address")
            if base == "sbb" and src == dst:
                # a - a - carry: every bit is the carry
                result = value(atom_of_vec((carry,) * size + (0,) * (64 - size)))
            else:
                result = self.add(a, b, size, insn, subtract=base == "sbb", carry=carry)
            st.set("flags", self.test_flags(result, size, insn, kind="result"))
        elif base in ("add", "sub"):
            result = self.add(a, b, size, insn, subtract=base == "sub")
            st.set("flags", self.compare(a, b, size, None, insn) if base == "sub"
                   else self.test_flags(result, size, insn, kind="result"))
        else:
            op = BITWISE[base]
            result = self.int_op([a, b], lambda p, q: vec_map(op, p, q), size, insn)
            st.set("flags", self.test_flags(result, size, insn))
        self.write_int(st, dst, size, result, insn)
        return None

    @handles("shl", "sal", "shr", "sar", "rol", "ror")
    def shift(self, ctx, st, insn):
        size = self.size_of(insn, insn.ops)
        base = self.mnemonic(insn)
        dst = insn.ops[-1]
        a = self.read_int(ctx, st, dst, size, insn)
        b = value(const(1)) if len(insn.ops) == 1 else self.read_int(ctx, st, insn.ops[0], 8, insn)
        if len(b) != 1 or next(iter(b))[0] != "const":
            # a count that may be 0 leaves the flags as they were
            result = self.int_op([a, b], lambda p, q: unfollowed([p, q], size), size, insn)
            st.set("flags", self.poisoned_flags(insn) if any(
                from_x(v) for v in (a, b, st.get("flags"))) else V_UNKNOWN)
            self.write_int(st, dst, size, result, insn)
            return None
        n = next(iter(b))[1] & (size - 1 if size == 64 else 31)
        if n == 0:
            # the flags are left; a 32-bit operand is still zero-extended
            self.write_int(st, dst, size, a, insn)
            return None
        result = self.int_op([a], lambda v: shift(base, v, n, size), size, insn)
        flags = set()
        for atom in a:
            bits = integer_bits(atom)
            if base in ("rol", "ror"):
                # CF (and OF) from the rotated bits; ZF, SF and PF left
                out = shift(base, bits, n, size)
                carry = out[0] if base == "rol" else out[size - 1]
                # OF: the top bit of the result with the one next to it or CF
                overflow = ("poison", insn.addr) if any(bit_from_x(b) for b in out[:size]) \
                    else None
                flags |= self.partly_written_flags(st, insn, (carry, LEFT, LEFT, LEFT, overflow))
                continue
            # CF is the last bit shifted out, which the result may not hold
            carry = (bits[size - n] if base in ("shl", "sal") else
                     bits[min(n, size) - 1])
            from_result = self.test_flags(result, size, insn, kind="result")
            if bit_from_x(carry) and not from_x(result):
                flags.add(("fcmp", insn.addr, (carry, None, None, None, ("poison", insn.addr))))
            else:
                flags |= from_result
        st.set("flags", frozenset(flags))
        self.write_int(st, dst, size, result, insn)
        return None

    # SSE, VEX and EVEX, on the scalar lane.

    @handles("movd", "movq", "vmovd", "vmovq")
    def movd(self, ctx, st, insn):
        src, dst = insn.ops
        if src[0] != "xmm" and dst[0] != "xmm":
            # movq of the integer registers and memory, as objdump names a
            # 64-bit mov with an immediate or a memory operand
            size = SIZES[insn.mnemonic[-1]]
            self.write_int(st, dst, size, self.read_int(ctx, st, src, size, insn), insn)
            return None
        size = 32 if insn.mnemonic.endswith("d") or insn.mnemonic.endswith("l") else 64
        if src[0] == "xmm" and dst[0] == "xmm":
            st.set(dst[1], st.get(src[1]))
        elif src[0] == "xmm":
            val = st.get(src[1])
            if dst[0] == "mem":
                self.fp_write(st, dst, val, insn, size // 8)
            else:
                self.write_int(st, dst, size, self.read_int(ctx, st, src, size, insn), insn)
        elif src[0] == "mem":
            st.set(dst[1], self.fp_read(ctx, st, src, insn, size // 8))
        else:
            val = self.read_int(ctx, st, src, size, insn)
            if size == 64:
                high = self.int_op([val], lambda v: vec_zext(v[32:], 32), 32, insn)
                if from_x(high):
                    raise NotUnderstood("x's bits moved into the second lane of a vector "
                                        "register, which the check does not follow")
            st.set(dst[1], lift(to_float, val))
        return None

    @handles(*vex(SSE_MOVES))
    def sse_move(self, ctx, st, insn):
        ops = insn.ops
        if len(ops) == 3:
            # vmovss a, b, d: d's scalar lane from a
            st.set(ops[2][1], st.get(ops[0][1]))
            return None
        size = 4 if insn.mnemonic.endswith("movss") else 16
        self.fp_write(st, ops[1], self.fp_read(ctx, st, ops[0], insn, size), insn, size)
        return None

    @handles("vbroadcastss", "vpbroadcastd")
    def broadcast(self, ctx, st, insn):
        val = self.fp_read(ctx, st, insn.ops[0], insn)
        if from_x(val):
            raise NotUnderstood("x broadcast into every lane of a vector register, of which the "
                                "check follows the first alone")
        st.set(insn.ops[1][1], val)
        return None

    @handles(*vex(SSE_ARITHMETIC))
    def sse_arithmetic(self, ctx, st, insn):
        kind = SSE_ARITHMETIC[insn.mnemonic.lstrip("v")]
        ops = insn.ops
        b = self.fp_read(ctx, st, ops[0], insn)
        if kind == "sqrt":
            operands = [b]
        else:
            operands = [self.fp_read(ctx, st, ops[-2] if len(ops) == 3 else ops[-1], insn), b]
        st.set(ops[-1][1], ctx.fp_operation(kind, operands, insn))
        return None

    @handles(*vex(SSE_BITWISE))
    def sse_bitwise(self, ctx, st, insn):
        """Bitwise operations of the scalar lane's bits: a sign mask
        negates, a zeroing idiom gives zero."""
        kind = SSE_BITWISE[insn.mnemonic.lstrip("v")]
        ops = insn.ops
        first = ops[-2] if len(ops) == 3 else ops[-1]
        if ops[0] == first and kind in ("xor", "andn"):
            st.set(ops[-1][1], value(const(0)))
            return None
        a = self.fp_read(ctx, st, first, insn, 16)
        b = self.fp_read(ctx, st, ops[0], insn, 16)
        op = BITWISE["andc"] if kind == "andn" else BITWISE[kind]

        def lane(p, q):
            bits = vec_map(lambda u, v: op(v, u) if kind == "andn" else op(u, v),
                           float_bits(p), float_bits(q))
            return to_float(atom_of_vec(bits + (0,) * 32))
        st.set(ops[-1][1], self.int_op_fp(lane, a, b, insn))
        return None

    def int_op_fp(self, fn, a, b, insn):
        out = set()
        for p in a:
            for q in b:
                out.add(fn(p, q))
        return frozenset(out)

    @handles(*vex(("ucomiss", "comiss")))
    def fp_compare(self, ctx, st, insn):
        b, a = (self.fp_read(ctx, st, op, insn) for op in insn.ops)
        relations = self.fp_relations(ctx, a, b, insn, signalling="u" not in insn.mnemonic)
        st.set("flags", V_UNKNOWN if relations == (None,) * 4
               else self.compare_flag_bits(relations, insn))
        return None

    @handles(*vex(f"cmp{p}ss" for p in COMPARE_PREDICATES))
    def compare_into_mask(self, ctx, st, insn):
        """cmpPss: all ones in the scalar lane where the predicate holds,
        else zeros; eq, unord, neq and ord are quiet, the others signal."""
        predicate = insn.mnemonic.lstrip("v")[3:-2]
        ops = insn.ops
        b = self.fp_read(ctx, st, ops[0], insn)
        a = self.fp_read(ctx, st, ops[-2] if len(ops) == 3 else ops[-1], insn)
        lt, eq, gt, un = self.fp_relations(ctx, a, b, insn,
                                           signalling=predicate not in QUIET_PREDICATES)
        holds = {"eq": lambda: eq, "lt": lambda: lt, "le": lambda: bit_or(lt, eq),
                 "unord": lambda: un, "neq": lambda: bit_not(eq), "nlt": lambda: bit_not(lt),
                 "nle": lambda: bit_not(bit_or(lt, eq)), "ord": lambda: bit_not(un)}[predicate]()
        st.set(ops[-1][1], value(atom_of_vec((holds,) * 32 + (0,) * 32)))
        return None

    @handles(*vex(CONVERSIONS), *vex(c + s for c in CONVERSIONS for s in "lq"))
    def conversion(self, ctx, st, insn):
        ops = insn.ops
        # the VEX and EVEX forms' next to last operand gives the upper lanes
        merged = ops[-2] if insn.mnemonic.startswith("v") and len(ops) >= 3 else None
        for op in ops[:-1]:
            if op[0] in ("xmm", "mem") and op is not merged:
                ctx.reject_x(self.fp_read(ctx, st, op, insn), "a conversion")
            elif op[0] == "reg":
                ctx.reject_x(self.read_int(ctx, st, op, op[3], insn), "a conversion")
        dst = ops[-1]
        if dst[0] == "reg":
            self.write_int(st, dst, dst[3], V_UNKNOWN, insn)
        else:
            st.set(dst[1], V_UNKNOWN)
        return None

    @handles(*vex(("movmskps", "movmskpd", "pmovmskb")))
    def sign_bits(self, ctx, st, insn):
        ctx.reject_x(st.get(insn.ops[0][1]), "an extraction of sign bits")
        self.write_int(st, insn.ops[1], insn.ops[1][3], V_UNKNOWN, insn)
        return None

    # x87.

    @handles("fcmov")
    def fcmov(self, ctx, st, insn):
        cond = insn.mnemonic[5:]
        cond = {"u": "p", "nu": "np"}.get(cond, cond)
        bit = self.flags_of(ctx, st, cond, insn)
        src = insn.ops[0][1]
        if src >= len(st.x87):
            raise NotUnderstood(f"reads st({src}) of a stack {len(st.x87)} deep")
        out = []
        for outcome, branch in ctx.decisions(st, bit, insn):
            if outcome:
                branch.x87 = (branch.x87[src],) + branch.x87[1:]
            out.append((insn.next, branch))
        return out

    @handles("fld", "flds", "fldl", "fldt", "fldz", "fld1", "fst", "fsts", "fstl", "fstp", "fstps",
             "fstpl", "fstpt", "fxch", "fchs", "fabs", "fsqrt", "frndint", "fistp", "fistpl",
             "fistpll", "fist", "fistl", "fisttpl", "fucomi", "fucomip", "fcomi", "fcomip",
             "fucom", "fucomp", "fcom", "fcomp", "fnstcw", "fstcw", "x87_arithmetic", "fxam",
             "fnstsw")
    def x87(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        stack = list(st.x87)

        def push(val):
            stack.insert(0, val)

        def pop():
            if not stack:
                raise NotUnderstood("pops an empty x87 stack")
            return stack.pop(0)

        def reg(i):
            if i >= len(stack):
                raise NotUnderstood(f"reads st({i}) of a stack {len(stack)} deep")
            return stack[i]

        if m in ("fldz", "fld1"):
            push(V_UNKNOWN)
        elif m.startswith("fld"):
            if ops[0][0] == "st":
                push(reg(ops[0][1]))
            else:
                size = X87_SIZES.get(m[-1], 4)
                val = self.fp_read(ctx, st, ops[0], insn, size)
                if size != 4:
                    ctx.reject_x(val, "a load in another format")
                push(val if size == 4 else V_UNKNOWN)
        elif m.startswith("fst") and m not in ("fstcw", "fstsw"):
            top = reg(0)
            if ops[0][0] == "st":
                stack[ops[0][1]] = top
            else:
                size = X87_SIZES.get(m[-1], 4)
                if size != 4:
                    # the value converted to binary64 or the 80-bit format,
                    # whose bits the check does not follow: not a vector
                    # register's element 0
                    ctx.reject_x(top, "a store in another format")
                    self.store(st, self.effective(st, ops[0], insn), size, "fp", V_UNKNOWN)
                else:
                    self.fp_write(st, ops[0], top, insn, size)
            if "p" in m[3:]:
                pop()
        elif m == "fxch":
            i = ops[0][1] if ops else 1
            top, other = reg(0), reg(i)
            stack[0], stack[i] = other, top
        elif m == "fchs":
            stack[0] = lift(negated, reg(0))
        elif m in ("fabs", "fsqrt", "frndint"):
            stack[0] = ctx.fp_operation(m, [reg(0)], insn)
        elif m.startswith("fist"):
            ctx.reject_x(reg(0), "a conversion")
            self.store(st, self.effective(st, ops[0], insn), 8 if m.endswith("ll") else 4, "int",
                       V_UNKNOWN)
            if "p" in m[4:]:
                pop()
        elif m in ("fucomi", "fucomip", "fcomi", "fcomip", "fucom", "fucomp", "fcom", "fcomp"):
            # st(0) compared with st(i): into EFLAGS (the i forms) or into
            # the status word's C0, C2 and C3
            i = ops[0][1] if ops and ops[0][0] == "st" else 1
            relations = self.fp_relations(ctx, reg(0), reg(i), insn,
                                          signalling=not m.startswith("fu"))
            if "i" in m[4:]:
                # CF, ZF and PF; SF and OF are cleared by the processor and
                # left by qemu-i386, so taken as left
                written = ((None,) * 3 if relations == (None,) * 4 else
                           next(iter(self.compare_flag_bits(relations, insn)))[2][:3])
                flags = self.partly_written_flags(st, insn, written + (LEFT, LEFT))
                st.set("flags", flags if from_x(flags) else V_UNKNOWN)
            else:
                lt, eq, _, un = relations
                # C1 is cleared by the processor and left by qemu-i386
                c1 = ("poison", insn.addr) if any(
                    a[0] != "fcmp" or bit_from_x(a[2][1]) for a in st.get("x87sw")
                    if atom_from_x(a)) else None
                st.set("x87sw", V_UNKNOWN if c1 is None else value(
                    ("fcmp", insn.addr, (None, c1, None, None))))
                if relations != (None,) * 4:
                    st.set("x87sw", value(("fcmp", insn.addr, (
                        bit_or(lt, un), c1, un, bit_or(eq, un)))))
            if m.endswith("p"):
                pop()
        elif m == "fxam":
            # the class in C3, C2 and C0, the sign in C1
            nan, inf, zero, subnormal, normal, sign = self.fp_class(reg(0), insn)
            st.set("x87sw", V_UNKNOWN)
            if nan is not None:
                st.set("x87sw", value(("fcmp", insn.addr, (
                    bit_or(nan, inf), sign, bit_or(bit_or(normal, inf), subnormal),
                    bit_or(zero, subnormal)))))
        elif m in ("fnstcw", "fstcw"):
            self.store(st, self.effective(st, ops[0], insn), 2, "int", V_UNKNOWN)
        elif m == "fnstsw":
            # C0, C1, C2 and C3 are bits 8, 9, 10 and 14
            # bits 0 to 7: the exception flags, which arithmetic on x sets
            word = list(exception_flags(insn, 8))
            for atom in st.get("x87sw"):
                if atom[0] == "fcmp":
                    c0, c1, c2, c3 = atom[2]
                    word[8], word[9], word[10], word[14] = c0, c1, c2, c3
                    word[16:] = [0] * 48
            self.write_int(st, ops[0], 16, value(atom_of_vec(tuple(word))), insn)
        else:
            mm = re.fullmatch(r"(fmul|fdivr|fdiv|fadd|fsubr|fsub)(p?)([sl]?)", m)
            kind = X87_ARITHMETIC[mm.group(1)]
            # Every form computes st(0) op other, or other op st(0) for the
            # reversed (r) ones: with a memory operand and with st(0) as the
            # destination as Intel's manual has it, with st(i) as the
            # destination by AT&T's own reading, which GNU as and objdump
            # keep.
            if mm.group(3):
                other, dst = self.fp_read(ctx, st, ops[0], insn, X87_SIZES[mm.group(3)]), 0
                if mm.group(3) != "s":
                    ctx.reject_x(other, "a double operand")
            else:
                if not ops:
                    ops = [("st", 0), ("st", 1)]
                src_i, dst = ops[0][1], ops[1][1]
                other = reg(dst if dst != 0 else src_i)
            left, right = reg(0), other
            if kind in ("divr", "subr"):
                left, right, kind = right, left, kind[:-1]
            stack[dst] = ctx.fp_operation(kind, [left, right], insn)
            if mm.group(2):
                pop()
        if m not in ("fucomi", "fucomip", "fcomi", "fcomip", "fucom", "fucomp", "fcom", "fcomp",
                     "fxam", "fnstcw", "fstcw", "fnstsw"):
            # C1: the rounding direction or the stack's fault, of what the
            # instruction computes (left by qemu-i386 where the processor
            # clears it); C0, C2 and C3 after arithmetic: undefined
            computes = any(from_x(v) for v in st.x87 + tuple(stack))
            arithmetic = m in ("fsqrt", "frndint") or m.startswith(tuple(X87_ARITHMETIC))

            def after(bit, written):
                if not written:
                    return bit
                return ("poison", insn.addr) if computes or bit_from_x(bit) else None

            st.set("x87sw", frozenset(
                ("fcmp", insn.addr, (after(a[2][0], arithmetic), after(a[2][1], True),
                                     after(a[2][2], arithmetic), after(a[2][3], arithmetic)))
                if a[0] == "fcmp" else a for a in st.get("x87sw")))
        st.x87 = tuple(stack)
        return None


def integer_bits(atom):
    """The 64 bits of an integer atom, unknown for an address."""
    return (None,) * 64 if atom[0] in ADDRESS_KINDS else vec_of(atom)


def exception_flags(insn, n):
    """The 64 bits of a status word whose bits 0 to n - 1 are exception
    flags: set by arithmetic on x, so derived from it."""
    return (("poison", insn.addr),) * n + (None,) * (32 - n) + (0,) * 32
