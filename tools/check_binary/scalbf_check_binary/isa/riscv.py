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
# Zba's and Zbb's register forms (major opcode OP) by (funct7, funct3), which
# objdump prints as a word where a mapping symbol names an ISA without them
# (clang's, naming only the base extensions).
BIT_MANIPULATION_WORDS = {(0x20, 7): "andn", (0x20, 6): "orn", (0x20, 4): "xnor",
                          (0x10, 2): "sh1add", (0x10, 4): "sh2add", (0x10, 6): "sh3add",
                          (0x05, 4): "min", (0x05, 5): "minu", (0x05, 6): "max", (0x05, 7): "maxu"}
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

    def parse_line(self, addr, size, text, mode):
        m = re.fullmatch(r"\.4byte\s+0x([0-9a-f]+)", text.strip())
        if m:
            word = int(m.group(1), 16)
            name = BIT_MANIPULATION_WORDS.get((word >> 25, (word >> 12) & 7))
            if word & 0x7F == 0x33 and name:
                rd, rs1, rs2 = ((word >> shift) & 31 for shift in (7, 15, 20))
                text = f"{name}\t{NAMES[rd]},{NAMES[rs1]},{NAMES[rs2]}"
        return super().parse_line(addr, size, text, mode)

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
        return self.bounded(ctx, out, insn, a, b, rel)

    def derived_since(self, reg, insn, mode):
        """The instructions just before insn since reg was last written, where
        each computes from reg, from one of them, or from the frame's base
        alone, in moves, shifts and stores (clang -O0 stores the index's
        zero-extension before bounding it): run again with reg known, they
        give what derives from it.  None where they are not such."""
        window, at, written = [], insn, set()
        for _ in range(8):
            before = next((i for (addr, m), i in self.library.code.items()
                           if m == mode and addr + i.size == at.addr), None)
            if before is None or not self.recomputable(before):
                return None
            if before.mnemonic not in STORES and self.reg(before.ops[0]) == reg:
                break
            window.insert(0, before)
            at = before
        else:
            return None
        for each in window:
            m, ops = each.mnemonic, each.ops
            if m in STORES:
                base = re.fullmatch(r"-?\d+\((\w+)\)", ops[1])
                sources = [ops[0]]
                if not base or self.reg(base.group(1)) not in ("s0", "sp"):
                    return None
            else:
                sources = [] if m == "li" else ops[1:2]
            if any(self.reg(o) not in written | {reg} for o in sources):
                return None
            if m not in STORES:
                if self.reg(ops[0]) in ("s0", "sp"):
                    return None
                written.add(self.reg(ops[0]))
        return window

    def recomputable(self, insn):
        """Whether insn is a move, a shift by a constant or a store, with
        registers as its operands but the shift amount."""
        self.mnemonic(insn)
        m = insn.mnemonic
        return (m in STORES or m in ("mv", "li", "sext.w", "zext.w")
                or re.fullmatch(r"s[lr]li?w?", m) and len(insn.ops) == 3
                and re.fullmatch(r"(0x[0-9a-f]+|\d+)", insn.ops[2]))

    def bounded(self, ctx, out, insn, a, b, rel):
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
            window = self.derived_since(reg, insn, branch.mode) or []
            for k in range(bound + 1):
                each = branch.copy()
                each.set(reg, value(const(k)))
                for derived in window:
                    self.step(ctx, each, derived)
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

    @handles("min", "minu", "max", "maxu")
    def min_max(self, ctx, st, insn):
        """Zbb's choice of the lesser or greater of two registers, signed or
        not, made bit by bit from the compare's outcome without a branch."""
        m, ops = insn.mnemonic, insn.ops
        a, b = self.get(st, ops[1]), self.get(st, ops[2])
        flags = self.compare(a, b, 64, None, insn)
        less = settled_bit(lambda: ctx.condition(st, flags, "ltu" if m.endswith("u") else "lt",
                                                 insn), insn.addr)
        pick_a = less if m.startswith("min") else bit_not(less)

        def choose(p, q):
            return bit_or(bit_and(pick_a, p), bit_and(bit_not(pick_a), q))
        self.put(st, ops[0], self.int_op([a, b], lambda p, q: vec_map(choose, p, q), 64, insn))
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
