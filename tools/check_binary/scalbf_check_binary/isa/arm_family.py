"""What AArch64 and 32-bit Arm share: the NZCV flags and their
condition codes, conditional execution, and shifted register operands."""

import re

from ..errors import NotUnderstood, Rejected
from ..machine import Machine, parse_int
from ..values import (
    first_unfollowed,
    const, bit_and, bit_from_x, bit_not, bit_or, bit_xor, from_x, relation_bit, shift, value,
)

# The most values of a register bounded by a compare that the check
# follows one by one (a jump table's index).
TABLE_LIMIT = 64
# The relation each condition tests after 'cmp a, b' (flags of a - b).
CONDITIONS = {
    "eq": "eq", "ne": "ne", "hi": "gtu", "hs": "geu", "cs": "geu", "lo": "ltu", "cc": "ltu",
    "ls": "leu", "gt": "gt", "ge": "ge", "lt": "lt", "le": "le", "mi": "sign", "pl": "nosign",
    "vs": None, "vc": None, "al": "always",
}
INVERSE = {
    "eq": "ne", "ne": "eq", "hi": "ls", "ls": "hi", "hs": "lo", "cs": "lo", "lo": "hs", "cc": "hs",
    "gt": "le", "le": "gt", "ge": "lt", "lt": "ge", "mi": "pl", "pl": "mi", "vs": "vc", "vc": "vs",
}


def nzcv_holds(cond, n, z, c, v):
    """A condition on flags given as their four bits (a conditional
    compare's immediate, a floating-point compare), each 0, 1 or a bit of
    values.py."""
    eq_nv = bit_not(bit_xor(n, v))
    return {
        "eq": lambda: z, "ne": lambda: bit_not(z), "hs": lambda: c, "cs": lambda: c,
        "lo": lambda: bit_not(c), "cc": lambda: bit_not(c), "mi": lambda: n,
        "pl": lambda: bit_not(n), "vs": lambda: v, "vc": lambda: bit_not(v),
        "hi": lambda: bit_and(c, bit_not(z)), "ls": lambda: bit_or(bit_not(c), z),
        "ge": lambda: eq_nv, "lt": lambda: bit_not(eq_nv),
        "gt": lambda: bit_and(bit_not(z), eq_nv), "le": lambda: bit_or(z, bit_not(eq_nv)),
        "al": lambda: 1,
    }[cond]()


def fp_compare_flags(relations):
    """The NZCV flags of a floating-point compare whose outcome is (lt,
    eq, gt, un): N for less, Z for equal, C for anything but less, V for
    unordered."""
    lt, eq, _, un = relations
    return ("nzcv", lt, eq, bit_not(lt), un)


