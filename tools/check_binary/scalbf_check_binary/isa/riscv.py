"""RV64GC, LP64D."""

import re

from ..errors import NotUnderstood
from ..machine import branch_target, handles, parse_int, split_operands
from ..values import (
    BITWISE, V_UNKNOWN, atom_of_vec, bit_and, bit_not, bit_or, const, float_bits, from_x, lift,
    settled_bit, shift, to_float, unfollowed, value, vec_map, vec_not, vec_sext, vec_zext,
)
from .zero_register import BRANCHES_ON_ZERO, ZeroRegisterMachine

NAMES = (["zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1"]
         + [f"a{i}" for i in range(8)] + [f"s{i}" for i in range(2, 12)] + ["t3", "t4", "t5", "t6"])
BRANCHES = {"beq": "eq", "bne": "ne", "blt": "lt", "bge": "ge", "bltu": "ltu", "bgeu": "geu",
            "bgt": "gt", "ble": "le", "bgtu": "gtu", "bleu": "leu"}
# The most values of a register bounded by a compare that the check
# follows one by one (a jump table's index).
TABLE_LIMIT = 64
LOADS = {"lb": (1, True), "lbu": (1, False), "lh": (2, True), "lhu": (2, False), "lw": (4, True),
         "lwu": (4, False), "ld": (8, False)}
STORES = {"sb": 1, "sh": 2, "sw": 4, "sd": 8}
FP_ARITHMETIC = {"fmul.s": "mul", "fdiv.s": "div", "fadd.s": "add", "fsub.s": "sub",
                 "fmin.s": "min", "fmax.s": "max", "fsqrt.s": "sqrt", "fmadd.s": "fma",
                 "fmsub.s": "fma", "fnmadd.s": "fma", "fnmsub.s": "fma", "fabs.s": "abs",
                 "fsgnj.s": "copysign", "fsgnjn.s": "copysign", "fsgnjx.s": "copysign"}
ROUNDING = ("rne", "rtz", "rdn", "rup", "rmm", "dyn")
UNARY = ("sext.w", "negw", "not", "neg", "zext.w", "zext.b", "zext.h", "sext.b", "sext.h", "seqz",
         "snez", "sltz", "sgtz")


