"""32-bit MIPS, o32, hard float with 32-bit floating-point registers."""

import re

from ..errors import NotUnderstood
from ..library import run
from ..machine import branch_target, parse_int, split_operands
from ..values import (
    BITWISE, MASK64, V_UNKNOWN, atom_of_vec, bit_not, bit_or, const, float_bits, lift,
    settled_bit, shift, to_float, unfollowed, value, vec_insert, vec_map, vec_of, vec_sext,
    vec_zext,
)
from .zero_register import BRANCHES_ON_ZERO, ZeroRegisterMachine

GPRS = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6",
        "t7", "t8", "t9", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "k0", "k1", "gp",
        "sp", "fp", "ra"}
BRANCHES = {"beq": "eq", "bne": "ne"}
FP_ARITHMETIC = {"mul.s": "mul", "div.s": "div", "add.s": "add", "sub.s": "sub", "abs.s": "abs",
                 "sqrt.s": "sqrt", "madd.s": "fma", "msub.s": "fma", "nmadd.s": "fma",
                 "nmsub.s": "fma"}
# c.COND.s: whether it holds for less, equal and unordered; the second
# eight signal invalid for a quiet NaN.
COMPARE_CONDITIONS = {
    "f": (0, 0, 0), "un": (0, 0, 1), "eq": (0, 1, 0), "ueq": (0, 1, 1), "olt": (1, 0, 0),
    "ult": (1, 0, 1), "ole": (1, 1, 0), "ule": (1, 1, 1), "sf": (0, 0, 0), "ngle": (0, 0, 1),
    "seq": (0, 1, 0), "ngl": (0, 1, 1), "lt": (1, 0, 0), "nge": (1, 0, 1), "le": (1, 1, 0),
    "ngt": (1, 1, 1),
}
SIGNALLING_CONDITIONS = ("sf", "ngle", "seq", "ngl", "lt", "nge", "le", "ngt")
CONTROL = ("b", "bal", "j", "jal", "jalr", "jr", "beq", "bne") + tuple(BRANCHES_ON_ZERO) + (
    "bc1t", "bc1f")


