"""The analysis: x followed from the routine's entry along every path.

A forward data-flow analysis over the code that __ieee754_scalbf reaches,
path by path: the states at each instruction are kept apart, each path's
own, so that what one register holds stays tied to what another holds (up
to PATHS_KEPT of them, past which they are joined).  The library's own
code that the routine calls or jumps to is followed as part of it; calls
of other functions are checked at their arguments.

x may be copied (moves between registers, also between the integer and
the floating-point registers, spills to the stack and reloads), negated,
and taken apart bit by bit.  Beyond that it may be read only by

  the NaN test   a decision whose outcome is, for every fn and every value
                 not derived from x, the same for any two x of the same
                 NaN-ness, whatever its form (symbolic.py decides it);
                 however its outcome is kept (in the flags, in a register
                 as 0 or 1, on the stack, returned by the library's own
                 helper), what it steers follows the outcome on each path;
  the multiply   x * fn;
  the divide     x / -fn (or -x / fn);
  the hand-over  x itself as the first argument of scalbnf (or _scalbnf),
                 at its call or tail jump.

A value derived from x that reaches what a program sees (scalbnf's
exponent, an address, a store outside the stack, a control register, a
conversion) is judged as a decision is: on its path the same for any two
x of the same NaN-ness, it is taken as what it is there (class_value).
Any other read of x that reaches something fails the check (exit status
1): a decision on x other than the NaN test, a signalling floating-point
compare, other arithmetic whose result is used, x as rintf's argument, a
value other than the four allowed returned, x passed to another
function.  Each of the four reads must be found.  So must be understood
every instruction on every reachable path and every control transfer:
where one is not, the check establishes nothing (exit status 3).
"""

import re
from collections import defaultdict

from . import symbolic
from .errors import NotUnderstood, Rejected
from .values import (
    DIFFERENCE, FN, KEPT_FP, NOT_WHOLE, PRODUCT, QUOTIENT, RESULTS, RETURN_ADDRESS, ROUNDED,
    SCALED, UNKNOWN, V_UNKNOWN, X, atom_bits, atom_from_x, atom_of_vec, describe_fp,
    first_unfollowed, float_bits, from_x, join_values, relation_bit, value, vec_of,
)

READS = ("NaN test", "multiply", "divide", "hand-over")
# A branch's target as objdump prints it: an address and its label.
BRANCH_TARGET = re.compile(r"\b[0-9a-f]+ <[^>]*>")
PATHS_KEPT = 256
# The functions the routine calls, by the names a math library gives them
# (with or without leading underscores).
RINTF, SCALBNF = "rintf", "scalbnf"


def called_function(name):
    """RINTF or SCALBNF for a name of one of them, else None."""
    core = name.split("@")[0].lstrip("._")
    return core if core in (RINTF, SCALBNF) else None


