"""32-bit Arm and Thumb-2, hard-float (AAPCS VFP)."""

import itertools
import re

from ..analysis import select_states
from ..errors import NotUnderstood, Rejected
from ..machine import branch_target, split_operands
from ..values import (
    BITWISE, UNKNOWN, V_UNKNOWN, atom_of_vec, const, float_bits, from_x, lift, negated, shift,
    to_float, unfollowed, value, vec_insert, vec_map, vec_not, vec_of, vec_sext, vec_zext,
)
from .arm_family import CONDITIONS, ArmFamily, fp_compare_flags

NAMES = {"sp": "r13", "lr": "r14", "pc": "r15", "fp": "r11", "ip": "r12", "sl": "r10", "sb": "r9"}
# The mnemonics that take an 's' for setting the flags.
FLAG_SETTING = {"mov", "mvn", "and", "orr", "eor", "bic", "orn", "lsl", "lsr", "asr", "ror", "add",
                "sub", "rsb", "adc", "sbc", "mul", "neg"}
VFP_ARITHMETIC = ("vmul", "vdiv", "vadd", "vsub", "vnmul", "vmla", "vmls", "vfma", "vfms", "vabs",
                  "vsqrt", "vnmla", "vnmls", "vrintx", "vrintz", "vrintr")
MULTIPLE = ("push", "pop", "stmdb", "stmfd", "ldmia", "ldmfd", "ldm", "stm", "stmia", "vpush",
            "vpop", "vldmia", "vstmdb")
LOADS_STORES = ("ldr", "str", "ldrb", "strb", "ldrh", "strh", "ldrsh", "ldrsb", "vldr", "vstr",
                "ldrd", "strd")
OTHERS = {"b", "bl", "blx", "bx", "cbz", "cbnz", "tbb", "tbh", "movw", "movt", "ubfx", "sbfx",
          "cmp", "cmn", "tst", "teq", "uxth", "uxtb", "sxth", "sxtb", "uxtab", "vmov", "vneg",
          "vcmp", "vcmpe", "vmrs", "vmsr", "vcvt", "nop", "bfc", "bfi", "mla", "mls", "umull",
          "smull", "clz"}
BASES = (FLAG_SETTING | set(VFP_ARITHMETIC) | set(MULTIPLE) | set(LOADS_STORES) | OTHERS
         | {"it" + "".join(rest) for n in range(4) for rest in itertools.product("te", repeat=n)})


