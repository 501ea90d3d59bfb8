"""Each instruction entry of scalbf-check-binary against what the
instruction does, as the machine (or qemu-user) runs it.

For an instruction set, a rig (one module of this folder each) says how
its machine state is laid out in the harness's blocks (the places: its
registers, flags, special registers and the memory its registers point
into), writes the probes that load a state, run one instruction and store
the state it leaves, and says how the check's own modules hold that state
(a State of analysis.py) and read it back.

Each form of instruction is run on several base states, and on pairs of
states that differ in one input place (a flip): the bits of every place
that differ between the two runs of a pair are the places that depend on
that input.  The check's entry for the instruction is then stepped, with
the check's own step(), on the base state and on it with the input place
holding a value derived from x in each of the shapes the check knows, and
it must agree:

  every bit the entry says is known (0 or 1) after the base state is the
  bit the machine leaves, so that a place the instruction writes and the
  entry leaves as it was, or gets wrong, is found;
  every output place that depends on an input place is, with that input
  derived from x, derived from x too (or the entry refuses the state,
  which is conservative); so is the next instruction, where control
  depends on it: the entry must take both ways or refuse;
  where the machine leaves the instruction other than to the next one, the
  entry says so (a control transfer).

Places the check holds no value for are of three roles: 'clean' ones it
takes as never derived from x (the rounding mode, the upper lanes of a
vector register), which any input derived from x may reach only where the
entry refuses it; 'status' ones that arithmetic on x writes as it must (the
floating-point exception flags), which are no output, but any other place
that depends on them must be derived from x whatever the input; and
'fixed' ones the harness keeps constant (an exception's trap enable).
"""

import dataclasses
import os
import random
import re
import struct
import subprocess
import sys

REFUSED = "refused"
IGNORED = "ignored"  # a place the check's state does not hold (an empty x87 register)
X = "x"  # a bit derived from x


@dataclasses.dataclass
class Place:
    """A place of the machine state in a harness block: bytes at offset,
    of which the bits shift .. shift + bits - 1 of their value in the
    machine's byte order."""
    name: str
    offset: int
    size: int
    role: str = "value"  # value, clean, status, fixed
    bits: int = None
    shift: int = 0
    kind: str = "register"  # register, flag, fp, memory, special, outcome
    whole: bool = False  # read back as another format: compared as a whole

    def __post_init__(self):
        if self.bits is None:
            self.bits = 8 * self.size - self.shift

    def read(self, block, order):
        v = int.from_bytes(block[self.offset:self.offset + self.size], order)
        return (v >> self.shift) & ((1 << self.bits) - 1)

    def write(self, block, order, v):
        whole = int.from_bytes(block[self.offset:self.offset + self.size], order)
        mask = ((1 << self.bits) - 1) << self.shift
        whole = (whole & ~mask) | ((v << self.shift) & mask)
        block[self.offset:self.offset + self.size] = whole.to_bytes(self.size, order)


@dataclasses.dataclass
class Flip:
    """A pair of runs that differ in one input: each side sets the place
    to a value (side0 None: the base state as it is).  taints are the
    shapes (rig's names) in which the entry must see that input derived
    from x."""
    name: str
    place: Place
    side0: object
    side1: object
    taints: tuple = ()


@dataclasses.dataclass
class Form:
    """One instruction as the assembler takes it ({taken} is the probe's
    label for a branch's other way), with what its base states need:
    registers that hold the taken label's address (an indirect branch),
    whether the word at the stack pointer holds it (a return)."""
    text: str
    entry: str = None   # the table entry it represents, where the mnemonic does not say
    mode: str = None
    code: tuple = ()
    code_at_sp: bool = False
    fixed: dict = dataclasses.field(default_factory=dict)  # register: buffer offset
    words: dict = dataclasses.field(default_factory=dict)  # buffer offset: maker of valid bytes
    after: str = ""     # instructions after it that run with it (a delay slot)
    aliases: tuple = ()  # other mnemonics objdump prints for it (another version's)

    def __hash__(self):
        return hash((self.text, self.mode))


class Mismatch:
    def __init__(self, form, insn, what):
        self.form, self.insn, self.what = form, insn, what

    def __str__(self):
        if self.insn is not None:
            return f"{self.insn.text}: {self.what}"
        return f"{self.form.text}: {self.what}" if self.form is not None else self.what


def bits_of(view, n):
    return view if view == REFUSED else list(view)[:n]


def describe_bits(view):
    if view == REFUSED:
        return "refused"
    chars = {0: "0", 1: "1", None: "?", X: "x"}
    return "".join(chars.get(b, "x") for b in reversed(view))