class State:
    """The machine at one point of one path: registers, stack slots (by
    offset from the stack pointer at entry: size, view, value; the view is
    'int' or 'fp', the kind of register stored), the x87 stack on i686
    (top first), the instruction set's mode, the NaN test's outcome once
    decided, and the outcomes of conditions on other flags that
    predicated instructions have taken.  trail is the path, for messages."""

    __slots__ = ("regs", "mem", "x87", "mode", "nan", "decided", "trail", "cond", "split_at",
                 "lineage", "written", "events", "choice", "facts")
    # The registers that hold the program counter and that instructions can
    # write as any other (32-bit Arm's r15): the instruction set's.
    program_counters = frozenset()
    # What names a value written on a split path (Analysis.kept).
    keeper = None

    def __init__(self):
        self.regs, self.mem, self.x87, self.mode = {}, {}, (), None
        self.nan, self.decided, self.trail = None, {}, ()
        # On a path that a decision on x has split from others of the same
        # NaN-ness: the conditions on x taken (a formula), the decision that
        # split it, and which of the split paths it is.
        self.cond = self.split_at = self.lineage = None
        # and the registers and stack slots it has written since, and what it
        # has done since that a program sees
        self.written = None
        self.events = None
        # and the way it took at a decision on fn or another value (follow)
        self.choice = None
        # What the path's decisions on formulas of x that its NaN-ness
        # decides have said (with fn and other values): a formula, or None
        self.facts = None

    def copy(self):
        other = State()
        other.regs, other.mem = dict(self.regs), dict(self.mem)
        other.x87, other.mode = self.x87, self.mode
        other.nan, other.decided, other.trail = self.nan, dict(self.decided), self.trail
        other.cond, other.split_at, other.lineage = self.cond, self.split_at, self.lineage
        other.written = None if self.written is None else set(self.written)
        other.events, other.choice, other.facts = self.events, self.choice, self.facts
        return other

    def get(self, reg):
        return self.regs.get(reg, V_UNKNOWN)

    def set(self, reg, val):
        if reg in self.program_counters:
            # Every write of the program counter is a control transfer, which
            # the instruction sets follow as one before it gets here.
            raise NotUnderstood("a write of the program counter that the check does not follow "
                                "as a control transfer")
        if self.split_at is not None and State.keeper is not None:
            val = State.keeper(reg, val)
        if val == V_UNKNOWN:
            self.regs.pop(reg, None)
        else:
            self.regs[reg] = val
        self.decided.pop(reg, None)
        if self.written is not None:
            self.written.add(reg)

    def wrote(self, off):
        """A stack slot at off is written."""
        if self.written is not None:
            self.written.add(("mem", off))

    def note(self, step):
        self.trail = (self.trail, step)

    def key(self):
        return self.contents() + (self.split_at, self.lineage,
                                  None if self.facts is None else self.facts.get_id())

    def contents(self):
        """What the machine holds, whichever path it is on."""
        return (frozenset(self.regs.items()), frozenset(self.mem.items()), self.x87, self.mode,
                self.nan, frozenset(self.decided.items()))

    def contents_apart_from_x(self):
        """What the machine holds that is not derived from x: all that a
        value not derived from x can be computed from."""
        return (frozenset(item for item in self.regs.items() if not from_x(item[1])),
                frozenset(item for item in self.mem.items() if not from_x(item[1][2])),
                tuple(v if not from_x(v) else None for v in self.x87), self.mode)

    def join(self, other):
        if self.split_at is not None or other.split_at is not None:
            raise NotUnderstood("too many paths that a decision on x has split meet here")
        joined = State()
        joined.mode, joined.nan, joined.trail = self.mode, self.nan, self.trail
        if self.facts is not None and other.facts is not None and self.facts.eq(other.facts):
            joined.facts = self.facts
        for reg in self.regs.keys() | other.regs.keys():
            val = join_values(self.get(reg), other.get(reg))
            if val != V_UNKNOWN:
                joined.regs[reg] = val
        for reg in self.decided.keys() & other.decided.keys():
            if self.decided[reg] == other.decided[reg]:
                joined.decided[reg] = self.decided[reg]
        for off in self.mem.keys() | other.mem.keys():
            mine, theirs = self.mem.get(off), other.mem.get(off)
            if mine and theirs and mine[:2] != theirs[:2]:
                if from_x(mine[2]) or from_x(theirs[2]):
                    raise NotUnderstood(
                        f"stack slot {off} holds x in different shapes where paths meet")
                continue
            size, view = (mine or theirs)[:2]
            val = join_values(mine[2] if mine else V_UNKNOWN, theirs[2] if theirs else V_UNKNOWN)
            if val != V_UNKNOWN:
                joined.mem[off] = (size, view, val)
        slots = sorted(joined.mem.items())
        for (off, (size, _, val)), (next_off, (_, _, next_val)) in zip(slots, slots[1:]):
            if off + size > next_off:
                if from_x(val) or from_x(next_val):
                    raise NotUnderstood(
                        f"stack slots {off} and {next_off} overlap where paths meet")
                joined.mem.pop(off, None)
                joined.mem.pop(next_off, None)
        if len(self.x87) != len(other.x87):
            raise NotUnderstood("the x87 stack has different depths where paths meet")
        joined.x87 = tuple(join_values(a, b) for a, b in zip(self.x87, other.x87))
        return joined

    def decide_nan(self, is_nan):
        """This state with the NaN test's outcome decided.  The bits that
        hold it stay what they are, derived from x: a decision on them
        follows the outcome taken, and no value the routine passes on may
        hold them."""
        st = self.copy()
        st.nan = is_nan
        return st


class SplitOnNaN(Exception):
    """A value derived from x reaches what a program sees on a path that
    has not decided whether x is a NaN: the path is followed again from
    the same instruction as two, one for each outcome."""


# x's binary32 pattern, one of each NaN-ness: where a value is the same for
# every x of a class, its value at these is its value on the path.
CLASS_MEMBERS = {True: 0x7FC00000, False: 0}


