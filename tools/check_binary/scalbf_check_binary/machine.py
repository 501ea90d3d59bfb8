"""What every instruction set shares: the stack and memory, integer
arithmetic on bit vectors, calls and returns, and the calling convention
of the instruction sets that pass arguments in registers and the return
address in a link register.  Each instruction set (isa/) describes its
registers and its table of instructions on top of this."""

import re

from .analysis import State, called_function
from .errors import NotUnderstood, Rejected
from .library import Insn
from . import symbolic
from .values import (
    ADDRESS_KINDS, FN, RETURN_ADDRESS, UNKNOWN, V_UNKNOWN, X, atom_from_x, atom_of_vec,
    const,
    describe_fp, float_bits, from_x, lift, stamp, to_float, value, vec_add, vec_of, vec_sext,
    vec_zext,
)

# Functions of the C library whose effect the check knows: the stack
# protector's failure, which hardened code calls, takes no argument and
# does not return; the copies that code compiled without optimisation calls
# to move a few bytes (dst, src, n; the fortified ones check a size more).
NO_RETURN = ("__stack_chk_fail", "__stack_chk_fail_local")
COPIES = ("memcpy", "memmove", "__memcpy_chk", "__memmove_chk")
LONGEST_COPY = 64


def known_function(name):
    """Whether the check knows what the function called name does."""
    return name in NO_RETURN or name in COPIES or called_function(name) is not None


def handles(*mnemonics):
    """Marks a method of an instruction set as the one for these mnemonics."""
    def mark(method):
        method.mnemonics = mnemonics
        return method
    return mark


def parse_int(text):
    text = text.strip()
    negative = text.startswith("-")
    text = text.lstrip("-+")
    v = int(text, 16) if text.lower().startswith("0x") else int(text)
    return -v if negative else v


def split_operands(text):
    """Operands separated by commas outside brackets, braces and parentheses."""
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        depth += ch in "([{"
        depth -= ch in ")]}"
        current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


TARGET = re.compile(r"([0-9a-f]+)(?: <(.*)>)?")


def branch_target(text):
    """The address of a branch operand as objdump prints it: 'addr <label>'."""
    m = TARGET.fullmatch(text.strip())
    if not m:
        raise NotUnderstood(f"branch target {text}")
    return int(m.group(1), 16)