class Runner:
    """Builds a rig's harness, runs its forms and compares them with the
    check's entries."""

    def __init__(self, rig, work, check, seed=0x5CA1BF):
        self.rig, self.work, self.check = rig, work, check
        self.rng = random.Random(seed)
        self.mismatches = []
        self.notes = []
        self.missing = set()  # entries whose forms the processor does not have
        self.seen = set()

    # Building and running the harness.

    def build(self):
        rig = self.rig
        os.makedirs(self.work, exist_ok=True)
        source = os.path.join(self.work, f"probes-{rig.name}.S")
        with open(source, "w") as f:
            f.write(rig.assembly(rig.forms))
        self.program = os.path.join(self.work, f"harness-{rig.name}")
        here = os.path.dirname(os.path.abspath(__file__))
        command = [rig.compiler, "-static", "-O1", "-Wall", "-Wextra", "-Werror",
                   *rig.compile_options, f"-DSTATE_SIZE={rig.state_size}",
                   f"-DMEMORY_SIZE={rig.memory_size}",
                   os.path.join(here, "driver.c"), source, "-o", self.program]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            raise SystemExit(f"{rig.name}: the harness does not build:\n{result.stderr[-4000:]}")

    def jobs(self):
        """The input of the driver (a job for each base state of each
        form), and what each job is."""
        rig = self.rig
        out = bytearray()
        plan = []
        oc = rig.order_char
        for index, form in enumerate(rig.forms):
            for kind, base in rig.bases(self.rng, form, self.labels[index]):
                flips = rig.flips(self.rng, form, kind)
                changes = []
                for f_index, flip in enumerate(flips):
                    for side, maker in ((0, flip.side0), (1, flip.side1)):
                        value = maker(self.rng, base) if callable(maker) else maker
                        if value is None:
                            continue
                        block = bytearray(base)
                        flip.place.write(block, rig.order, value)
                        lo, hi = flip.place.offset, flip.place.offset + flip.place.size
                        changes.append((f_index, side, lo, bytes(block[lo:hi])))
                out += struct.pack(f"{oc}II", index, len(flips)) + base
                out += struct.pack(f"{oc}I", len(changes))
                for f_index, side, lo, data in changes:
                    out += struct.pack(f"{oc}IIII", f_index, side, lo, len(data)) + data
                plan.append((index, form, base, flips))
        return bytes(out), plan

    def run(self):
        rig = self.rig
        self.build()
        self.labels = rig.probe_labels(self.program)
        data, plan = self.jobs()
        result = subprocess.run(rig.emulator + [self.program], input=data, capture_output=True)
        if result.returncode != 0:
            raise SystemExit(f"{rig.name}: the harness fails ({result.returncode}): "
                             f"{result.stderr.decode(errors='replace')[-2000:]}")
        block = rig.state_size + rig.memory_size
        output, at = result.stdout, 0
        oc = rig.order_char
        self.observed = {}
        for index, form, base, flips in plan:
            outcome = int.from_bytes(output[at:at + 8], rig.order)
            after = output[at + 8:at + 8 + block]
            at += 8 + block
            deps = []
            for flip in flips:
                status, _, count = struct.unpack_from(f"{oc}BBH", output, at)
                at += 4
                entries = struct.unpack_from(f"{oc}" + "HBx" * count, output, at)
                at += 4 * count
                if status and (count or status == 3):
                    deps.append((flip, status == 3, entries))
            self.observed.setdefault(index, []).append((base, outcome, after, deps))
        if at != len(output):
            raise SystemExit(f"{rig.name}: the harness writes {len(output)} bytes, not {at}")

    # Comparing.

    def compare(self, coverage=True):
        """The mismatches; with coverage, an entry of the table that no
        form ran for is one."""
        rig = self.rig
        ctx, library = rig.context(self.program)
        self.library = library
        self.by_byte = {}
        for place in rig.outputs():
            for b in range(place.offset, place.offset + place.size):
                self.by_byte.setdefault(b, []).append(place)
        self.covered = set()
        for index, runs in self.observed.items():
            form = rig.forms[index]
            addr, taken = self.labels[index]
            insn = library.insn(addr, form.mode)
            for alias in (None,) + form.aliases:
                if alias is not None:
                    insn = rig.isa.parse_line(insn.addr, insn.size,
                                              alias + insn.text[len(insn.mnemonic):], form.mode)
                entry = alias or form.entry or rig.entry_of(insn)
                compared = self.compare_form(ctx, form, insn, taken, runs)
                if compared == "missing":
                    self.missing.add(entry)
                elif compared:
                    self.covered.add(entry)
        for entry, places in sorted(rig.held_otherwise.items()):
            if entry in self.covered:
                self.notes.append(f"{', '.join(sorted(places))} after {entry}: the value is not "
                                  f"compared ({rig.held_reason})")
        for entry in sorted(set(rig.entries()) - self.covered if coverage else ()):
            if entry in rig.unchecked:
                self.notes.append(f"the entry {entry} is not compared: {rig.unchecked[entry]}")
                continue
            if entry in rig.absent():
                self.notes.append(f"the entry {entry} is not compared: the rig's code does not "
                                  f"have it")
                continue
            if entry in self.missing:
                self.notes.append(f"the entry {entry} is not compared: the processor does not "
                                  f"have it")
                continue
            self.fail(None, None, f"the entry {entry} is not compared: no form of it runs "
                                  f"that the entry follows")
        return self.mismatches

    def fail(self, form, insn, what, key=None):
        """A mismatch, noted once for each instruction and kind."""
        text = insn.text if insn is not None else form.text if form is not None else ""
        key = (text, key or what)
        if key in self.seen:
            return
        self.seen.add(key)
        self.mismatches.append(Mismatch(form, insn, what))

    def step(self, ctx, st, insn):
        """The entry's successors, or the failure it raises."""
        try:
            return self.rig.step(ctx, st, insn)
        except self.check.errors.Rejected as failure:
            return ("rejected", str(failure))
        except self.check.errors.NotUnderstood as failure:
            return ("not understood", str(failure))

    def compare_form(self, ctx, form, insn, taken, runs):
        """Whether the form ran and the entry followed it; mismatches
        noted as they are found."""
        rig = self.rig
        usable = [r for r in runs if r[1] in (0, 1)]
        if not usable:
            if all(r[1] == 0x100 + 4 for r in runs):  # SIGILL
                return "missing"
            else:
                self.notes.append(f"{form.text}: every base state traps "
                                  f"({sorted({r[1] - 0x100 for r in runs})})")
            return False
        for base, outcome, after, deps in usable:
            model = rig.model_state(ctx, base, form)
            out = self.step(ctx, model.copy(), insn)
            if isinstance(out, tuple):
                self.notes.append(f"{insn.text}: not followed by the entry ({out[0]}: {out[1]})")
                return False
            targets = {a for a, _ in out}
            if outcome == 1 and targets <= {insn.next}:
                self.fail(form, insn, "the instruction transfers control, which the entry does "
                                      "not say (it goes on to the next instruction alone)")
            if outcome == 0 and out and insn.next not in targets:
                self.fail(form, insn, "the instruction goes on to the next instruction, which "
                                      "the entry does not say")
            chosen = [s for a, s in out if a == (insn.next if outcome == 0 else taken)]
            if outcome == 1 and not chosen:
                chosen = [s for a, s in out if a != insn.next]
            self.compare_values(ctx, form, insn, base, after, chosen, model)
            for flip, moved, entries in deps:
                changed = self.changed_places(entries)
                if moved:
                    changed.append((None, None))
                if changed:
                    self.compare_flip(ctx, form, insn, base, flip, changed, len(out))
        return True

    def changed_places(self, entries):
        rig = self.rig
        masks = {}
        for i in range(0, len(entries), 2):
            offset, bits = entries[i], entries[i + 1]
            for place in self.by_byte.get(offset, ()):
                masks.setdefault(place.name, [place, bytearray(rig.state_size + rig.memory_size)])
                masks[place.name][1][offset] = bits
        out = []
        for place, differ in masks.values():
            mask = place.read(differ, rig.order)
            if mask:
                out.append((place, mask))
        return out

    def compare_values(self, ctx, form, insn, base, after, states, template):
        """Every bit that the entry says it knows after the base state is
        the machine's: checked in the places that either changed."""
        rig = self.rig
        if not states:
            return
        n = len(base)
        differ = (int.from_bytes(base, "little") ^ int.from_bytes(after, "little")).to_bytes(
            n, "little")
        names = set()
        for m in re.finditer(rb"[^\x00]+", differ):
            for b in range(m.start(), m.end()):
                names.update(p.name for p in self.by_byte.get(b, ()))
        for st in states:
            names |= rig.touched(template, st)
        held = rig.held_otherwise.get(rig.entry_of(insn), ())
        for place in rig.outputs():
            if place.role != "value" or place.name not in names or place.name in held:
                continue
            views = [rig.view(ctx, st, place) for st in states]
            if any(v in (REFUSED, IGNORED) for v in views) or all(
                    b not in (0, 1) for v in views for b in v):
                continue
            observed = rig.observe(place, after)
            if observed is None:
                continue
            before = rig.observe(place, base)
            width = min(len(v) for v in views)
            for i in range(width):
                claims = {v[i] for v in views}
                if len(claims) != 1:
                    continue
                claim = claims.pop()
                if claim in (0, 1) and claim != (observed >> i) & 1:
                    view = views[0]
                    left = before is not None and all(
                        view[j] in (None, X) or view[j] == (before >> j) & 1
                        for j in range(width))
                    what = ("which the entry leaves as it was" if left and before != observed
                            else "which the entry says otherwise")
                    self.fail(form, insn,
                              f"writes {place.name} = {observed:#x} from the state "
                              f"{rig.describe(base)}, {what} ({describe_bits(view)})",
                              key=f"writes {place.name}")
                    break

    def compare_flip(self, ctx, form, insn, base, flip, changed, ways):
        rig = self.rig
        role = flip.place.role
        if role in ("clean", "fixed"):
            return
        # a status flag read into anything but the status flags: the entry
        # must take what it reads as derived from x, whatever its input
        shapes = [None] if role == "status" else flip.taints
        changed = [(p, m) for p, m in changed if p is None or p.role not in ("status", "fixed")]
        if not changed:
            return
        for shape in shapes:
            st = rig.model_state(ctx, base, form, taint=(flip, shape))
            out = self.step(ctx, st, insn)
            if isinstance(out, tuple):
                continue  # refused: conservative
            # Ways that a decision on the input splits follow it each: what
            # depends on the input through that decision is followed.
            split = len(out) > ways or any(s.cond is not None for _, s in out)
            for place, mask in changed:
                if place is None:
                    if not split and len({a for a, _ in out}) < 2:
                        self.fail(form, insn, f"where it goes depends on {flip.name}, which the "
                                              f"entry does not read (taken as {shape})",
                                  key=f"goes by {flip.name}")
                    continue
                if place.role == "clean":
                    self.fail(form, insn, f"writes {place.name} from {flip.name}, which the entry "
                                          f"lets x reach (taken as {shape}); the check takes "
                                          f"{place.name} as never derived from x",
                              key=f"writes {place.name} from {flip.name}")
                    continue
                if split:
                    continue
                views = [rig.view(ctx, s, place) for _, s in out]
                if any(v in (REFUSED, IGNORED) for v in views):
                    continue
                if place.whole:
                    missed = [] if any(X in v for v in views) else [0]
                else:
                    missed = [i for i in range(place.bits) if (mask >> i) & 1
                              and not any(v[i] == X for v in views)]
                if missed:
                    self.fail(form, insn, f"reads {flip.name} into {place.name} (bits "
                                          f"{bit_ranges(missed)}), which the entry does not "
                                          f"(taken as {shape}: {describe_bits(views[0])})",
                              key=f"reads {flip.name} into {place.name}")