def merge_split(a, b, where, isa):
    """Two split paths at one place, as one.  What neither wrote since the
    split is what it was; what either wrote is the same on both where it is
    a value known in full on both, else it depends on which way x took
    them: where the two ways' conditions on x exclude each other and the
    values are bits, the bits of one or the other as those conditions
    choose, else derived from x in a way not followed."""
    z3 = symbolic.z3
    poison = value(("bits", (("poison", where),) * 64))
    disjoint = not symbolic.satisfiable(z3.And(a.cond, b.cond))

    def chosen(va, vb):
        if va == vb and known_in_full(va):
            return va
        if disjoint and len(va) == 1 and len(vb) == 1:
            pa, pb = next(iter(va)), next(iter(vb))
            flags_a, flags_b = isa.flag_bits(pa), isa.flag_bits(pb)
            if flags_a is not None and flags_b is not None:
                try:
                    return value(isa.flags_of_bits(tuple(
                        symbolic.bit_of_bool(z3.If(b.cond, symbolic.bool_of_bit(q),
                                                   symbolic.bool_of_bit(p)))
                        for p, q in zip(flags_a, flags_b))))
                except symbolic.Unrepresentable:
                    return poison
            bits = []
            for p, q in zip(bit_vector(pa), bit_vector(pb)):
                if p == q and p is not None:
                    bits.append(p)
                    continue
                try:
                    bits.append(symbolic.bit_of_bool(z3.If(
                        b.cond, symbolic.bool_of_bit(q), symbolic.bool_of_bit(p))))
                except symbolic.Unrepresentable:
                    return poison
            if all(bit is not None for bit in bits):
                return value(atom_of_vec(tuple(bits)))
        return poison

    merged = a.copy()
    merged.facts = a.facts if (a.facts is not None and b.facts is not None
                               and a.facts.eq(b.facts)) else None
    merged.written = a.written | b.written
    for reg in merged.written:
        if isinstance(reg, tuple):
            off = reg[1]
            mine, theirs = a.mem.get(off), b.mem.get(off)
            if mine is theirs:
                continue
            if mine and theirs and mine[:2] == theirs[:2]:
                merged.mem[off] = mine[:2] + (chosen(mine[2], theirs[2]),)
            else:
                size = max(slot[0] for slot in (mine, theirs) if slot)
                merged.mem[off] = (size, "int", poison)
            continue
        va, vb = a.regs.get(reg, V_UNKNOWN), b.regs.get(reg, V_UNKNOWN)
        val = chosen(va, vb)
        if val == V_UNKNOWN:
            merged.regs.pop(reg, None)
        else:
            merged.regs[reg] = val
    if len(a.x87) != len(b.x87):
        raise NotUnderstood("the x87 stack has different depths where paths meet")
    merged.x87 = tuple(p if p is q else chosen(p, q) for p, q in zip(a.x87, b.x87))
    merged.decided = {r: v for r, v in a.decided.items() if b.decided.get(r) == v}
    merged.nan = a.nan if a.nan == b.nan else None
    merged.cond = z3.Or(a.cond, b.cond)
    merged.events = a.events
    return merged


def select_values(bit, when_true, when_false):
    """The value of a select on a bit derived from x, the NaN test's outcome
    among them: chosen bit by bit by a formula of x, however the path has
    decided the outcome, so that the outcome reaches no value passed on."""
    z3 = symbolic.z3
    if when_true == when_false and known_in_full(when_true):
        return when_true
    if len(when_true) != 1 or len(when_false) != 1:
        return value(("bits", (("poison", None),) * 64))
    cond = symbolic.bool_of_bit(bit)
    bits = []
    for p, q in zip(bit_vector(next(iter(when_true))), bit_vector(next(iter(when_false)))):
        try:
            bits.append(symbolic.bit_of_bool(z3.If(cond, symbolic.bool_of_bit(p),
                                                   symbolic.bool_of_bit(q))))
        except symbolic.Unrepresentable:
            return value(("bits", (("poison", None),) * 64))
    return value(atom_of_vec(tuple(bits)))


def select_states(bit, when_true, when_false):
    """when_true where bit holds, else when_false: the registers they hold
    differently as select_values makes them."""
    merged = when_false.copy()
    for reg in when_true.regs.keys() | when_false.regs.keys() | (when_true.written or set()):
        if isinstance(reg, tuple):
            continue
        a, b = when_true.regs.get(reg), when_false.regs.get(reg)
        if a is not b:
            # written by the instruction (an unknown value is not the one it
            # replaced, however alike they look)
            merged.set(reg, select_values(bit, a or V_UNKNOWN, b or V_UNKNOWN))
    if when_true.mem != when_false.mem or when_true.x87 != when_false.x87:
        raise NotUnderstood("a predicated store on the NaN test's outcome")
    return merged


def known_in_full(val):
    """Whether a value names one value whatever the path that made it:
    no part of it unknown, or what a split path computed, named by how
    (Analysis.kept)."""
    for atom in val:
        if atom[0] == "unk" and len(atom) == 2:
            continue
        if atom[0] == "bits":
            if any(b is None for b in atom[1]):
                return False
        elif atom[0] not in ("const", "fp", "stack", "ret", "sym"):
            return False
        elif atom[0] == "fp" and atom[1] not in KEPT_FP + ("fn-fn", "0/0"):
            return False
    return True


def formula_bits(atom):
    """The 64 bits of an integer atom, or of a floating-point register's x,
    where each is one a formula holds; else None."""
    if atom[0] == "fp":
        return float_bits(atom) + (0,) * 32 if atom[1] in ("x", "fn") else None
    if atom[0] not in ("const", "bits", "unk"):
        return None
    vec = vec_of(atom)
    if any(symbolic_kind(b) not in (None, "x", "fn", "nan", "z") for b in vec):
        return None
    return vec


def symbolic_kind(b):
    return b[0] if isinstance(b, tuple) else None


def bit_vector(atom):
    """The 64 bits of an integer atom, or of a floating-point register's
    binary32 value; Unrepresentable bits for anything else."""
    if atom[0] in ("const", "bits"):
        return vec_of(atom)
    if atom[0] == "fp":
        return float_bits(atom) + (0,) * 32
    if atom[0] == "unk":
        return (None,) * 64
    return (("poison", None),) * 64


def trail_text(trail):
    steps = []
    while trail:
        trail, step = trail
        steps.append(step)
    return " -> ".join(reversed(steps))