class Machine:
    """One instruction set and its calling convention."""

    word = 64
    comment = None          # what starts objdump's annotation of an operand
    sp = link = None        # stack pointer, link register (None: on the stack)
    program_counters = frozenset()  # registers that are the program counter
    fp_args = ()            # x and fn at entry; fp_args[0] is scalbnf's x
    int_args = ()           # int_args[0] is scalbnf's exponent
    call_args = ()          # the integer argument registers, in order
    int_return = None       # the integer result register
    fp_return = None
    callee_saved = frozenset()
    sp_after_return = 0     # the stack pointer after a return, from entry's
    big_endian = False
    # whether a floating-point register stored whole (8 or 16 bytes) holds
    # its binary32 value in its lowest four bytes, as a vector register's
    # element 0 does; not where the register holds the value as binary64
    binary32_at_lowest = True
    library = None          # the Library whose code this reads
    analysis = None         # the Analysis that steps it
    table = {}

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        table = dict(cls.table)
        for name in dir(cls):
            for mnemonic in getattr(getattr(cls, name), "mnemonics", ()):
                table[mnemonic] = name
        cls.table = table

    # Reading objdump.

    def objdump_options(self, mode):
        return []

    def parse_line(self, addr, size, text, mode):
        if text.startswith("(bad)") or not text:
            return Insn(addr, size, "(bad)", "", "", text, mode)
        comment = ""
        if self.comment and self.comment in text:
            text, comment = text.split(self.comment, 1)
        parts = text.split(None, 1)
        mnemonic, operands = parts[0], (parts[1].strip() if len(parts) > 1 else "")
        return Insn(addr, size, mnemonic, operands, comment.strip(), text.strip(), mode)

    def global_offset_table(self, library):
        return {}

    # Stepping.

    def step(self, ctx, st, insn):
        """The successors (address, state) of one instruction."""
        handler = self.table.get(self.mnemonic(insn))
        if handler is None:
            raise NotUnderstood("an instruction the check does not know")
        out = getattr(self, handler)(ctx, st, insn)
        return [(insn.next, st)] if out is None else out

    def mnemonic(self, insn):
        return insn.mnemonic

    # Entry and the calling convention: arguments in registers, the return
    # address in the link register.

    def entry(self, ctx, symbol):
        return symbol.value, self.entry_state(ctx, symbol.value)

    def entry_state(self, ctx, addr):
        st = State()
        st.set(self.sp, value(("stack", 0)))
        st.set(self.link, value(RETURN_ADDRESS))
        st.set(self.fp_args[0], value(X))
        st.set(self.fp_args[1], value(FN))
        return st

    def function_entry(self, library, symbol):
        """Where a function symbol's code starts."""
        return symbol.value

    def enter_function(self, st, library, symbol):
        """What a call through a function's address sets up for it, where
        the calling convention passes that address (nothing here)."""

    def set_return(self, st, addr):
        st.set(self.link, value(const(addr)))

    def take_return_address(self, st, insn):
        return st.get(self.link)

    def arguments(self, st, tail):
        """The values of the floating-point and the integer arguments at a
        call."""
        return [st.get(r) for r in self.fp_args], [st.get(r) for r in self.int_args]

    def after_call(self, st):
        sp = self.stack_offset(st, "call")
        for reg in list(st.regs):
            if reg not in self.callee_saved:
                if st.split_at is None:
                    del st.regs[reg]
                else:
                    # what the call leaves there, named by the call
                    st.set(reg, V_UNKNOWN)
        for off in [o for o in st.mem if o < sp]:
            del st.mem[off]

    def result(self, st):
        return st.get(self.fp_return)

    def set_result(self, st, val):
        """What a called function leaves in the floating-point result
        register."""
        st.set(self.fp_return, val)

    def stack_offset(self, st, what):
        sp = st.get(self.sp)
        if len(sp) != 1 or next(iter(sp))[0] != "stack":
            raise NotUnderstood(f"the stack pointer is not known at a {what}")
        return next(iter(sp))[1]

    # Control transfers.

    def call(self, ctx, st, target, insn, tail, return_to=None):
        """A call (tail=False) or jump (tail=True) to the address target:
        the library's own code is followed, with the address to return to
        where it is a call; rintf, scalbnf and the functions of other
        libraries are checked at their arguments."""
        return_to = insn.next if return_to is None else return_to
        for name in ctx.library.names_at(target):
            m = re.fullmatch(r"(.+)@plt", name)
            if m:
                return self.call_named(ctx, st, m.group(1), insn, tail, return_to)
        for name in ctx.library.names_at(target):
            if known_function(name):
                return self.call_out(ctx, st, name, insn, tail, return_to)
        if not tail and not ctx.library.names_at(target) and not self.unnamed_is_own(ctx):
            raise NotUnderstood(
                f"a call of code at {target:x}, which no symbol names: in a library without its "
                f"symbol table whose dynamic symbols do not name rintf and scalbnf, the check "
                f"cannot tell them from the routine's own code (check the library before it is "
                f"stripped)")
        if ctx.library.names_at(target) or not tail:
            ctx.followed.add(target)
            st.note(f"{insn.addr:x} {'jump to' if tail else 'call'} {ctx.library.name_of(target)}")
        if not tail:
            self.set_return(st, return_to)
        return [(target, st)]

    @staticmethod
    def unnamed_is_own(ctx):
        """Whether code that no symbol names is the routine's own: where the
        library keeps its symbol table, which names every function, or its
        dynamic symbols name rintf and scalbnf (imported or defined), so
        that they are not among the unnamed."""
        library = ctx.library
        return library.has_symbol_table or (library.names_function("rintf") and (
            library.names_function("scalbnf") or library.names_function("_scalbnf")))

    def call_named(self, ctx, st, name, insn, tail, return_to):
        """A call or jump to the function called name: a function of this
        library is followed into its definition (any other copy that takes
        its place at run time is the same function, by the one-definition
        rule), rintf and scalbnf and others' functions are checked."""
        m = re.fullmatch(r"\*ABS\*\+0x([0-9a-f]+)", name)
        if m:
            names = [n for n in ctx.library.names_at(int(m.group(1), 16)) if called_function(n)]
            if not names:
                raise NotUnderstood(f"a call through an indirect function at {m.group(1)}")
            name = names[0]
        if not known_function(name):
            definitions = ctx.library.defined(name)
            if definitions:
                entry = self.function_entry(ctx.library, definitions[0])
                self.enter_function(st, ctx.library, definitions[0])
                return self.call(ctx, st, entry, insn, tail, return_to)
        return self.call_out(ctx, st, name, insn, tail, return_to)

    def transfer(self, ctx, st, target, insn, tail, return_to=None):
        """A call or jump through a register or memory holding target."""
        if from_x(target):
            target = ctx.class_value(target, "a branch target") or target
        if len(target) > 1 and all(a[0] == "const" for a in target):
            # a jump table's targets, each followed
            out = []
            for atom in sorted(target):
                branch = st.copy()
                branch.note(f"{insn.addr:x} to {atom[1]:x}")
                out += self.call(ctx, branch, atom[1], insn, tail, return_to)
            return out
        if len(target) != 1:
            raise NotUnderstood("an indirect branch to one of several places")
        if next(iter(target))[0] not in ("const", "sym", "ret"):
            ctx.event("an indirect branch", target)
        atom = next(iter(target))
        if atom[0] == "const":
            return self.call(ctx, st, atom[1], insn, tail, return_to)
        if atom[0] == "sym":
            return self.call_named(ctx, st, atom[1], insn, tail,
                                   insn.next if return_to is None else return_to)
        if atom == RETURN_ADDRESS and tail:
            return self.return_through(ctx, st, target, insn)
        if atom_from_x(atom):
            raise Rejected("x is used as a branch target")
        raise NotUnderstood("an indirect branch to an address the check does not know")

    def call_out(self, ctx, st, name, insn, tail, return_to):
        """A call or tail jump to rintf, scalbnf or a function of another
        library."""
        fp_args, int_args = self.arguments(st, tail)
        # the stack protector's failure is no event: the decision that reaches
        # it compares the canary, which no x steers
        if name not in COPIES and name not in NO_RETURN:
            ctx.event(f"a call of {name}")
        if name in NO_RETURN:
            ctx.event("no return")
            ctx.calls[(name, "does not return")].add(insn.addr)
            return []
        result = returned = None
        if name in COPIES:
            result = self.copy(ctx, st, name, insn, tail)
        elif not called_function(name):
            raise Rejected(f"a call of {name}: the routine calls rintf and scalbnf alone")
        else:
            returned = ctx.external_call(name, fp_args, int_args, insn)
        st.note(f"{insn.addr:x} {'jump to' if tail else 'call'} {name}")
        if tail:
            address = self.take_return_address(st, insn)
        self.after_call(st)
        if result is not None:
            st.set(self.int_return, result)
        if returned is not None:
            self.set_result(st, returned)
        if tail:
            return self.return_through(ctx, st, address, insn)
        return [(return_to, st)]

    def copy_arguments(self, st, tail):
        """memcpy's destination, source and size."""
        return [st.get(r) for r in self.call_args[:3]]

    def copy(self, ctx, st, name, insn, tail):
        """memcpy(dst, src, n) of a few bytes: the bytes move; returns dst,
        the call's result."""
        dst, src, size = self.copy_arguments(st, tail)
        if len(size) != 1 or next(iter(size))[0] != "const" or next(iter(size))[1] > LONGEST_COPY:
            raise NotUnderstood(f"a call of {name} of a size the check does not know")
        n = next(iter(size))[1]
        if len(dst) != 1 or len(src) != 1:
            raise NotUnderstood(f"a call of {name} between places the check does not know")
        ctx.reject_x(dst, f"{name}'s destination")
        ctx.reject_x(src, f"{name}'s source")
        to, origin = self.address(st, dst, 0), self.address(st, src, 0)

        def at(addr, offset):
            return (addr[0], addr[1] + offset) if addr[0] in ("stack", "abs") else addr
        chunks = [(0, n)] if n in (1, 2, 4, 8) else [(i, 1) for i in range(n)]
        for offset, width in chunks:
            self.store(st, at(to, offset), width, "int",
                       self.load(st, at(origin, offset), width, "int"))
        ctx.calls[(name, "a copy")].add(insn.addr)
        return dst

    def do_return(self, ctx, st, insn):
        return self.return_through(ctx, st, self.take_return_address(st, insn), insn)

    def return_through(self, ctx, st, address, insn):
        """A return to address: out of the routine, with the stack pointer
        back, or back into the library's code that called."""
        if address == value(RETURN_ADDRESS):
            if self.stack_offset(st, "return") != self.sp_after_return:
                raise NotUnderstood("returns with the stack pointer moved")
            ctx.returns(self.result(st))
            ctx.path_ends(st, insn)
            return []
        if address and all(a[0] == "const" for a in address):
            return [(a[1], st.copy() if len(address) > 1 else st) for a in address]
        raise NotUnderstood("returns through a register that does not hold a return address")

    # Memory: addresses of a base register plus a displacement.

    def address(self, st, base, disp):
        """('stack', off), ('abs', addr), ('sym', name) or ('other',) for
        base + disp."""
        val = st.get(base) if isinstance(base, str) else base
        val = self.settled_address(val)
        kinds = {a[0] for a in val}
        if "stack" in kinds:
            if len(val) != 1:
                raise NotUnderstood("an address that may or may not be on the stack")
            return ("stack", next(iter(val))[1] + disp)
        if len(val) == 1 and next(iter(val))[0] == "const":
            return ("abs", (next(iter(val))[1] + disp) & ((1 << self.word) - 1))
        if len(val) == 1 and next(iter(val))[0] == "sym":
            return ("sym", next(iter(val))[1], disp)
        return ("other",)

    def indexed_address(self, *vals):
        """The address that adds the registers holding vals (a base and an
        index)."""
        vals = [self.settled_address(val) for val in vals]
        total = vals[0]
        for val in vals[1:]:
            total = self.add(total, val, self.word, None)
        if len(total) == 1:
            atom = next(iter(total))
            if atom[0] == "stack":
                return ("stack", atom[1])
            if atom[0] == "const":
                return ("abs", atom[1])
        if any(a[0] == "stack" for val in vals for a in val):
            raise NotUnderstood("a stack address with an index")
        return ("other",)

    def settled_address(self, val):
        """An address (or part of one): where derived from x, what it is on
        the path where x's NaN-ness alone decides it (a table of addresses
        indexed by whether x is a NaN), else a refusal."""
        if not from_x(val):
            return val
        settled = self.analysis.class_value(val, "an address")
        if settled is None:
            raise Rejected("x is used as an address")
        return settled

    @staticmethod
    def kept(st, place, val):
        """A value stored at place, as a split path keeps it (State.set)."""
        return st.keeper(place, val) if st.split_at is not None and st.keeper else val

    def load(self, st, addr, size, view, signed=False):
        """The value a load of size bytes into a register of kind view
        ('int' or 'fp') reads; integers zero- or sign-extend to the word."""
        if addr[0] == "table":
            # each entry of a jump table: known only where every entry is
            vals = [self.load(st, ("abs", a), size, view, signed) for a in addr[1]]
            if any(v == V_UNKNOWN for v in vals):
                return V_UNKNOWN
            return frozenset().union(*vals)
        if addr[0] == "sym":
            return self.load_from_function(addr[1], addr[2], size, view)
        if addr[0] == "stack":
            val = self.load_stack(st, addr[1], size, view)
        elif addr[0] == "abs":
            atom = self.library.constant_word(addr[1], size if size <= 8 else 4)
            if atom is None:
                return V_UNKNOWN
            if view == "fp":
                return value(atom if size in (4, 16) or atom[0] == "sym" else UNKNOWN)
            val = value(atom)
        else:
            return V_UNKNOWN
        if view == "int":
            val = lift(lambda a: self.extend(a, size, signed), val)
        return val

    def load_from_function(self, name, offset, size, view):
        """A load from a named function's address: what lies there is not
        known (64-bit PowerPC's descriptors say more)."""
        return V_UNKNOWN

    def load_stack(self, st, off, size, view):
        slots = overlapping(st, off, size)
        if len(slots) == 1 and slots[0][0] == off and slots[0][1][0] == size:
            stored_view, val = slots[0][1][1:]
            if stored_view != view:
                val = lift(lambda a: self.reinterpret(a, size, view), val)
            return val
        if not slots:
            return V_UNKNOWN
        if view == "fp" and size != 4:
            if any(from_x(slot[2]) for _, slot in slots):
                raise NotUnderstood(
                    "part of a slot holding x is loaded into a floating-point register")
            return V_UNKNOWN
        # A load across slots or of part of one: their bytes, assembled.
        memory = {}
        for other, slot in slots:
            memory.update(self.memory_bytes(other, *slot))
        bits = [None] * 64
        for j in range(size):
            lo = 8 * (size - 1 - j) if self.big_endian else 8 * j
            bits[lo:lo + 8] = memory.get(off + j, (None,) * 8)
        atom = atom_of_vec(tuple(bits))
        return value(to_float(atom) if view == "fp" else atom)

    def memory_bytes(self, off, size, view, val):
        """The bits of each byte of a stored value, by address.  Where the
        value's alternatives differ, a bit is unknown (or poison, where x
        is among them)."""
        vectors = []
        for atom in val:
            if view == "fp" and size == 4:
                vectors.append(float_bits(atom))
            elif (view == "fp" and size in (8, 16) and not self.big_endian
                  and self.binary32_at_lowest):
                # a vector register's element 0, at its lowest address, is the
                # binary32 value; what lies above it is not followed
                rest = ("poison", None) if atom_from_x(atom) else None
                vectors.append(float_bits(atom) + (rest,) * (8 * size - 32))
            elif view == "fp" or size > 8 or atom[0] in ADDRESS_KINDS:
                bit = ("poison", None) if atom_from_x(atom) else None
                vectors.append((bit,) * (8 * size))
            else:
                vectors.append(vec_of(atom)[:8 * size])
        bits = tuple(
            column[0] if len(set(column)) == 1
            else (("poison", None) if any(isinstance(b, tuple) and b[0] != "fn" for b in column)
                  else None)
            for column in zip(*vectors)
        )
        out = {}
        for k in range(size):
            lo = 8 * (size - 1 - k) if self.big_endian else 8 * k
            out[off + k] = bits[lo:lo + 8]
        return out

    def reinterpret(self, atom, size, view):
        """A stored register's bytes, read into the other kind of register."""
        if size == 4 and view == "fp":
            return to_float(atom)
        if size == 4:
            return atom_of_vec(float_bits(atom) + (0,) * 32)
        if atom_from_x(atom):
            raise NotUnderstood(f"{size} bytes holding x reloaded into another kind of register")
        return UNKNOWN

    def extend(self, atom, size, signed):
        if size * 8 >= self.word:
            return atom
        if atom == UNKNOWN:
            # a word of unknown bits loaded zero-extends all the same
            return atom if signed else atom_of_vec(vec_zext(vec_of(atom), size * 8))
        if atom[0] not in ("bits", "const"):
            return atom if atom_from_x(atom) else UNKNOWN
        v = vec_of(atom)
        return atom_of_vec(vec_sext(v, size * 8) if signed else vec_zext(v, size * 8))

    def narrow(self, atom, size):
        """The low size bytes of an integer register, as stored."""
        if size * 8 >= self.word or atom[0] in ADDRESS_KINDS:
            return atom
        if atom[0] in ("const", "bits", "fp"):
            return atom_of_vec(vec_zext(vec_of(atom), size * 8))
        return atom if atom_from_x(atom) else UNKNOWN

    def to_word(self, val):
        """A value written to an integer register, cut to the word."""
        if self.word == 64:
            return val
        return lift(lambda a: self.narrow(a, 4) if a[0] in ("bits", "const") else a, val)

    def store(self, st, addr, size, view, val):
        if addr[0] == "stack":
            off = addr[1]
            if view == "int":
                val = lift(lambda a: self.narrow(a, size), val)
            st.wrote(off)
            for other, slot in overlapping(st, off, size):
                st.wrote(other)
                del st.mem[other]
                if (other, slot[0]) != (off, size):
                    # What the store leaves of a slot it covers in part stays,
                    # byte by byte.
                    for byte, bits in self.memory_bytes(other, *slot).items():
                        if not off <= byte < off + size:
                            st.wrote(byte)
                            st.mem[byte] = (1, "int", self.kept(
                                st, ("mem", byte), value(atom_of_vec(tuple(bits) + (0,) * 56))))
            st.mem[off] = (size, view, self.kept(st, ("mem", off), val))
        elif addr[0] == "table":
            raise NotUnderstood("a store through an index into a table")
        elif from_x(val) and self.analysis.class_value(val, "a store outside the stack") is None:
            raise Rejected("x is stored outside the stack")
        else:
            self.analysis.event("a store outside the stack", addr, size, val)

    # Integer arithmetic.

    def int_op(self, vals, fn, width, insn):
        """fn applied to the bit vectors of vals; the result zero-extends
        from width.  Where it combines x's bits in a way the check does not
        follow, its bits are marked as made here."""
        out = set()
        for atoms in _product(vals):
            vec = vec_zext(fn(*[vec_of(a) for a in atoms]), width)
            out.add(atom_of_vec(stamp(vec, insn.addr if insn else None)))
        return frozenset(out)

    def add(self, a, b, width, insn, subtract=False, carry=0):
        """a + b (or a - b), with a carry bit: stack addresses move by
        constants."""
        def signed(c):
            c &= (1 << width) - 1
            return c - (1 << width) if c >> (width - 1) else c

        out = set()
        for atom_a, atom_b in _product([a, b]):
            if atom_a[0] == "stack" and atom_b[0] == "const" and carry == 0:
                delta = signed(atom_b[1])
                out.add(("stack", atom_a[1] - delta if subtract else atom_a[1] + delta))
            elif atom_b[0] == "stack" and atom_a[0] == "const" and not subtract and carry == 0:
                out.add(("stack", atom_b[1] + signed(atom_a[1])))
            elif (atom_a[0] in ADDRESS_KINDS or atom_b[0] in ADDRESS_KINDS) and not (
                    atom_from_x(atom_a) or atom_from_x(atom_b)):
                out.add(UNKNOWN)
            else:
                # an address with a value derived from x: the address's bits
                # are not known, the sum's derive from x
                out |= self.int_op([value(atom_a), value(atom_b)],
                                   lambda p, q: vec_add(p, q, width, subtract, carry), width, insn)
        return frozenset(out)

    def compare(self, a, b, width, signed, insn, lo=0, kind="compare"):
        """The flags value of comparing the values a and b over bits lo ..
        lo + width - 1 (signed: True, False, or None where the condition
        decides)."""
        out = set()
        for atom_a, atom_b in _product([a, b]):
            if (atom_a[0] in ADDRESS_KINDS or atom_b[0] in ADDRESS_KINDS) and not (
                    atom_from_x(atom_a) or atom_from_x(atom_b)):
                out.add(UNKNOWN)
                continue
            va, vb = vec_of(atom_a)[lo:lo + width], vec_of(atom_b)[lo:lo + width]
            if any(isinstance(e, tuple) and e[0] == "fn" for e in va + vb) and not any(
                    isinstance(e, tuple) and e[0] != "fn" for e in va + vb):
                out.add(UNKNOWN)
            else:
                # kept where its operands are unknown too: the instruction that
                # made it says what a branch on it bounds (a jump table's index)
                out.add(("cmp", insn.addr, va, vb, signed, kind))
        return frozenset(out)

    def fp_relations(self, ctx, a, b, insn, signalling=False, what="floating-point compare"):
        """(lt, eq, gt, un) of a floating-point compare of the values a and
        b, as bits: formulas of x where it is among them.  A quiet compare
        of x raises invalid only for a signalling NaN, which the NaN path's
        product raises anyway; a signalling one raises it for a quiet NaN,
        which the routine must not."""
        ctx.event("a floating-point compare", a, b)
        if not (from_x(a) or from_x(b)):
            return (None,) * 4
        for val in (a, b):
            for atom in val:
                if atom_from_x(atom) and atom[0] == "fp" and atom[1] != "x":
                    raise Rejected(f"a {what} of {describe_fp(atom[1])}")
        if signalling:
            raise Rejected(f"x reaches a signalling {what}, which raises invalid for a quiet NaN")
        if len(a) != 1 or len(b) != 1:
            raise NotUnderstood(f"a {what} of x with one of several values")
        try:
            fa, fb = fp_term(next(iter(a))), fp_term(next(iter(b)))
        except symbolic.Unrepresentable:
            raise Rejected(f"a {what} of a value computed from x") from None
        z3 = symbolic.z3
        relations = (z3.fpLT(fa, fb), z3.fpEQ(fa, fb), z3.fpGT(fa, fb),
                     z3.Or(z3.fpIsNaN(fa), z3.fpIsNaN(fb)))
        return tuple(symbolic.bit_of_bool(e) for e in relations)

    def fp_class(self, val, insn):
        """The classes of a floating-point value, as bits: (NaN, infinity,
        zero, subnormal, normal, sign)."""
        self.analysis.event("a test of a floating-point class", val)
        if not from_x(val):
            return (None,) * 6
        if len(val) != 1:
            raise NotUnderstood("a test of the class of x or of another value")
        atom = next(iter(val))
        if atom[0] == "fp" and atom[1] != "x":
            raise Rejected(f"a test of the class of {describe_fp(atom[1])}")
        try:
            f = fp_term(atom)
        except symbolic.Unrepresentable:
            raise Rejected("a test of the class of a value computed from x") from None
        z3 = symbolic.z3
        return tuple(symbolic.bit_of_bool(e) for e in (
            z3.fpIsNaN(f), z3.fpIsInf(f), z3.fpIsZero(f), z3.fpIsSubnormal(f), z3.fpIsNormal(f),
            symbolic.bool_of_bit(float_bits(atom)[31])))

    def flag_bits(self, atom):
        """Flags held in atom as bits, in the instruction set's order, where
        it has such a form (else None): where split paths meet with other
        flags each, the flags are those of the way taken."""
        return None

    def flags_of_bits(self, bits):
        raise NotUnderstood("flags as bits")

    def fp_flags(self, val, insn):
        """Flags that a floating-point operation sets from val: a compare of
        x, which no decision may read, where x is among val."""
        if not from_x(val):
            return V_UNKNOWN
        bits = (("poison", insn.addr),) * 32
        return value(("cmp", insn.addr, bits, (0,) * 32, True, "test"))

    def test_flags(self, result, width, insn, kind="test"):
        """Flags set from a result by comparing it with zero."""
        return self.compare(result, value(const(0)), width, None, insn, kind=kind)


def fp_term(atom):
    """The binary32 value of a floating-point register's atom, as a
    formula."""
    z3 = symbolic.z3
    x, fn = symbolic.variables()
    if atom[0] == "fp" and atom[1] in ("x", "fn"):
        f = z3.fpBVToFP(x if atom[1] == "x" else fn, z3.Float32())
        return z3.fpNeg(f) if atom[2] else f
    bits = float_bits(atom)
    if all(b is None for b in bits):
        return z3.FP(f"f{next(symbolic._fresh)}", z3.Float32())
    return z3.fpBVToFP(symbolic.bv_of_bits(bits), z3.Float32())


def overlapping(st, off, size):
    return [(other, slot) for other, slot in st.mem.items()
            if other < off + size and off < other + slot[0]]


def _product(vals):
    out = [()]
    for val in vals:
        out = [prefix + (atom,) for prefix in out for atom in val]
    return out