class Arm(ArmFamily):
    word = 32
    sp, link = "r13", "r14"
    program_counters = frozenset(["r15"])
    fp_args, int_args, fp_return = ("s0", "s1"), ("r0",), "s0"
    call_args, int_return = ("r0", "r1", "r2"), "r0"
    callee_saved = {f"r{i}" for i in range(4, 12)} | {"r13"} | {f"s{i}" for i in range(16, 32)}

    def __init__(self, header):
        self.big_endian = not header.little_endian

    # Arm and Thumb: the mode is the state's, from the address's low bit.

    def objdump_options(self, mode):
        return ["--disassembler-options=force-thumb"] if mode == "thumb" else []

    def entry(self, ctx, symbol):
        addr = symbol.value & ~1
        st = self.entry_state(ctx, addr)
        st.mode = "thumb" if symbol.value & 1 else "arm"
        return addr, st

    def function_entry(self, library, symbol):
        return symbol.value

    def call(self, ctx, st, target, insn, tail, return_to=None):
        """target's low bit is set for Thumb code."""
        out = super().call(ctx, st, target & ~1, insn, tail, return_to)
        for addr, successor in out:
            if addr == target & ~1:
                successor.mode = "thumb" if target & 1 else "arm"
        return out

    def set_return(self, st, addr):
        # the return address carries the caller's mode
        st.set(self.link, value(const(addr | (st.mode == "thumb"))))

    def return_through(self, ctx, st, address, insn):
        out = super().return_through(ctx, st, address, insn)
        moved = []
        for addr, successor in out:
            successor.mode = "thumb" if addr & 1 else "arm"
            moved.append((addr & ~1, successor))
        return moved

    def pc(self, insn):
        """What reading the pc gives: the instruction's address plus 4 in
        Thumb, plus 8 in Arm."""
        return insn.addr + (4 if insn.mode == "thumb" else 8)

    # Operands.

    def reg(self, text):
        text = NAMES.get(text.strip().rstrip("!"), text.strip().rstrip("!"))
        if re.fullmatch(r"r\d+|s\d+", text):
            return text
        raise NotUnderstood(f"register {text}")

    def get(self, st, text, insn):
        r = self.reg(text)
        if r == "r15":
            return value(const(self.pc(insn)))
        return st.get(r)

    def fp_regs(self, text):
        """The single-precision registers a register (s or d) names."""
        m = re.fullmatch(r"d(\d+)", text.strip())
        if m:
            n = int(m.group(1))
            return [f"d{n}"] if n >= 16 else [f"s{2 * n}", f"s{2 * n + 1}"]
        return [self.reg(text)]

    def reglist(self, text):
        regs = []
        for part in text.strip("{} ").split(","):
            part = part.strip()
            m = re.fullmatch(r"([rds])(\d+)-[rds](\d+)", part)
            if m:
                for n in range(int(m.group(2)), int(m.group(3)) + 1):
                    name = f"{m.group(1)}{n}"
                    regs.extend(self.fp_regs(name) if m.group(1) != "r" else [name])
            elif part.startswith("d"):
                regs.extend(self.fp_regs(part))
            else:
                regs.append(self.reg(part))
        return regs

    def decode(self, mnemonic):
        """(base, sets flags, condition, data types) of a mnemonic."""
        name = re.sub(r"\.(n|w)$", "", mnemonic)
        parts = name.split(".")
        name, types = parts[0], parts[1:]
        if name in BASES:
            return name, False, None, types
        if name.endswith("s") and name[:-1] in FLAG_SETTING:
            return name[:-1], True, None, types
        rest, cond = name[:-2], name[-2:]
        if cond in CONDITIONS:
            if rest in BASES:
                return rest, False, cond, types
            if rest.endswith("s") and rest[:-1] in FLAG_SETTING:
                return rest[:-1], True, cond, types
        raise NotUnderstood("an instruction the check does not know")

    def shifter_carry(self, val, text):
        """The carry out of a shift of val as text says ('lsr #n' and the
        like), or None where it does not move the carry."""
        m = re.fullmatch(r"(lsl|lsr|asr|ror) #(\d+)", text or "")
        if not m or int(m.group(2)) == 0:
            return None
        kind, n = m.group(1), int(m.group(2))
        position = 32 - n if kind == "lsl" else min(n, 32) - 1
        bits = {vec_of(a)[position] for a in val}
        return bits.pop() if len(bits) == 1 else None

    def operand2(self, st, ops, insn):
        """A flexible second operand: #imm, or a register maybe shifted."""
        imm = self.imm(ops[0])
        if imm is not None:
            return value(const(imm))
        return self.shifted(self.get(st, ops[0], insn), ops[1:], 32, insn)

    def mem(self, st, ops, insn):
        m = re.fullmatch(r"\[(\w+)(?:, #(-?\d+))?\](!?)", ops[0])
        if not m:
            m2 = re.fullmatch(r"\[(\w+), (\w+)(?:, (.*))?\]", ops[0])
            if m2:
                base = self.get(st, m2.group(1), insn)
                index = self.shifted(self.get(st, m2.group(2), insn),
                                     [m2.group(3)] if m2.group(3) else [], 32, insn)
                return self.indexed_address(base, index), None, None
            raise NotUnderstood(f"memory operand {ops[0]}")
        base = self.reg(m.group(1))
        disp = int(m.group(2)) if m.group(2) else 0
        update = disp if m.group(3) else None
        if len(ops) > 1:
            update, disp = int(ops[1].lstrip("#")), 0
        if base == "r15":
            # a literal: Thumb aligns the pc down to a word
            pc = self.pc(insn) & ~3
            return ("abs", pc + disp), None, None
        return self.address(st, base, disp), base, update

    # Stepping: a condition code on an instruction is read as a branch's.

    def step(self, ctx, st, insn):
        base, sets_flags, cond, types = self.decode(insn.mnemonic)
        ops = split_operands(insn.operands)
        if base == "b" and cond is not None:
            return self.conditional_branch(ctx, st, cond, insn, branch_target(ops[0]))
        if cond is None:
            return self.execute(ctx, st, insn, base, sets_flags, types, ops)
        bit = self.condition_bit(ctx, st, cond, insn)
        if self.retested(st, bit) and base not in ("b", "bl", "bx", "blx"):
            # an instruction predicated on a decided NaN test: what it writes
            # is still derived from x
            executed = self.execute(ctx, st.copy(), insn, base, sets_flags, types, ops)
            if len(executed) == 1 and executed[0][0] == insn.next:
                return [(insn.next, select_states(bit, executed[0][1], st))]
        out = []
        for taken, branch in self.outcomes(ctx, st, cond, insn):
            if taken:
                out += self.execute(ctx, branch, insn, base, sets_flags, types, ops)
            else:
                out.append((insn.next, branch))
        return out

    def execute(self, ctx, st, insn, m, sets_flags, types, ops):
        nxt = [(insn.next, st)]
        if m == "nop" or m.startswith("it"):
            return nxt
        handler = getattr(self, "do_" + m, None)
        if handler is None:
            for family, name in ((MULTIPLE, "multiple"), (LOADS_STORES, "load_store"),
                                 (VFP_ARITHMETIC, "vfp_arithmetic")):
                if m in family:
                    handler = getattr(self, "do_" + name)
        if handler is None:
            raise NotUnderstood("an instruction the check does not know")
        out = handler(ctx, st, insn, m, sets_flags, types, ops)
        return nxt if out is None else out

    # Control.

    def do_b(self, ctx, st, insn, m, s, types, ops):
        return self.call(ctx, st, branch_target(ops[0]) | (st.mode == "thumb"), insn, tail=True)

    def do_bl(self, ctx, st, insn, m, s, types, ops):
        if re.fullmatch(r"r\d+|lr|ip", ops[0]):
            return self.do_blx(ctx, st, insn, m, s, types, ops)
        # bl keeps the mode, blx with a target switches it
        thumb = (st.mode == "thumb") != (m == "blx")
        return self.call(ctx, st, branch_target(ops[0]) | thumb, insn, tail=False)

    def do_blx(self, ctx, st, insn, m, s, types, ops):
        if not re.fullmatch(r"r\d+|lr|ip", ops[0]):
            return self.do_bl(ctx, st, insn, "blx", s, types, ops)
        return self.transfer(ctx, st, self.get(st, ops[0], insn), insn, tail=False)

    def do_bx(self, ctx, st, insn, m, s, types, ops):
        if ops[0] == "lr":
            return self.do_return(ctx, st, insn)
        return self.transfer(ctx, st, self.get(st, ops[0], insn), insn, tail=True)

    def do_cbz(self, ctx, st, insn, m, s, types, ops):
        flags = self.compare(self.get(st, ops[0], insn), value(const(0)), 32, None, insn)
        bit = ctx.condition(st, flags, "eq" if m == "cbz" else "ne", insn)
        return ctx.branch(st, bit, insn, branch_target(ops[1]), insn.next)

    do_cbnz = do_cbz

    def do_multiple(self, ctx, st, insn, m, s, types, ops):
        """Pushes and pops, and other multiple transfers."""
        if m in ("push", "pop", "vpush", "vpop"):
            base, writeback, text = "r13", True, ops[0]
        else:
            base, writeback, text = self.reg(ops[0]), ops[0].endswith("!"), ops[1]
        regs = self.reglist(text)
        storing = m in ("push", "stmdb", "stmfd", "vpush", "stm", "stmia", "vstmdb")
        descending = m in ("push", "stmdb", "stmfd", "vpush", "vstmdb")
        start = self.address(st, base, -4 * len(regs) if descending else 0)
        if start[0] != "stack":
            raise NotUnderstood("a multiple transfer away from the stack")
        pc = None
        for i, r in enumerate(regs):
            addr = ("stack", start[1] + 4 * i)
            view = "fp" if r.startswith("s") else "int"
            if storing:
                self.store(st, addr, 4, view, st.get(r))
            elif r == "r15":
                pc = self.load(st, addr, 4, "int")
            else:
                st.set(r, self.load(st, addr, 4, view))
        if writeback:
            delta = -4 * len(regs) if descending else 4 * len(regs)
            st.set(base, self.add(st.get(base), value(const(delta)), 32, insn))
        if pc is not None:
            return self.return_through(ctx, st, pc, insn)
        return None

    # Integer.

    def do_mov(self, ctx, st, insn, m, s, types, ops):
        d = self.reg(ops[0])
        val = self.operand2(st, ops[1:], insn)
        if m == "mvn":
            val = self.int_op([val], vec_not, 32, insn)
        if s:
            carry = None
            if len(ops) > 2 and self.imm(ops[1]) is None:
                carry = self.shifter_carry(self.get(st, ops[1], insn), ops[2])
            st.set("flags", self.logic_flags(val, carry, insn))
        if d == "r15":
            return self.transfer(ctx, st, val, insn, tail=True)
        st.set(d, self.to_word(val))
        return None

    do_mvn = do_mov

    def do_movw(self, ctx, st, insn, m, s, types, ops):
        d = self.reg(ops[0])
        imm = vec_of(const(self.imm(ops[1])))
        if m == "movw":
            st.set(d, value(atom_of_vec(vec_zext(imm, 16))))
        else:
            st.set(d, self.int_op([st.get(d)], lambda v: vec_zext(vec_insert(v, imm, 16, 16), 32),
                                  32, insn))
        return None

    do_movt = do_movw

    def do_and(self, ctx, st, insn, m, s, types, ops):
        """The data-processing instructions of two sources."""
        d = self.reg(ops[0])
        if len(ops) == 2 or (len(ops) == 3 and re.fullmatch(r"(lsl|lsr|asr|ror) #\d+", ops[2])):
            a, rest = self.get(st, ops[0], insn), ops[1:]
        else:
            a, rest = self.get(st, ops[1], insn), ops[2:]
        b = self.operand2(st, rest, insn)
        if m in ("add", "sub", "rsb", "adc", "sbc", "neg"):
            if m == "neg":
                a, b, m = value(const(0)), a if len(ops) == 2 else b, "sub"
            if m in ("adc", "sbc"):
                ctx.reject_x(a, f"a {m}")
                ctx.reject_x(b, f"a {m}")
                val = V_UNKNOWN
            elif m == "rsb":
                val = self.add(b, a, 32, insn, True)
            else:
                val = self.add(a, b, 32, insn, m == "sub")
            if s:
                st.set("flags", self.compare(a, b, 32, None, insn) if m == "sub"
                       else self.test_flags(val, 32, insn, kind="result"))
        elif m in ("lsl", "lsr", "asr", "ror"):
            amount = next(iter(b))[1] if len(b) == 1 and next(iter(b))[0] == "const" else None
            if amount is None:
                val = self.int_op([a, b], lambda p, q: unfollowed([p, q], 32), 32, insn)
            else:
                val = self.int_op([a], lambda v: shift(m, v, amount & 31, 32), 32, insn)
            if s:
                st.set("flags", self.logic_flags(
                    val, self.shifter_carry(a, f"{m} #{amount}") if amount is not None else None,
                    insn))
        elif m == "mul":
            val = self.int_op([a, b], lambda p, q: unfollowed([p, q], 32), 32, insn)
        else:
            op = BITWISE[{"and": "and", "orr": "or", "eor": "xor", "bic": "andc", "orn": "orc"}[m]]
            val = self.int_op([a, b], lambda p, q: vec_map(op, p, q), 32, insn)
            if s:
                carry = None
                if len(rest) > 1:
                    carry = self.shifter_carry(self.get(st, rest[0], insn), rest[1])
                st.set("flags", self.logic_flags(val, carry, insn))
        if d == "r15":
            # a computed jump (a jump table's add pc, pc, rN, lsl #2)
            return self.transfer(ctx, st, self.to_word(val), insn, tail=True)
        st.set(d, self.to_word(val))
        return None

    def do_tbb(self, ctx, st, insn, m, s, types, ops):
        """Thumb's table branches: the pc plus twice the byte (tbb) or
        halfword (tbh) of the table at the base register, indexed by the
        index register (doubled for tbh)."""
        mm = re.fullmatch(r"\[(\w+), (\w+)(?:, lsl #1)?\]", ", ".join(ops))
        if not mm:
            raise NotUnderstood(f"{m} operands")
        base = self.get(st, mm.group(1), insn)
        index = self.get(st, mm.group(2), insn)
        size = 1 if m == "tbb" else 2
        if len(index) != 1 or next(iter(index))[0] != "const" or len(base) != 1 \
                or next(iter(base))[0] != "const":
            if from_x(index):
                raise Rejected("x indexes a table branch")
            raise NotUnderstood(f"{m} by an index the check does not know")
        addr = next(iter(base))[1] + size * next(iter(index))[1]
        entry = self.library.read_int(addr, size)
        if entry is None:
            raise NotUnderstood(f"{m} with a table the check cannot read")
        target = self.pc(insn) + 2 * entry
        return self.call(ctx, st, target | 1, insn, tail=True)

    do_tbh = do_tbb

    do_orr = do_eor = do_bic = do_orn = do_add = do_sub = do_rsb = do_adc = do_sbc = do_and
    do_lsl = do_lsr = do_asr = do_ror = do_mul = do_neg = do_and

    def logic_flags(self, result, carry, insn):
        """Flags of a logical operation or a move: N and Z from the result,
        C from the shifter (unknown where it does not shift), V kept."""
        return lift(lambda a: ("logic", insn.addr, vec_of(a)[:32], carry)
                    if a[0] in ("bits", "const") else UNKNOWN, result)

    def do_bfc(self, ctx, st, insn, m, s, types, ops):
        d = self.reg(ops[0])
        lsb, width = self.imm(ops[-2]), self.imm(ops[-1])
        src = value(const(0)) if m == "bfc" else st.get(self.reg(ops[1]))
        st.set(d, self.int_op([st.get(d), src], lambda old, new: vec_insert(old, new, lsb, width),
                              32, insn))
        return None

    do_bfi = do_bfc

    def do_ubfx(self, ctx, st, insn, m, s, types, ops):
        d, a = self.reg(ops[0]), self.reg(ops[1])
        lsb, width = self.imm(ops[2]), self.imm(ops[3])
        if m == "ubfx":
            def fn(v):
                return vec_zext(shift("right", v, lsb, 32), width)
        else:
            def fn(v):
                return vec_zext(vec_sext(shift("right", v, lsb, 32), width), 32)
        st.set(d, self.int_op([st.get(a)], fn, 32, insn))
        return None

    do_sbfx = do_ubfx

    def do_uxtb(self, ctx, st, insn, m, s, types, ops):
        width = 16 if m.endswith("h") else 8
        if m.startswith("u"):
            def fn(v):
                return vec_zext(v, width)
        else:
            def fn(v):
                return vec_zext(vec_sext(v, width), 32)
        st.set(self.reg(ops[0]), self.int_op([self.get(st, ops[1], insn)], fn, 32, insn))
        return None

    do_uxth = do_sxth = do_sxtb = do_uxtb

    def do_uxtab(self, ctx, st, insn, m, s, types, ops):
        byte = self.int_op([self.get(st, ops[2], insn)], lambda v: vec_zext(v, 8), 32, insn)
        st.set(self.reg(ops[0]), self.add(self.get(st, ops[1], insn), byte, 32, insn))
        return None

    def do_clz(self, ctx, st, insn, m, s, types, ops):
        from ..values import arithmetic
        st.set(self.reg(ops[0]), self.int_op(
            [self.get(st, ops[1], insn)],
            lambda v: arithmetic(lambda x: 32 - x.bit_length(), [v], 32), 32, insn))
        return None

    def do_mla(self, ctx, st, insn, m, s, types, ops):
        vals = [self.get(st, o, insn) for o in ops[1:]]
        for r in ops[0:1] if m in ("umull", "smull") else []:
            st.set(self.reg(r), V_UNKNOWN)
        st.set(self.reg(ops[0]), self.int_op(vals, lambda *vs: unfollowed(vs, 32), 32, insn))
        if m in ("umull", "smull"):
            st.set(self.reg(ops[1]), self.int_op(vals, lambda *vs: unfollowed(vs, 32), 32, insn))
        return None

    do_mls = do_umull = do_smull = do_mla

    def do_cmp(self, ctx, st, insn, m, s, types, ops):
        a = self.get(st, ops[0], insn)
        b = self.operand2(st, ops[1:], insn)
        if m == "cmp":
            st.set("flags", self.compare(a, b, 32, None, insn))
        elif m == "cmn":
            st.set("flags", self.compare_negated(a, b, 32, insn))
        else:
            op = BITWISE["and" if m == "tst" else "xor"]
            result = self.int_op([a, b], lambda p, q: vec_map(op, p, q), 32, insn)
            carry = None
            if len(ops) > 2 and self.imm(ops[1]) is None:
                carry = self.shifter_carry(self.get(st, ops[1], insn), ops[2])
            st.set("flags", self.logic_flags(result, carry, insn))
        return None

    do_cmn = do_tst = do_teq = do_cmp

    # Memory.

    def do_load_store(self, ctx, st, insn, m, s, types, ops):
        if m in ("ldrd", "strd"):
            regs, mem_ops, size, view = [self.reg(ops[0]), self.reg(ops[1])], ops[2:], 4, "int"
        elif m.startswith("v"):
            regs, mem_ops, size, view = self.fp_regs(ops[0]), ops[1:], 4, "fp"
        else:
            regs, mem_ops = [self.reg(ops[0])], ops[1:]
            size, view = {"b": 1, "h": 2, "sb": 1, "sh": 2}.get(m[3:], 4), "int"
        if re.fullmatch(r"[0-9a-f]+ <.*>", mem_ops[0]):
            addr, base, update = ("abs", branch_target(mem_ops[0])), None, None
        else:
            addr, base, update = self.mem(st, mem_ops, insn)
        loading = m.startswith("ld") or m == "vldr"
        for i, r in enumerate(regs):
            a = (addr[0], addr[1] + 4 * i) if addr[0] in ("stack", "abs") else addr
            if loading and r == "r15":
                # a jump through memory, as the linker's PLT entries make
                target = self.load(st, a, size, view)
                self.write_back(st, base, update, insn)
                return self.transfer(ctx, st, target, insn, tail=True)
            if loading:
                st.set(r, self.load(st, a, size, view, signed="s" in m[3:]))
            else:
                self.store(st, a, size, view, st.get(r))
        self.write_back(st, base, update, insn)
        return None

    # Floating point.

    def do_vmov(self, ctx, st, insn, m, s, types, ops):
        kinds = ["imm" if self.imm(o) is not None else "s" if re.fullmatch(r"s\d+", o.strip())
                 else "d" if re.fullmatch(r"d\d+", o.strip()) else "r" for o in ops]
        if kinds in (["r", "s"], ["s", "r"]):
            d, src = self.reg(ops[0]), self.reg(ops[1])
            val = st.get(src)
            if kinds[0] == "r":
                st.set(d, lift(lambda a: atom_of_vec(float_bits(a) + (0,) * 32), val))
            else:
                st.set(d, lift(to_float, val))
            return None
        if kinds in (["s", "s"], ["d", "d"]):
            for d, src in zip(self.fp_regs(ops[0]), self.fp_regs(ops[1])):
                st.set(d, st.get(src))
            return None
        if kinds[-1] == "imm":
            for d in self.fp_regs(ops[0]) if kinds[0] in "sd" else [self.reg(ops[0])]:
                st.set(d, V_UNKNOWN)
            return None
        regs = []
        for o, k in zip(ops, kinds):
            regs.extend(self.fp_regs(o) if k in "sd" else [self.reg(o)])
        for r in regs:
            ctx.reject_x(st.get(r), "a move of two registers at once")
        for o, k in zip(ops, kinds):
            if o is ops[0] or (kinds[0] == "r" and o is ops[1]):
                for r in self.fp_regs(o) if k in "sd" else [self.reg(o)]:
                    st.set(r, V_UNKNOWN)
        return None

    def do_vneg(self, ctx, st, insn, m, s, types, ops):
        st.set(self.reg(ops[0]), lift(negated, st.get(self.reg(ops[1]))))
        return None

    def do_vfp_arithmetic(self, ctx, st, insn, m, s, types, ops):
        kind = {"vmul": "mul", "vdiv": "div", "vsub": "sub"}.get(m, m)
        if types and types[0] != "f32":
            raise NotUnderstood(f"{m} of {types[0]}")
        sources = [st.get(self.reg(o)) for o in ops[1:]]
        if m in ("vmla", "vmls", "vfma", "vfms", "vnmla", "vnmls"):
            sources.append(st.get(self.reg(ops[0])))
        st.set(self.reg(ops[0]), ctx.fp_operation(kind, sources, insn))
        return None

    def do_vcmp(self, ctx, st, insn, m, s, types, ops):
        """A compare into the FPSCR's flags, which vmrs moves to the APSR."""
        if types and types[0] != "f32":
            for o in ops:
                if self.imm(o) is None:
                    for r in self.fp_regs(o):
                        ctx.reject_x(st.get(r), f"a floating-point compare of {types[0]}")
            st.set("fpscr", V_UNKNOWN)
            return None
        a, b = (value(const(0)) if self.imm(o) is not None else st.get(self.reg(o))
                for o in ops[:2])
        relations = self.fp_relations(ctx, a, b, insn, signalling=m == "vcmpe")
        st.set("fpscr", V_UNKNOWN if relations == (None,) * 4
               else value(fp_compare_flags(relations)))
        return None

    do_vcmpe = do_vcmp

    def do_vmrs(self, ctx, st, insn, m, s, types, ops):
        if ops[0] == "APSR_nzcv":
            st.set("flags", st.get("fpscr"))
        else:
            st.set(self.reg(ops[0]), V_UNKNOWN)
        return None

    def do_vmsr(self, ctx, st, insn, m, s, types, ops):
        # the rounding mode and the flags, set from a register
        ctx.reject_x(self.get(st, ops[1], insn), "the floating-point status and control register")
        st.set("fpscr", V_UNKNOWN)
        return None

    def do_vcvt(self, ctx, st, insn, m, s, types, ops):
        for o in ops[1:]:
            for r in self.fp_regs(o):
                ctx.reject_x(st.get(r), "a conversion")
        for r in self.fp_regs(ops[0]):
            st.set(r, V_UNKNOWN)
        return None