class Analysis:
    def __init__(self, library, isa):
        self.library, self.isa = library, isa
        State.program_counters = isa.program_counters
        State.keeper = self.kept
        isa.analysis = self
        self.reads = {kind: set() for kind in READS}
        self.calls = defaultdict(set)  # (name, how) -> call sites
        self.followed = set()  # entry addresses of the library's code followed
        self.entry = None
        self.current = None  # the state whose instruction is being stepped
        self.current_insn = self.current_contents = None
        # Paths split by decisions on x (follow): what the one being stepped
        # does that a program sees, those that ended, the values they made
        self.pending, self.ended, self.names = [], [], {}
        self.killed, self.parents, self.lineages = set(), {}, 0
        self.split_visits, self.split_roots = defaultdict(list), {}

    def run(self, symbol):
        self.entry, state = self.isa.entry(self, symbol)
        self.followed.add(self.entry)
        self.follow(self.entry, state)
        self.compare_ended()
        for kind, what in (("NaN test", "tests x for a NaN"), ("multiply", "multiplies x by fn"),
                           ("divide", "divides x by -fn"), ("hand-over", "hands x to scalbnf")):
            if not self.reads[kind]:
                raise Rejected(f"the routine never {what}, on any path")

    def follow(self, entry, entry_state):
        seen = defaultdict(dict)
        work = [(entry, entry_state)]
        while work:
            addr, state = work.pop()
            if state.split_at is not None:
                state = self.meet(addr, state)
                if state is None:
                    continue
            key = state.key()
            known = seen[(addr, state.mode, state.nan)]
            if key in known:
                continue
            if len(known) >= PATHS_KEPT:
                merged = state
                for other in known.values():
                    merged = merged.join(other)
                key = merged.key()
                if key in known and len(known) == 1:
                    continue
                known.clear()
                state = merged
            known[key] = state
            insn = None
            self.current, self.current_contents, self.pending = state, None, []
            try:
                insn = self.library.insn(addr, state.mode)
                self.current_insn = insn
                successors = self.isa.step(self, state.copy(), insn)
                if any(successor.split_at is not None for _, successor in successors):
                    self.drop_guard_choices(successors)
                for _, successor in successors:
                    if successor.split_at is not None and successor.choice != "kept":
                        successor.events = (state.events or ()) + tuple(self.pending) + (
                            (successor.choice,) if successor.choice else ())
                    successor.choice = None
                work.extend(successors)
            except SplitOnNaN:
                # what x's NaN-ness chooses here is a NaN test of its own
                self.read("NaN test", insn)
                work.extend((addr, state.decide_nan(is_nan)) for is_nan in (True, False))
            except (Rejected, NotUnderstood) as failure:
                raise type(failure)(self.where(failure, insn, addr, state)) from None
            except Exception as failure:  # an error of the check's own
                raise NotUnderstood(self.where(
                    f"the check fails on it ({type(failure).__name__}: {failure})", insn, addr,
                    state)) from failure
            finally:
                self.current = self.current_insn = None

    # Paths that a decision on x splits from others of the same NaN-ness
    # (such as the first half of a field-wise NaN test, which holds for the
    # infinities too) must do the same things that a program sees, in the
    # same order, for any two x of the same NaN-ness.  Each is followed on
    # its own, keeping what it does (its calls and their arguments, its
    # floating-point operations and their operands, its stores outside the
    # stack, the value it returns), and what it computes is named by how
    # (kept), so that the same computation on two paths is the same value.
    # Where two of them reach the same instruction having done the same
    # things and taken the same ways at the same decisions on fn and other
    # values (so that one fn takes both), they go on as one path on which whatever they hold
    # differently is derived from x, and the conditions on x that they took
    # join; a path whose conditions are again a matter of NaN-ness alone
    # goes on as any other.  Those that end apart are compared in the end
    # (compare_ended), so that where a compiler copied what follows the
    # split into each way, the copies are judged by what they do.

    def event(self, what, *detail):
        """Where the path being followed does something a program sees:
        what, and the values that tell it apart from another such."""
        if self.current is not None:
            self.pending.append((what,) + detail)

    def each_apart(self, ways):
        """The successors of an instruction that forks part way (a MIPS
        delay slot's conditional move, before its jump): each way, a
        function giving its successors, keeps what it alone does."""
        before, out = self.pending, []
        for way in ways:
            self.pending = list(before)
            for addr, successor in way():
                if successor.split_at is not None:
                    successor.events = (successor.events or ()) + tuple(self.pending) + (
                        (successor.choice,) if successor.choice else ())
                    successor.choice = "kept"
                out.append((addr, successor))
        self.pending = before
        return out

    def path_ends(self, st, insn):
        """A path returns from the routine: a split one is kept with what it
        did, for compare_ended."""
        if st.split_at is not None:
            self.ended.append((insn, st, (st.events or ()) + tuple(self.pending)))

    def contents_stepped(self):
        """What the machine holds, apart from x, before the instruction being
        stepped: what a value it computes not derived from x depends on."""
        if self.current_contents is None:
            self.current_contents = self.current.contents_apart_from_x()
        return self.current_contents

    def drop_guard_choices(self, successors):
        """Of the two ways of a decision on another value on a split path,
        where one goes straight to the stack protector's failure (the
        canary's compare), the other is no choice: the ways taken there tell
        nothing of fn."""
        if len(successors) != 2 or not all(st.choice for _, st in successors):
            return
        aborting = [self.aborts(addr, st) for addr, st in successors]
        if aborting.count(True) == 1:
            for (_, st), aborts in zip(successors, aborting):
                if not aborts:
                    st.choice = None

    def aborts(self, addr, st, steps=8):
        """Whether the path from addr goes, within a few instructions and
        no decision, to a function that does not return."""
        saved = (self.current, self.current_insn, self.current_contents, self.pending)
        ended = len(self.ended)
        try:
            for _ in range(steps):
                insn = self.library.insn(addr, st.mode)
                self.current, self.current_insn, self.current_contents = st, insn, None
                self.pending = []
                out = self.isa.step(self, st.copy(), insn)
                if not out:
                    return self.pending[-1:] == [("no return",)]
                if len(out) != 1:
                    return False
                addr, st = out[0]
        except Exception:  # noqa: BLE001 - the path itself is followed as any other
            return False
        finally:
            self.current, self.current_insn, self.current_contents, self.pending = saved
            del self.ended[ended:]
        return False

    def choice(self, insn):
        """What names a decision on fn or another value not derived from x
        on a split path: the instruction, less where it branches to, and
        all the machine holds not derived from x, so that two paths that
        make it on the same values are told apart only by which way they
        take."""
        key = (BRANCH_TARGET.sub("", insn.text), self.contents_stepped())
        return self.names.setdefault(key, len(self.names))

    def kept(self, place, val):
        """A value written to place on a split path, as kept there: one not
        known in full and not derived from x is named by the instruction
        that wrote it, the place and all that the machine held before it
        not derived from x, which make it the same value wherever they are
        the same."""
        if self.current_insn is None or from_x(val) or not any(
                atom == UNKNOWN or None in atom_bits(atom) for atom in val):
            return val
        key = (self.current_insn.text, place, self.contents_stepped())
        name = self.names.setdefault(key, len(self.names))
        return value(("unk", name))

    def dead(self, lineage):
        while lineage is not None:
            if lineage in self.killed:
                return True
            lineage = self.parents.get(lineage)
        return False

    def ancestors(self, lineage):
        out = []
        while lineage is not None:
            out.append(lineage)
            lineage = self.parents.get(lineage)
        return out

    def related(self, a, b):
        return a in self.ancestors(b) or b in self.ancestors(a)

    def common_ancestor(self, a, b):
        theirs = set(self.ancestors(b))
        return next((lineage for lineage in self.ancestors(a) if lineage in theirs), None)

    def new_lineage(self, parent=None):
        self.lineages += 1
        self.parents[self.lineages] = parent
        return self.lineages

    def meet(self, addr, st):
        """A split path at addr: None where it is no longer followed (a path
        it met took its place), else the path to follow from here."""
        if self.dead(st.lineage):
            return None
        visits = self.split_visits[(st.split_at, addr, st.mode, self.context(st, addr))]
        for lineage, other in visits:
            if (lineage == st.lineage or self.dead(lineage) or self.related(lineage, st.lineage)
                    or other.cond.eq(st.cond) or other.events != st.events):
                # the same path, or paths that only a decision on fn split
                continue
            parent = self.common_ancestor(lineage, st.lineage)
            self.killed.update((lineage, st.lineage))
            merged = merge_split(other, st, addr, self.isa)
            merged.lineage = self.new_lineage(parent)
            merged = self.settle(merged)
            if merged.split_at is not None:
                visits.append((merged.lineage, merged))
            return merged
        visits.append((st.lineage, st))
        return st

    def context(self, st, addr):
        """Where a path at addr is in the calls it made: the stack pointer,
        the link register and the return addresses on the stack.  Paths meet
        only in the same call of a function.  An address into the function
        the path is in is where a call of its own came back to (saved by
        that callee in this frame, or left in the link register), which
        says nothing of which call this is."""
        isa = self.isa
        here = self.library.function_containing(addr)

        def tells(atom):
            if atom == RETURN_ADDRESS:
                return True
            if atom[0] != "const" or not self.library.executable(atom[1]):
                return False
            function = self.library.function_containing(atom[1])
            return here is None or function is None or function.name != here.name

        sp = st.get(isa.sp)
        # the live stack only: what lies below the stack pointer is gone
        live = next(iter(sp))[1] if len(sp) == 1 and next(iter(sp))[0] == "stack" else None
        returns = tuple(sorted(
            (off, slot[2]) for off, slot in st.mem.items()
            if (live is None or off >= live)
            and len(slot[2]) == 1 and tells(next(iter(slot[2])))))
        held = [sp]
        if isa.link:
            link = st.get(isa.link)
            if not (len(link) == 1 and next(iter(link))[0] == "const"
                    and not tells(next(iter(link)))):
                held.append(link)
        return (tuple(held), returns)

    def settle(self, st):
        """st as a path like any other where its conditions on x are a
        matter of NaN-ness alone (and with what they say of it)."""
        if st.cond is None or st.split_at is None:
            return st
        verdict = symbolic.nan_class(st.cond)
        if verdict is None:
            raise NotUnderstood("a decision on x that the solver cannot settle in time")
        if not verdict:
            return st
        z3 = symbolic.z3
        nan = symbolic.is_nan_x()
        out = st.copy()
        out.cond = out.split_at = out.lineage = out.written = out.events = None
        if out.nan is None:
            if symbolic.implies(st.cond, nan):
                out.nan = True
            elif symbolic.implies(st.cond, z3.Not(nan)):
                out.nan = False
        return out

    def where(self, failure, insn, addr, state):
        message = str(failure)
        if insn is not None and not message.startswith(f"{insn.addr:x}: "):
            message = f"{insn}: {message}"
        function = self.library.function_containing(addr)
        if function is not None:
            message += f"  [in {function.name}]"
        return message + "\n  path: " + (trail_text(state.trail) or f"{addr:x}")

    # Services for the instruction sets.

    def read(self, kind, insn):
        self.reads[kind].add(insn.addr)

    def decisions(self, st, bit, insn):
        """The outcomes of a decision on one condition bit, each with its
        state: (True, state), (False, state), or one of them where the
        condition is known.  A decision on the NaN test's outcome decides
        it for the path; any other condition derived from x fails."""
        if bit in (0, 1):
            return [(bool(bit), st)]
        if bit is None or bit[0] == "fn":
            out = [(True, st), (False, st.copy())]
            if st.split_at is not None:
                parent = st.lineage
                choice = self.choice(insn)
                for outcome, branch in out:
                    branch.lineage = self.new_lineage(parent)
                    branch.choice = ("a decision", choice, outcome)
            return out
        if bit[0] == "nan":
            if st.nan is not None:
                return [(st.nan != bit[1], st)]
            if st.split_at is None:
                self.read("NaN test", insn)
                return [(is_nan != bit[1], st.decide_nan(is_nan)) for is_nan in (True, False)]
            nan = symbolic.is_nan_x()
            return self.formula_decisions(st, symbolic.z3.Not(nan) if bit[1] else nan, insn)
        if bit[0] in ("z", "x"):
            return self.formula_decisions(st, symbolic.bool_of_bit(bit), insn)
        if bit[0] == "poison":
            raise Rejected(f"a decision on x's bits, changed at {bit[1]:x}" if bit[1] is not None
                           else "a decision on x's bits")
        if bit[0] == "mixed":
            raise NotUnderstood(
                "a decision on the NaN test's outcome combined with another value, or on x in a "
                "way the check does not follow"
                + (f" (at {bit[1]:x})" if bit[1] is not None else ""))
        if bit[0] in ("x*fn", "x/-fn", "scalbnf"):
            raise Rejected(f"a decision on the bits of {describe_fp(bit[0])}")
        raise Rejected("a decision on x's bits other than the NaN test")

    def formula_decisions(self, st, e, insn):
        """The outcomes of a decision on a formula of x's bits.  Where, for
        every fn, any two x of the same NaN-ness take the same outcome (on
        this path), each outcome goes on as a path that says what it says of
        x's NaN-ness; otherwise the decision splits paths that must meet
        again before they do anything a program sees."""
        z3 = symbolic.z3
        nan = symbolic.is_nan_x()
        verdict = symbolic.nan_class(e, st.cond)
        if verdict is None:
            raise NotUnderstood("a decision on x that the solver cannot settle in time")
        known = None if st.nan is None else (nan if st.nan else z3.Not(nan))
        if st.facts is not None:
            known = st.facts if known is None else z3.And(known, st.facts)
        out = []
        for outcome in (True, False):
            cond = e if outcome else z3.Not(e)
            if st.cond is not None:
                cond = z3.And(st.cond, cond)
            if not symbolic.satisfiable(cond if known is None else z3.And(cond, known)):
                continue
            branch = st.copy()
            if verdict:
                # what the outcome says, for the decisions after it
                said = e if outcome else z3.Not(e)
                branch.facts = said if st.facts is None else z3.And(st.facts, said)
            if verdict and st.split_at is None:
                if st.nan is None:
                    if symbolic.implies(cond, nan):
                        branch.nan = True
                    elif symbolic.implies(cond, z3.Not(nan)):
                        branch.nan = False
            else:
                if branch.split_at is None:
                    branch.split_at = insn.addr
                    branch.written = set()
                    branch.events = ()
                    self.split_roots.setdefault(insn.addr, (e, insn))
                branch.cond = cond
                branch.lineage = self.new_lineage(st.lineage)
                branch = self.settle(branch)
            out.append((outcome, branch))
        if len(out) == 2:
            self.read("NaN test", insn)
        return out

    def compare_ended(self):
        """Fails where two split paths that two x of the same NaN-ness take,
        for one fn, did different things."""
        ended = [(insn, st, events) for insn, st, events in self.ended
                 if not self.dead(st.lineage)]
        for i, (insn_a, a, events_a) in enumerate(ended):
            for insn_b, b, events_b in ended[i + 1:]:
                seen_a, seen_b = observable(events_a), observable(events_b)
                if a.split_at != b.split_at or seen_a == seen_b or exclusive(events_a, events_b):
                    continue
                root = self.split_roots[a.split_at][1]
                witnesses = symbolic.apart(path_condition(a), path_condition(b))
                if witnesses is None:
                    continue
                if witnesses is False:
                    raise NotUnderstood(
                        f"{root}: a decision on x's bits whose ways do different things, where "
                        f"the solver cannot settle in time whether two x of the same NaN-ness "
                        f"take them" + self.where_in(root.addr))
                kind = "NaNs" if (witnesses[0] & 0x7FFFFFFF) > 0x7F800000 else "not NaNs"
                first = next((k for k, (p, q) in enumerate(zip(seen_a, seen_b)) if p != q),
                             min(len(seen_a), len(seen_b)))
                if (first < min(len(seen_a), len(seen_b))
                        and seen_a[first][0] == seen_b[first][0]):
                    difference = f"both make {seen_a[first][0]}, with different values"
                else:
                    difference = (f"one {describe_event(seen_a, first, insn_a)}, the other "
                                  f"{describe_event(seen_b, first, insn_b)}")
                raise Rejected(
                    f"{root}: a decision on x's bits that is not the NaN test: x = "
                    f"{witnesses[0]:#010x} and x = {witnesses[1]:#010x}, both {kind}, go "
                    f"different ways, which do different things: {difference}"
                    + self.where_in(root.addr)
                    + "\n  path: " + (trail_text(a.trail) or ""))

    def where_in(self, addr):
        function = self.library.function_containing(addr)
        return f"  [in {function.name}]" if function is not None else ""

    def condition(self, st, flags, rel, insn):
        """The bit that tells whether relation rel holds on flags (a value
        of compare atoms)."""
        bits = set()
        for atom in flags:
            if atom[0] == "cmp":
                bit = relation_bit(atom, rel, insn)
                bits.add(bit)
            elif atom_from_x(atom):
                raise Rejected("a decision on flags that x has set")
            else:
                bits.add(None)
        if len(bits) == 1:
            return bits.pop()
        if any(isinstance(b, tuple) for b in bits):
            raise NotUnderstood("flags of different compares of x meet here")
        return None

    def branch(self, st, bit, insn, taken, fallthrough):
        """The successors of a conditional branch to taken."""
        out = []
        for outcome, branch_state in self.decisions(st, bit, insn):
            branch_state.note(f"{insn.addr:x} {'taken' if outcome else 'not taken'}")
            out.append((taken if outcome else fallthrough, branch_state))
        return out

    def fp_operation(self, kind, operands, insn):
        """A floating-point operation (kind 'mul', 'div' with the dividend
        first, 'sub' with the minuend first, or any other name) on operand
        values; its result.  x may be an operand only of x * fn and
        x / -fn (or -x / fn), whose results are followed as what the routine
        may return; fn - fn and its quotient by itself are followed as the
        run-time 0/0."""
        self.event("a floating-point operation", kind, tuple(operands))
        results = set()
        for atoms in _product(operands):
            if not any(atom_from_x(a) for a in atoms):
                if kind == "sub" and atoms == (FN, FN):
                    results.add(DIFFERENCE)
                elif kind == "div" and atoms == (DIFFERENCE, DIFFERENCE):
                    results.add(NOT_WHOLE)
                else:
                    results.add(UNKNOWN)
                continue
            if kind in ("mul", "div") and len(atoms) == 2 and all(a[0] == "fp" for a in atoms):
                if kind == "mul" and sorted(atoms) == sorted([X, FN]):
                    self.read("multiply", insn)
                    results.add(PRODUCT)
                    continue
                if kind == "div" and atoms in ((X, ("fp", "fn", True)), (("fp", "x", True), FN)):
                    self.read("divide", insn)
                    results.add(QUOTIENT)
                    continue
            names = " and ".join(describe(a) for a in atoms)
            raise Rejected(f"x reaches a floating-point {kind} ({names})")
        return frozenset(results)

    def class_value(self, val, what):
        """A value derived from x, where it reaches what a program sees
        (what): on this path the same for any two x of the same NaN-ness, for
        every fn and every value not derived from x, it is what it is for any
        one of them, which is returned, with x's part in it put in.  Else a
        refusal naming two such x; None where its bits are not formulas (a
        product's bits, a bit the check gave up on), which the caller refuses
        by what they are."""
        st = self.current
        if st is None:
            return None
        vectors = []
        for atom in val:
            vec = formula_bits(atom)
            if vec is None:
                return None
            vectors.append(vec)
        if st.nan is None and st.split_at is None:
            raise SplitOnNaN()
        z3 = symbolic.z3
        within = st.cond
        if st.nan is not None:
            nan = symbolic.is_nan_x()
            known = nan if st.nan else z3.Not(nan)
            within = known if within is None else z3.And(within, known)
        atoms = set()
        for vec in vectors:
            verdict = symbolic.same_within_class(vec, within)
            if verdict is None:
                raise NotUnderstood(f"a value derived from x reaches {what}, and the solver "
                                    f"cannot settle in time whether x's NaN-ness alone decides it")
            if verdict is not True:
                kind = "NaNs" if (verdict[0] & 0x7FFFFFFF) > 0x7F800000 else "not NaNs"
                raise Rejected(f"x reaches {what}: x = {verdict[0]:#010x} and x = "
                               f"{verdict[1]:#010x}, both {kind}, give it different values")
            if st.split_at is None:
                atoms.add(atom_of_vec(symbolic.at_x(vec, CLASS_MEMBERS[st.nan])))
            else:
                # the same for every x the path's conditions admit: a value of
                # fn and the others alone
                atoms.add(UNKNOWN)
        return frozenset(atoms)

    def reject_x(self, val, what):
        """val where no x reaches what through it (by class_value), else a
        refusal."""
        if from_x(val):
            settled = self.class_value(val, what)
            if settled is not None:
                return settled
            shape = describe_value(val)
            origin = first_unfollowed([val])
            if origin and isinstance(origin[1], int):
                shape += f", changed at {origin[1]:x}"
            raise Rejected(f"x reaches {what}" + ("" if shape == "x" else f" (as {shape})"))
        return val

    def external_call(self, name, fp_args, int_args, insn):
        """A call or tail jump to rintf or scalbnf, wherever defined: checked
        at its arguments (the values of the floating-point and the integer
        argument registers, in order).  Its result, the value that the
        caller then finds in the result register."""
        function = called_function(name)
        self.event(f"a call of {name}", fp_args[0], int_args[0] if function == SCALBNF else None)
        if function == SCALBNF:
            first = fp_args[0]
            if first != frozenset([X]):
                if from_x(first):
                    raise Rejected(f"{name} receives {describe_value(first)}, not x")
                raise Rejected(f"{name} receives a value other than x")
            self.reject_x(int_args[0], f"{name}'s exponent")
            self.read("hand-over", insn)
            result = SCALED
        else:
            self.reject_x(fp_args[0], f"{name}'s argument")
            if fp_args[0] != frozenset([FN]):
                raise Rejected(f"{name} receives a value other than fn")
            result = ROUNDED
        self.calls[(name, "imported" if not self.library.defined(name) else "defined here")].add(
            insn.addr)
        return frozenset([result])

    def returns(self, result):
        """A return from the routine with result in the result register: it
        must be x * fn, x / -fn, scalbnf's result or the run-time 0/0, each
        as it was computed."""
        self.event("a return", result)
        if result and result <= RESULTS:
            return
        if from_x(result):
            raise Rejected(f"the routine returns {describe_value(result)}")
        raise Rejected("the routine returns a value other than x * fn, x / -fn, scalbnf's "
                       "result and the run-time 0/0")