def bit_ranges(bits):
    runs, start, prev = [], None, None
    for b in bits:
        if start is None:
            start = prev = b
        elif b == prev + 1:
            prev = b
        else:
            runs.append((start, prev))
            start = prev = b
    if start is not None:
        runs.append((start, prev))
    return ", ".join(f"{a}" if a == b else f"{a}-{b}" for a, b in runs)


class Check:
    """The check's own modules, imported from the folder that holds its
    package (the tree's, or a copy with a fault planted)."""

    def __init__(self, folder):
        sys.path.insert(0, folder)
        import importlib
        self.package = importlib.import_module("scalbf_check_binary")
        for name in ("errors", "analysis", "values", "library", "machine", "symbolic", "isa"):
            setattr(self, name, importlib.import_module(f"scalbf_check_binary.{name}"))


class Rig:
    """What every instruction set's rig shares."""

    order = "little"
    emulator = []
    compile_options = []
    memory_size = 256
    forms = []
    # entry: the places whose value after it the check holds otherwise
    # than the machine, by design (said in the test's output)
    held_otherwise = {}
    # entry: why no run of it is compared
    unchecked = {}

    def __init__(self, check):
        self.check = check
        self.states = {}

    def model_state(self, ctx, block, form, taint=None):
        """The check's state for a harness block (made once for each), with
        the input that taint names derived from x in its shape."""
        key = (block, form.text)
        if key not in self.states:
            self.states[key] = self.make_state(ctx, block, form)
        st = self.states[key].copy()
        if taint is not None and taint[1] is not None:
            self.apply_taint(st, block, *taint)
        return st

    @property
    def order_char(self):
        return "<" if self.order == "little" else ">"

    # The harness's program, read with the check's own modules.

    def library(self, program):
        check = self.check
        header = check.library.ElfHeader(program)
        isa_class, triplet = check.isa.target(header)
        isa = isa_class(header)
        library = check.library.Library(program, f"{triplet}-objdump", f"{triplet}-readelf",
                                        header, isa)
        # as scalbf-check-binary does: a load from a fixed address reads the
        # library's words there
        isa.library = library
        return library, isa

    def probe_labels(self, program):
        """(address of the instruction, of the taken label) of each probe."""
        self.program_library, self.isa = self.library(program)
        by_name = {s.name: s.value for s in self.program_library.symbols if s.defined}
        self.symbols = by_name
        return [(by_name[f"probe_{i}_insn"] & ~self.address_mode_bits,
                 by_name[f"probe_{i}_taken"] & ~self.address_mode_bits)
                for i in range(len(self.forms))]

    address_mode_bits = 0

    def context(self, program):
        ctx = self.check.analysis.Analysis(self.program_library, self.isa)
        return ctx, self.program_library

    def step(self, ctx, st, insn):
        return self.isa.step(ctx, st, insn)

    def entries(self):
        return sorted(self.isa.table)

    def entry_of(self, insn):
        return self.isa.mnemonic(insn)

    # Bits of the check's values, as the comparison reads them.

    def bit(self, b):
        values = self.check.values
        if b in (0, 1):
            return b
        if b is None:
            return None
        if isinstance(b, tuple) and values.bit_from_x(b):
            return X
        return None

    def join_bits(self, vectors, n):
        """Each bit of n: what every alternative says, X where any says X."""
        out = []
        for i in range(n):
            seen = {self.bit(v[i]) for v in vectors}
            if X in seen:
                out.append(X)
            elif len(seen) == 1:
                out.append(seen.pop())
            else:
                out.append(None)
        return out

    def int_bits(self, val, n, address_of=None):
        """The bits of an integer register's value."""
        values = self.check.values
        vectors = []
        for atom in val:
            if atom[0] == "stack" and address_of is not None:
                vectors.append(values.vec_of_int(address_of(atom[1]) & values.MASK64))
            elif atom[0] in ("stack", "sym", "ret", "unk"):
                vectors.append((None,) * 64)
            else:
                vectors.append(values.vec_of(atom))
        return self.join_bits(vectors, n)

    def fp_bits(self, val):
        values = self.check.values
        return self.join_bits([values.float_bits(a) for a in val], 32)

    def memory_view(self, st, off):
        """The bits of the byte at stack offset off."""
        key = id(st.mem)
        if self.memory_cache[0] != key or self.memory_cache[1] is not st.mem:
            bytes_of = {}
            for other, slot in st.mem.items():
                for byte, bits in self.isa.memory_bytes(other, *slot).items():
                    bytes_of.setdefault(byte, []).append(tuple(bits))
            self.memory_cache = (key, st.mem, bytes_of)
        vectors = self.memory_cache[2].get(off)
        return self.join_bits(vectors, 8) if vectors else [None] * 8

    memory_cache = (None, None, None)

    def touched(self, before, after):
        """The places whose value in the check's state differs between two
        states."""
        names = set()
        for reg in before.regs.keys() | after.regs.keys():
            if before.regs.get(reg) != after.regs.get(reg):
                names.update(self.places_of_register(reg))
        for off in before.mem.keys() | after.mem.keys():
            slot = before.mem.get(off) or after.mem.get(off)
            if before.mem.get(off) != after.mem.get(off):
                for byte in range(off, off + slot[0]):
                    names.add(self.memory_place(byte))
        if before.x87 != after.x87:
            names.update(self.x87_places())
        return names

    def x87_places(self):
        return ()

    def clear_memory(self, st, lo, size):
        """No slot over the bytes lo .. lo + size - 1: those of a slot that
        lie outside them stay, as slots of a byte each."""
        values = self.check.values
        for off, slot in list(st.mem.items()):
            if off < lo + size and lo < off + slot[0]:
                del st.mem[off]
                for byte, bits in self.isa.memory_bytes(off, *slot).items():
                    if not lo <= byte < lo + size:
                        st.mem[byte] = (1, "int", values.value(values.atom_of_vec(
                            tuple(bits) + (0,) * 56)))

    def guarded(self, fn):
        """fn(), or REFUSED where the check refuses what it reads."""
        errors = self.check.errors
        try:
            return fn()
        except (errors.Rejected, errors.NotUnderstood):
            return REFUSED

    def describe(self, block):
        return ""