class RiscV(ZeroRegisterMachine):
    comment = "#"
    displacement, fp_prefix = r"-?\d+", "f"
    sp, link = "sp", "ra"
    fp_args, int_args, fp_return = ("fa0", "fa1"), ("a0",), "fa0"
    call_args, int_return = ("a0", "a1", "a2"), "a0"
    callee_saved = ({f"s{i}" for i in range(12)} | {"sp", "gp", "tp"}
                    | {f"fs{i}" for i in range(12)})

    def __init__(self, header):
        pass

    def reg(self, text):
        text = text.strip()
        if text == "fp":
            return "s0"
        if text in NAMES or re.fullmatch(r"f[tsa]\d+", text):
            return text
        m = re.fullmatch(r"x(\d+)", text)
        if m:
            return NAMES[int(m.group(1))]
        m = re.fullmatch(r"f(\d+)", text)
        if m:
            n = int(m.group(1))
            return (["ft0", "ft1", "ft2", "ft3", "ft4", "ft5", "ft6", "ft7", "fs0", "fs1"]
                    + [f"fa{i}" for i in range(8)] + [f"fs{i}" for i in range(2, 12)]
                    + [f"ft{i}" for i in range(8, 12)])[n]
        raise NotUnderstood(f"register {text}")

    def mnemonic(self, insn):
        if insn.ops is None:
            insn.ops = split_operands(insn.operands)
        m = insn.mnemonic
        if re.fullmatch(r"(add|sub|and|or|xor|sll|srl|sra|slt|sltu)(i?)(w?)|sltiu?", m):
            return "integer"
        return m

    def sext32(self, val, insn):
        return self.int_op([val], lambda v: vec_sext(v, 32), 64, insn)

    # Control.

    @handles("nop")
    def nothing(self, ctx, st, insn):
        return None

    @handles("j", "jal", "tail", "call")
    def jump(self, ctx, st, insn):
        ops = insn.ops
        if len(ops) == 2 and ops[0] not in ("ra", "zero"):
            raise NotUnderstood("a call that links elsewhere")
        tail = insn.mnemonic in ("j", "tail") or ops[0] == "zero"
        return self.call(ctx, st, branch_target(ops[-1]), insn, tail=tail)

    @handles("ret", "jr", "jalr")
    def jump_register(self, ctx, st, insn):
        ops = insn.ops
        if insn.mnemonic == "ret" or (insn.mnemonic == "jr" and ops[0] == "ra"):
            return self.do_return(ctx, st, insn)
        m = re.fullmatch(r"(?:(-?\d+)\()?(\w+)\)?", ops[-1])
        target = self.get(st, m.group(2))
        if m.group(1) and int(m.group(1)):
            target = self.add(target, value(const(int(m.group(1)))), 64, insn)
        if insn.mnemonic == "jr" or (len(ops) == 2 and ops[0] == "zero"):
            return self.transfer(ctx, st, target, insn, tail=True)
        if len(ops) == 2 and ops[0] != "ra":
            # the linker's PLT entries link in t1, which the callee does not use
            if ops[0] != "t1":
                raise NotUnderstood("a call that links elsewhere")
            return self.transfer(ctx, st, target, insn, tail=True)
        return self.transfer(ctx, st, target, insn, tail=False)

    @handles(*BRANCHES)
    def branch(self, ctx, st, insn):
        a, b = self.get(st, insn.ops[0]), self.get(st, insn.ops[1])
        rel = BRANCHES[insn.mnemonic]
        out = self.branch_on(ctx, st, insn, a, b, rel, 64, branch_target(insn.ops[2]))
        return self.bounded(out, insn, a, b, rel)

    def bounded(self, out, insn, a, b, rel):
        """The ways of an unsigned compare of a register whose value is not
        known with a small constant: on the way where the register is at most
        the constant, one way for each value it may hold, so that a jump
        table indexed by it is known."""
        if rel not in ("ltu", "geu", "gtu", "leu") or len(out) != 2:
            return out

        def known(val):
            atom = next(iter(val)) if len(val) == 1 else None
            return atom[1] if atom is not None and atom[0] == "const" else None
        if known(a) is not None and known(b) is None and not from_x(b):
            # c rel r is r (the relation turned round) c
            limit, reg = known(a), self.reg(insn.ops[1])
            rel = {"ltu": "gtu", "geu": "leu", "gtu": "ltu", "leu": "geu"}[rel]
        elif known(b) is not None and known(a) is None and not from_x(a):
            limit, reg = known(b), self.reg(insn.ops[0])
        else:
            return out
        # the register is at most at_most on the way taken (True) or not
        at_most = {("ltu", True): limit - 1, ("leu", True): limit,
                   ("gtu", False): limit, ("geu", False): limit - 1}
        result = []
        for target, branch in out:
            taken = target != insn.next
            bound = at_most.get((rel, taken))
            if bound is None or not 0 <= bound <= TABLE_LIMIT or reg == "zero":
                result.append((target, branch))
                continue
            for k in range(bound + 1):
                each = branch.copy()
                each.set(reg, value(const(k)))
                result.append((target, each))
        return result

    @handles(*BRANCHES_ON_ZERO)
    def branch_zero(self, ctx, st, insn):
        return self.branch_on(ctx, st, insn, self.get(st, insn.ops[0]), value(const(0)),
                              BRANCHES_ON_ZERO[insn.mnemonic], 64, branch_target(insn.ops[1]))

    # Integer.

    @handles("li", "lui", "auipc", "mv")
    def move(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        if m == "li":
            val = value(const(parse_int(ops[1])))
        elif m == "lui":
            v = parse_int(ops[1]) << 12
            val = value(const(v - (1 << 32) if v & (1 << 31) else v))
        elif m == "auipc":
            val = value(const(insn.addr + (parse_int(ops[1]) << 12)))
        else:
            val = self.get(st, ops[1])
        self.put(st, ops[0], val)
        return None

    @handles(*UNARY)
    def unary(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        src = self.get(st, ops[1])
        if m == "sext.w":
            val = self.sext32(src, insn)
        elif m in ("zext.w", "zext.b", "zext.h"):
            n = {"w": 32, "b": 8, "h": 16}[m[-1]]
            val = self.int_op([src], lambda v: vec_zext(v, n), 64, insn)
        elif m in ("sext.b", "sext.h"):
            n = {"b": 8, "h": 16}[m[-1]]
            val = self.int_op([src], lambda v: vec_sext(v, n), 64, insn)
        elif m == "not":
            val = self.int_op([src], vec_not, 64, insn)
        elif m in ("neg", "negw"):
            val = self.add(value(const(0)), src, 64, insn, True)
            if m == "negw":
                val = self.sext32(val, insn)
        else:
            rel = {"seqz": "eq", "snez": "ne", "sltz": "lt", "sgtz": "gt"}[m]
            val = self.set_on(ctx, st, src, value(const(0)), rel, insn)
        self.put(st, ops[0], val)
        return None

    def set_on(self, ctx, st, a, b, rel, insn):
        """A register set to 1 where a rel b holds, else 0."""
        flags = self.compare(a, b, 64, None, insn)
        bit = settled_bit(lambda: ctx.condition(st, flags, rel, insn), insn.addr)
        return value(atom_of_vec((bit,) + (0,) * 63))

    @handles("integer")
    def integer(self, ctx, st, insn):
        m, ops = insn.mnemonic, insn.ops
        mm = re.fullmatch(r"(add|sub|and|or|xor|sll|srl|sra|slt|sltu|slti|sltiu)(i?)(w?)", m)
        op, word = mm.group(1).replace("slti", "slt"), mm.group(3)
        a = self.get(st, ops[1])
        imm = re.fullmatch(r"-?(0x[0-9a-f]+|\d+)", ops[2])
        b = value(const(parse_int(ops[2]))) if imm else self.get(st, ops[2])
        width = 32 if word else 64
        if op in ("add", "sub"):
            val = self.add(a, b, width, insn, subtract=op == "sub")
        elif op in ("and", "or", "xor"):
            fn = BITWISE[op]
            val = self.int_op([a, b], lambda p, q: vec_map(fn, p, q), 64, insn)
        elif op in ("slt", "sltu"):
            val = self.set_on(ctx, st, a, b, "lt" if op == "slt" else "ltu", insn)
        else:
            n = next(iter(b))[1] if len(b) == 1 and next(iter(b))[0] == "const" else None
            if n is None:
                val = self.int_op([a, b], lambda p, q: unfollowed([p, q], 64), 64, insn)
            else:
                val = self.int_op([a], lambda v: shift(op, v, n & (width - 1), width), width, insn)
        if word and op not in ("slt", "sltu") and all(x[0] != "stack" for x in val):
            val = self.sext32(val, insn)
        self.put(st, ops[0], val)
        return None

    @handles("andn", "orn", "xnor", "sh1add", "sh2add", "sh3add")
    def bit_manipulation(self, ctx, st, insn):
        """Zbb's andn, orn and xnor (the second operand inverted) and Zba's
        shNadd ((rs1 << N) + rs2)."""
        m, ops = insn.mnemonic, insn.ops
        a, b = self.get(st, ops[1]), self.get(st, ops[2])
        if m.startswith("sh"):
            n = int(m[2])
            shifted = self.int_op([a], lambda v: shift("left", v, n, 64), 64, insn)
            val = self.add(shifted, b, 64, insn)
        else:
            fn = BITWISE[{"andn": "andc", "orn": "orc", "xnor": "xnor"}[m]]
            val = self.int_op([a, b], lambda p, q: vec_map(fn, p, q), 64, insn)
        self.put(st, ops[0], val)
        return None

    @handles("mul", "mulw", "div", "divw", "divu", "divuw", "rem", "remw", "remu", "remuw", "mulh",
             "mulhu")
    def multiply(self, ctx, st, insn):
        vals = [self.get(st, o) for o in insn.ops[1:]]
        self.put(st, insn.ops[0], self.int_op(vals, lambda *vs: unfollowed(vs, 64), 64, insn))
        return None

    # Memory.

    @handles(*LOADS)
    def load_insn(self, ctx, st, insn):
        size, signed = LOADS[insn.mnemonic]
        self.put(st, insn.ops[0], self.load(st, self.mem(st, insn.ops[1]), size, "int", signed))
        return None

    @handles(*STORES)
    def store_insn(self, ctx, st, insn):
        self.store(st, self.mem(st, insn.ops[1]), STORES[insn.mnemonic], "int",
                   self.get(st, insn.ops[0]))
        return None

    @handles("flw", "fld", "fsw", "fsd")
    def fp_memory(self, ctx, st, insn):
        m = insn.mnemonic
        size = 4 if m[-1] == "w" else 8
        addr = self.mem(st, insn.ops[1])
        if m[1] == "l":
            self.put(st, insn.ops[0], self.load(st, addr, size, "fp"))
        else:
            self.store(st, addr, size, "fp", self.get(st, insn.ops[0]))
        return None

    # Floating point.

    @handles("fmv.s", "fneg.s")
    def fp_register_move(self, ctx, st, insn):
        self.fp_move(st, insn.ops, negate=insn.mnemonic == "fneg.s")
        return None

    @handles("fmv.x.w")
    def bits_of_float(self, ctx, st, insn):
        src = self.get(st, insn.ops[1])
        self.put(st, insn.ops[0], lift(lambda a: atom_of_vec(vec_sext(float_bits(a) + (None,) * 32,
                                                                      32)), src))
        return None

    @handles("fmv.w.x")
    def float_of_bits(self, ctx, st, insn):
        self.put(st, insn.ops[0], lift(to_float, self.get(st, insn.ops[1])))
        return None

    @handles(*FP_ARITHMETIC)
    def fp_arithmetic(self, ctx, st, insn):
        sources = [self.get(st, o) for o in insn.ops[1:] if o not in ROUNDING]
        self.put(st, insn.ops[0], ctx.fp_operation(FP_ARITHMETIC[insn.mnemonic], sources, insn))
        return None

    @handles("feq.s", "flt.s", "fle.s")
    def fp_compare(self, ctx, st, insn):
        """1 or 0 in a register: feq.s is quiet, flt.s and fle.s signal."""
        m = insn.mnemonic
        a, b = (self.get(st, o) for o in insn.ops[1:3])
        lt, eq, _, _ = self.fp_relations(ctx, a, b, insn, signalling=m != "feq.s")
        bit = {"feq.s": eq, "flt.s": lt, "fle.s": bit_or(lt, eq)}[m]
        self.put(st, insn.ops[0], value(atom_of_vec((bit,) + (0,) * 63)))
        return None

    @handles("fclass.s")
    def fp_class_mask(self, ctx, st, insn):
        """The class as one bit of ten: -inf, -normal, -subnormal, -0, +0,
        +subnormal, +normal, +inf, signalling NaN, quiet NaN."""
        val = self.get(st, insn.ops[1])
        nan, inf, zero, subnormal, normal, sign = self.fp_class(val, insn)
        if nan is None:
            self.put(st, insn.ops[0], V_UNKNOWN)
            return None
        quiet = float_bits(next(iter(val)))[22]
        plus = bit_not(sign)
        mask = (bit_and(sign, inf), bit_and(sign, normal), bit_and(sign, subnormal),
                bit_and(sign, zero), bit_and(plus, zero), bit_and(plus, subnormal),
                bit_and(plus, normal), bit_and(plus, inf), bit_and(nan, bit_not(quiet)),
                bit_and(nan, quiet))
        self.put(st, insn.ops[0], value(atom_of_vec(mask + (0,) * 54)))
        return None

    @handles("fcvt.w.s", "fcvt.wu.s", "fcvt.l.s", "fcvt.lu.s", "fcvt.s.w", "fcvt.s.wu", "fcvt.s.l",
             "fcvt.s.lu", "fcvt.d.s", "fcvt.s.d", "fmv.x.d", "fmv.d.x")
    def conversion(self, ctx, st, insn):
        ctx.reject_x(self.get(st, insn.ops[1]), "a conversion")
        self.put(st, insn.ops[0], V_UNKNOWN)
        return None

    @handles("frflags", "frrm", "frcsr", "csrr", "csrrw", "csrrs", "csrrc", "fsflags", "fsrm",
             "fscsr", "csrw", "csrs", "csrc", "fsflagsi", "fsrmi")
    def control(self, ctx, st, insn):
        """The floating-point control and status registers: what is
        written there (the rounding mode, the flags) may not derive from
        x."""
        m = insn.mnemonic
        if not m.startswith(("fr", "csrr")) or m in ("csrrw", "csrrs", "csrrc"):
            source = insn.ops[-1]
            if not m.endswith("i") and not re.fullmatch(r"-?\d+|0x[0-9a-f]+", source):
                ctx.reject_x(self.get(st, source), "a floating-point control register")
        if m.startswith(("fr", "csrr")) or (len(insn.ops) == 2 and m.startswith("fs")):
            self.put(st, insn.ops[0], V_UNKNOWN)
        return None