def path_condition(st):
    """All that a path has taken of x (and of fn with it): its conditions,
    its NaN-ness where decided, what its decisions have said."""
    z3 = symbolic.z3
    parts = [st.cond]
    if st.nan is not None:
        nan = symbolic.is_nan_x()
        parts.append(nan if st.nan else z3.Not(nan))
    if st.facts is not None:
        parts.append(st.facts)
    return z3.And(*parts)


def observable(events):
    """What a split path did that a program sees: less its decisions."""
    return tuple(e for e in events if e[0] != "a decision")


def exclusive(events_a, events_b):
    """Whether two split paths part first at one decision on fn or another
    value, named alike on both (Analysis.choice), taken one way on one and
    the other way on the other: then no one fn takes both."""
    for p, q in zip(events_a, events_b):
        if p != q:
            return p[0] == q[0] == "a decision" and p[1] == q[1]
    return False


def describe_event(events, k, last):
    """What a split path did k-th, or how it ended (at last)."""
    if k < len(events):
        return f"makes {events[k][0]}"
    return f"ends at {last}"


def _product(vals):
    out = [()]
    for val in vals:
        out = [prefix + (atom,) for prefix in out for atom in val]
    return out


def describe(atom):
    if atom[0] == "fp":
        return ("-" if atom[2] else "") + (atom[1] if atom[1] in ("x", "fn") else
                                           f"({describe_fp(atom[1])})")
    if atom[0] == "bits":
        if any(isinstance(b, tuple) and b[0] == "nan" for b in atom[1]):
            return "the NaN test's outcome"
        return "bits of x" if atom_from_x(atom) else "bits of fn"
    if atom == RETURN_ADDRESS:
        return "the return address"
    if atom[0] == "const":
        return f"{atom[1]:#x}"
    if atom[0] in ("z", "poison", "mixed") or atom_from_x(atom):
        return "a value computed from x"
    return "another value" if atom[0] == "unk" else atom[0]


def describe_value(val):
    return " or ".join(sorted(describe(a) for a in val if atom_from_x(a))) or "another value"