class ArmFamily(Machine):
    def parse_line(self, addr, size, text, mode):
        text = re.sub(r"\s+(//|@|;)\s.*$", "", text)
        return super().parse_line(addr, size, text, mode)

    def bounded(self, ctx, st, cond, insn):
        """The ways of a condition on an unsigned compare of a register whose
        value is not known with a small constant (cmp rN, #imm), on 32-bit
        Arm: on the way where the register is at most the constant, one way
        for each value it may hold, so that a jump table indexed by it is
        known.  None where the flags are not such a compare."""
        flags = st.get("flags")
        if self.word != 32 or len(flags) != 1 or cond not in ("hi", "ls", "cs", "hs", "cc", "lo"):
            return None
        atom = next(iter(flags))
        made = self.library.code.get((atom[1], st.mode)) if atom[0] == "cmp" else None
        if made is None or not re.fullmatch(r"cmp(\.w|\.n)?", made.mnemonic):
            return None
        ops = [o.strip() for o in made.operands.split(",")]
        limit = self.imm(ops[1]) if len(ops) == 2 else None
        if not isinstance(limit, int) or not 0 <= limit <= TABLE_LIMIT:
            return None
        reg = self.reg(ops[0])
        old = st.get(reg)
        if from_x(old) or (len(old) == 1 and next(iter(old))[0] == "const"):
            return None
        # hi: above the constant; ls: at most it; cs/hs: at least it; cc/lo: below
        at_most = {"ls": (True, limit), "hi": (False, limit), "cc": (True, limit - 1),
                   "lo": (True, limit - 1), "cs": (False, limit - 1), "hs": (False, limit - 1)}
        holds_when_bounded, bound = at_most[cond]
        out = []
        for taken, branch in ctx.decisions(st, None, insn):
            if taken != holds_when_bounded or bound < 0:
                out.append((taken, branch))
                continue
            for k in range(bound + 1):
                each = branch.copy()
                each.set(reg, value(const(k)))
                out.append((taken, each))
        return out

    def retested(self, st, bit):
        """Whether a condition on x that this path has decided comes from
        flags other than those it decided on: a test made again, whose
        outcome an instruction predicated or selected on it makes a value
        derived from x."""
        return (st.nan is not None and bit_from_x(bit)
                and st.decided.get("tested flags") != st.get("flags"))

    def flag_bits(self, atom):
        """N, Z, C and V of flags: of a compare, computed from its operands."""
        if atom[0] == "nzcv":
            return tuple(int(b) if isinstance(b, bool) else b for b in atom[1:5])
        if atom[0] == "unk":
            return (None,) * 4
        if atom[0] == "cmp" and atom[5] == "compare":
            try:
                n = relation_bit(atom, "sign", None)
                z = relation_bit(atom, "eq", None)
                c = relation_bit(atom, "geu", None)
                lt = relation_bit(atom, "lt", None)
            except (Rejected, NotUnderstood):
                return None
            return (n, z, c, bit_xor(n, lt))
        return None

    def flags_of_bits(self, bits):
        return ("nzcv",) + tuple(bits)

    @staticmethod
    def imm(text):
        """The value of an immediate operand '#n', 'float' for a
        floating-point one, None for another operand."""
        text = text.strip()
        if not text.startswith("#"):
            return None
        text = text[1:]
        if re.fullmatch(r"-?(0x[0-9a-f]+|\d+)", text):
            return parse_int(text)
        return "float"

    def condition_bit(self, ctx, st, cond, insn):
        """The bit that tells whether a condition holds on the flags."""
        if cond == "al":
            return 1
        if cond not in CONDITIONS:
            raise NotUnderstood(f"condition {cond}")
        rel = CONDITIONS[cond]
        bits = set()
        for atom in st.get("flags"):
            if atom[0] == "nzcv":
                bits.add(nzcv_holds(cond, *(int(b) if isinstance(b, bool) else b
                                            for b in atom[1:])))
            elif atom[0] == "logic":
                bits.add(self.logic_condition(st, atom, cond, insn))
            elif atom[0] == "cmp" and rel is not None:
                bit = relation_bit(atom, rel, insn)
                bits.add(bit)
            elif from_x(value(atom)):
                origin = first_unfollowed([value(atom)])
                if origin is not None and origin[0] == "poison":
                    # flags chosen by a predicated instruction on a test of x
                    # that is not the NaN test
                    raise Rejected("a decision on flags chosen by a test of x" + (
                        f" at {origin[1]:x}" if isinstance(origin[1], int) else ""))
                raise NotUnderstood("a condition on the overflow of flags that x has set")
            else:
                bits.add(None)
        if len(bits) == 1:
            return bits.pop()
        if any(isinstance(b, tuple) for b in bits):
            raise NotUnderstood("flags of different compares of x meet here")
        return None

    def logic_condition(self, st, atom, cond, insn):
        """A condition on the flags of a logical operation: N and Z from its
        result, C from the shifter, V as it was."""
        _, made, result, carry = atom
        zero = (0,) * len(result)
        z = relation_bit(("cmp", made, result, zero, None, "test"), "eq", insn)
        n = relation_bit(("cmp", made, result, zero, None, "test"), "sign", insn)
        bit = {"eq": lambda: z, "ne": lambda: bit_not(z), "mi": lambda: n, "pl": lambda: bit_not(n),
               "cs": lambda: carry, "hs": lambda: carry, "cc": lambda: bit_not(carry),
               "lo": lambda: bit_not(carry), "hi": lambda: bit_and(carry, bit_not(z)),
               "ls": lambda: bit_or(bit_not(carry), z)}.get(cond)
        if bit is None:
            if any(isinstance(b, tuple) and b[0] != "fn" for b in result + (carry,)):
                raise NotUnderstood("a condition on the overflow of flags that x has set")
            return None
        out = bit()
        return out

    def outcomes(self, ctx, st, cond, insn):
        """The states in which a conditional instruction runs (True) or is
        skipped (False).  Instructions under the same flags decide together:
        the same condition alike, the opposite one the other way, as a
        compiler's predicated (if-converted) code relies on."""
        bit = self.condition_bit(ctx, st, cond, insn)
        if bit is None:
            bounded = self.bounded(ctx, st, cond, insn)
            if bounded is not None:
                return bounded
        if bit is not None:
            out = ctx.decisions(st, bit, insn)
            if len(out) == 2 and bit_from_x(bit):
                # the flags whose test of x this path has decided: the
                # instructions predicated on them follow the way taken
                for _, branch in out:
                    branch.decided["tested flags"] = st.get("flags")
            return out
        known = dict(st.decided.get("flags", ()))
        if cond in known:
            return [(known[cond], st)]
        if INVERSE.get(cond) in known:
            return [(not known[INVERSE[cond]], st)]
        out = []
        for taken, branch in ctx.decisions(st, None, insn):
            branch.decided["flags"] = frozenset(known.items()) | {(cond, taken)}
            out.append((taken, branch))
        return out

    def conditional_branch(self, ctx, st, cond, insn, target):
        out = []
        for taken, branch in self.outcomes(ctx, st, cond, insn):
            branch.note(f"{insn.addr:x} {'taken' if taken else 'not taken'}")
            out.append((target if taken else insn.next, branch))
        return out

    def shifted(self, val, text, width, insn):
        """A register operand's value shifted as the operand that may follow
        it says ('lsl #n' and the like)."""
        if not text:
            return val
        m = re.fullmatch(r"(lsl|lsr|asr|ror) #(\d+)", text[0])
        if not m:
            raise NotUnderstood(f"operand {text[0]}")
        n = int(m.group(2))
        return self.int_op([val], lambda v: shift(m.group(1), v, n, width), width, insn)

    def write_back(self, st, base, update, insn):
        """A pre- or post-indexed access moves its base register by update."""
        if update is not None:
            st.set(base, self.add(st.get(base), value(("const", update & ((1 << 64) - 1))),
                                  self.word, insn))

    def compare_negated(self, a, b, width, insn):
        """The flags of cmn a, b: of a + b, which are those of comparing a
        with -b where b is a constant other than 0 and the least integer;
        else those of the sum, for equal and the sign alone."""
        if len(b) == 1 and next(iter(b))[0] == "const":
            k = next(iter(b))[1] & ((1 << width) - 1)
            if k not in (0, 1 << (width - 1)):
                return self.compare(a, value(("const", -k & ((1 << width) - 1))), width, None, insn)
        return self.test_flags(self.add(a, b, width, insn), width, insn, kind="result")