class Mips(ZeroRegisterMachine):
    word = 32
    displacement, fp_prefix = r"-?(?:0x[0-9a-f]+|\d+)", "$"
    sp, link = "sp", "ra"
    fp_args, fp_return = ("$f12", "$f14"), "$f0"
    # A float first argument takes the first argument word: scalbnf's
    # exponent travels in the second, a1.
    int_args = ("a1",)
    call_args, int_return = ("a0", "a1", "a2"), "v0"
    callee_saved = {f"s{i}" for i in range(9)} | {"sp", "fp"} | {f"$f{i}" for i in range(20, 32)}

    def __init__(self, header):
        self.big_endian = not header.little_endian

    def global_offset_table(self, library):
        """The global offset table's entries, which no dynamic relocation
        names on MIPS: a local address, or the address of a named function."""
        got = {}
        section = None
        for line in run([library.readelf, "-AW", library.path]).splitlines():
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

    def entry_state(self, ctx, addr):
        st = super().entry_state(ctx, addr)
        st.set("t9", value(const(addr)))  # position-independent code: t9 holds the callee
        return st

    def enter_function(self, st, library, symbol):
        st.set("t9", value(const(symbol.value)))

    def reg(self, text):
        text = text.strip()
        if text == "s8":
            return "fp"
        if text in GPRS or re.fullmatch(r"\$f\d+|\$fcc\d", text):
            return text
        raise NotUnderstood(f"register {text}")

    def pair(self, text):
        """The two single registers of an even register pair, in memory order."""
        n = int(self.reg(text)[2:])
        low, high = f"$f{n}", f"$f{n + 1}"
        return [high, low] if self.big_endian else [low, high]

    # A branch reads its operands, then its delay slot runs, then it
    # transfers control.

    def step(self, ctx, st, insn):
        m = insn.mnemonic
        if m not in CONTROL:
            if re.fullmatch(r"(b\w*l|bc1[tf]l)", m):
                raise NotUnderstood("a branch-likely instruction")
            return self.plain(ctx, st, insn)
        ops = split_operands(insn.operands)
        delay = ctx.library.insn(insn.next, st.mode)
        if delay.mnemonic in CONTROL:
            raise NotUnderstood("a delay slot the check cannot follow")
        after = delay.next
        bit, taken = None, None
        if m in BRANCHES:
            a, b = self.get(st, ops[0]), self.get(st, ops[1])
            bit = ctx.condition(st, self.compare(a, b, 32, None, insn), BRANCHES[m], insn)
            taken = branch_target(ops[2])
        elif m in BRANCHES_ON_ZERO:
            flags = self.compare(self.get(st, ops[0]), value(const(0)), 32, None, insn)
            bit = ctx.condition(st, flags, BRANCHES_ON_ZERO[m], insn)
            taken = branch_target(ops[1])
        elif m in ("bc1t", "bc1f"):
            cc = ops[0] if len(ops) == 2 else "$fcc0"
            bit = self.condition_flag(st, cc, m == "bc1t")
            taken = branch_target(ops[-1])
        target_reg = self.get(st, ops[-1]) if m in ("jr", "jalr") else None
        # the delay slot may itself take either way (a conditional move),
        # each of which then goes on as its own path
        slot_states = [slot_state for _, slot_state in self.plain(ctx, st, delay)]
        return ctx.each_apart([
            lambda slot_state=slot_state: self.after_delay(
                ctx, slot_state, insn, m, ops, bit, taken, target_reg, after)
            for slot_state in slot_states])

    def after_delay(self, ctx, st, insn, m, ops, bit, taken, target_reg, after):
        if taken is not None:
            return ctx.branch(st, bit, insn, taken, after)
        if m in ("jr", "jalr"):
            if m == "jr" and ops[-1] == "ra":
                return self.do_return(ctx, st, insn)
            return self.transfer(ctx, st, target_reg, insn, tail=m == "jr", return_to=after)
        return self.call(ctx, st, branch_target(ops[-1]), insn, tail=m in ("b", "j"),
                         return_to=after)

    def plain(self, ctx, st, insn):
        m = insn.mnemonic
        ops = split_operands(insn.operands)
        nxt = [(insn.next, st)]
        if m in ("nop", "ssnop", "ehb", "sync"):
            return nxt
        if m in ("lui", "li"):
            self.put(st, ops[0], value(const(parse_int(ops[1]) << (16 if m == "lui" else 0))))
        elif m == "move":
            self.put(st, ops[0], self.get(st, ops[1]))
        elif m in ("addiu", "addu", "subu", "addi", "add", "sub", "negu"):
            if m == "negu":
                a, b = value(const(0)), self.get(st, ops[1])
            else:
                a = self.get(st, ops[1])
                imm = re.fullmatch(r"-?(0x[0-9a-f]+|\d+)", ops[2])
                b = value(const(parse_int(ops[2]))) if imm else self.get(st, ops[2])
            self.put(st, ops[0], self.add(a, b, 32, insn, subtract=m.startswith(("sub", "neg"))))
        elif m in ("and", "or", "xor", "nor", "andi", "ori", "xori"):
            a = self.get(st, ops[1])
            imm = m.endswith("i")
            b = value(const(parse_int(ops[2]) & 0xFFFF)) if imm else self.get(st, ops[2])
            fn = BITWISE[m.rstrip("i")]
            self.put(st, ops[0], self.int_op([a, b], lambda p, q: vec_map(fn, p, q), 32, insn))
        elif m in ("sll", "srl", "sra", "rotr", "ror"):
            n = parse_int(ops[2])
            self.put(st, ops[0], self.int_op([self.get(st, ops[1])],
                                             lambda v: shift(m, v, n, 32), 32, insn))
        elif m in ("sllv", "srlv", "srav", "rotrv", "mul", "mult", "div", "divu"):
            vals = [self.get(st, o) for o in ops[1:]]
            self.put(st, ops[0], self.int_op(vals, lambda *vs: unfollowed(vs, 32), 32, insn))
        elif m in ("ext", "ins"):
            pos, size = parse_int(ops[2]), parse_int(ops[3])
            src = self.get(st, ops[1])
            if m == "ext":
                val = self.int_op([src], lambda v: vec_zext(shift("right", v, pos, 32), size), 32,
                                  insn)
            else:
                val = self.int_op([self.get(st, ops[0]), src],
                                  lambda old, new: vec_insert(old, new, pos, size), 32, insn)
            self.put(st, ops[0], val)
        elif m in ("seb", "seh"):
            width = 8 if m == "seb" else 16
            self.put(st, ops[0], self.int_op([self.get(st, ops[1])],
                                             lambda v: vec_zext(vec_sext(v, width), 32), 32, insn))
        elif m in ("slt", "sltu", "slti", "sltiu"):
            a = self.get(st, ops[1])
            if m.endswith(("i", "iu")):
                imm = parse_int(ops[2])
                b = value(const(imm & MASK64 if m == "sltiu" else imm))
            else:
                b = self.get(st, ops[2])
            flags = self.compare(a, b, 32, None, insn)
            rel = "ltu" if m.endswith("u") else "lt"
            bit = settled_bit(lambda: ctx.condition(st, flags, rel, insn), insn.addr)
            self.put(st, ops[0], value(atom_of_vec((bit,) + (0,) * 63)))
        elif m in ("movn", "movz", "movt", "movf", "movn.s", "movz.s", "movt.s", "movf.s"):
            return self.conditional_move(ctx, st, insn, m, ops)
        elif m in ("lw", "lh", "lhu", "lb", "lbu"):
            size = {"w": 4, "h": 2, "b": 1}[m[1]]
            self.put(st, ops[0], self.load(st, self.mem(st, ops[1]), size, "int",
                                           signed=not m.endswith("u")))
        elif m in ("sw", "sh", "sb"):
            size = {"w": 4, "h": 2, "b": 1}[m[1]]
            self.store(st, self.mem(st, ops[1]), size, "int", self.get(st, ops[0]))
        elif m in ("lwc1", "swc1"):
            addr = self.mem(st, ops[1])
            if m == "lwc1":
                self.put(st, ops[0], self.load(st, addr, 4, "fp"))
            else:
                self.store(st, addr, 4, "fp", self.get(st, ops[0]))
        elif m in ("ldc1", "sdc1"):
            addr = self.mem(st, ops[1])
            for i, r in enumerate(self.pair(ops[0])):
                a = (addr[0], addr[1] + 4 * i) if addr[0] in ("stack", "abs") else addr
                if m == "ldc1":
                    st.set(r, self.load(st, a, 4, "fp"))
                else:
                    self.store(st, a, 4, "fp", st.get(r))
        elif m == "mfc1":
            self.put(st, ops[0], lift(lambda a: atom_of_vec(float_bits(a) + (0,) * 32),
                                      self.get(st, ops[1])))
        elif m == "mtc1":
            self.put(st, ops[1], lift(to_float, self.get(st, ops[0])))
        elif m in ("mov.s", "neg.s"):
            self.fp_move(st, ops, negate=m == "neg.s")
        elif m == "mov.d":
            d, s = int(ops[0][2:]), int(ops[1][2:])
            for i in (0, 1):
                st.set(f"$f{d + i}", st.get(f"$f{s + i}"))
        elif m in FP_ARITHMETIC:
            sources = [self.get(st, o) for o in ops[1:]]
            self.put(st, ops[0], ctx.fp_operation(FP_ARITHMETIC[m], sources, insn))
        elif re.fullmatch(r"c\.(\w+)\.s", m):
            cc = "$fcc0"
            if ops[0].startswith("$fcc"):
                cc, ops = ops[0], ops[1:]
            condition = m[2:-2]
            if condition not in COMPARE_CONDITIONS:
                raise NotUnderstood("a floating-point compare the check does not know")
            lt, eq, _, un = self.fp_relations(
                ctx, self.get(st, ops[0]), self.get(st, ops[1]), insn,
                signalling=condition in SIGNALLING_CONDITIONS)
            holds = 0
            for part, bit in zip(COMPARE_CONDITIONS[condition], (lt, eq, un)):
                if part:
                    holds = bit_or(holds, bit)
            st.set(cc, value(atom_of_vec((holds,) + (0,) * 63)))
        elif re.fullmatch(r"(trunc|round|floor|ceil|cvt)\.\w\.\w", m):
            ctx.reject_x(self.get(st, ops[1]), "a conversion")
            if m.endswith(".d") or m.startswith("cvt.d"):
                raise NotUnderstood("a double-precision conversion")
            self.put(st, ops[0], V_UNKNOWN)
        elif m in ("cfc1", "ctc1"):
            if m == "cfc1":
                self.put(st, ops[0], V_UNKNOWN)
            else:
                # the rounding mode and the flags, set from a register
                ctx.reject_x(self.get(st, ops[0]), "the floating-point control register")
        else:
            raise NotUnderstood("an instruction the check does not know")
        return nxt

    def condition_flag(self, st, cc, true):
        """Whether a floating-point condition flag is set (true) or clear."""
        bits = {vec_of(a)[0] for a in st.get(cc)}
        bit = bits.pop() if len(bits) == 1 else None
        return bit if true else bit_not(bit)

    def conditional_move(self, ctx, st, insn, m, ops):
        """movn/movz (on a register's being zero) and movt/movf (on a
        floating-point condition): a select."""
        if m[:4] in ("movn", "movz"):
            flags = self.compare(self.get(st, ops[2]), value(const(0)), 32, None, insn)
            bit = ctx.condition(st, flags, "ne" if m.startswith("movn") else "eq", insn)
        else:
            cc = ops[2] if len(ops) > 2 else "$fcc0"
            bit = self.condition_flag(st, cc, m.startswith("movt"))
        out = []
        for taken, branch in ctx.decisions(st, bit, insn):
            if taken:
                self.put(branch, ops[0], self.get(branch, ops[1]))
            out.append((insn.next, branch))
        return out
