"""What RISC-V and MIPS share: register operands by name, a register zero
that reads as 0 and ignores what is written to it, memory operands
displacement(base), and branches that compare registers."""

import re

from ..errors import NotUnderstood
from ..machine import Machine, parse_int
from ..values import const, lift, negated, value

# The branches on a register compared with zero, by the names both give
# them, and the relation each tests.
BRANCHES_ON_ZERO = {"beqz": "eq", "bnez": "ne", "bltz": "lt", "bgez": "ge", "blez": "le",
                    "bgtz": "gt"}


class ZeroRegisterMachine(Machine):
    # How the disassembler writes a displacement, and how floating-point
    # registers' names begin: a value written to any other register is cut
    # to the word.
    displacement = None
    fp_prefix = None

    def get(self, st, text):
        r = self.reg(text)
        return value(const(0)) if r == "zero" else st.get(r)

    def put(self, st, text, val):
        r = self.reg(text)
        if r != "zero":
            st.set(r, val if r.startswith(self.fp_prefix) else self.to_word(val))

    def mem(self, st, text):
        m = re.fullmatch(rf"({self.displacement})\((\w+)\)", text.strip())
        if not m:
            raise NotUnderstood(f"memory operand {text}")
        return self.address(st, self.reg(m.group(2)), parse_int(m.group(1)))

    def fp_move(self, st, ops, negate):
        """A move of one floating-point register to another, negated or not."""
        src = self.get(st, ops[1])
        self.put(st, ops[0], lift(negated, src) if negate else src)

    def branch_on(self, ctx, st, insn, a, b, rel, width, target):
        """A branch where registers a and b stand in relation rel."""
        flags = self.compare(a, b, width, None, insn)
        return ctx.branch(st, ctx.condition(st, flags, rel, insn), insn, target, insn.next)
