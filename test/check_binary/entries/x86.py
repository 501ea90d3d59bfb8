"""x86-64 and i686: the probes, the state's places, and the forms of
each entry of isa/x86.py.

A state is the general registers, the flags and an FXSAVE image (the x87
control, status and tag words, its eight registers, MXCSR and the vector
registers), then the memory.  The probes load it with FXRSTOR, POPF and
moves, and store it back with moves, PUSHF and FXSAVE.  The check's x87
stack is the first four registers (TOP is 4, registers 4 to 7 valid).
"""

import struct

from engine import IGNORED, Flip, Form, Place, Rig, X

GPRS64 = ("rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
          "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15")
GPRS32 = ("eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi")
FLAGS = {"CF": 0, "PF": 2, "AF": 4, "ZF": 6, "SF": 7, "OF": 11}
# The condition that reads each flag alone.
FLAG_CONDITIONS = {"CF": "b", "PF": "p", "ZF": "e", "SF": "s", "OF": "o"}
CONDITIONS = ("o", "no", "b", "ae", "e", "ne", "be", "a", "s", "ns", "p", "np", "l", "ge", "le",
              "g")
DEPTH = 4  # x87 registers the check's stack holds
TOP = 4
MXCSR_DEFAULT = 0x1F80

# Valid values of the control words that ldmxcsr and fldcw load: the
# rounding, precision and flags varied, exceptions masked.
WORDS = {
    "mxcsr": lambda rng: struct.pack("<I", MXCSR_DEFAULT | rng.getrandbits(2) << 13
                                     | rng.getrandbits(6)),
    "fcw": lambda rng: struct.pack("<H", 0x3F | rng.choice([0, 2, 3]) << 8
                                   | rng.getrandbits(2) << 10),
}
# Where each part of the FXSAVE image lies.
FCW, FSW, FTW, MXCSR, ST0, XMM0 = 0, 2, 4, 24, 32, 160


def extended(bits32):
    """The x87 register image (80 bits, in 16 bytes) of a binary32 value."""
    sign = bits32 >> 31
    exponent = (bits32 >> 23) & 0xFF
    fraction = bits32 & 0x7FFFFF
    if exponent == 0xFF:
        e, m = 0x7FFF, (1 << 63) | (fraction << 40)
    elif exponent == 0 and fraction == 0:
        e, m = 0, 0
    elif exponent == 0:
        shift = 64 - fraction.bit_length()
        e, m = 16297 - shift, fraction << shift
    else:
        e, m = exponent - 127 + 16383, (1 << 63) | (fraction << 40)
    return (m | ((sign << 15 | e) << 64)).to_bytes(16, "little")


def single_of_extended(raw):
    """The binary32 bits of an x87 register image, where it holds one
    exactly; else None."""
    v = int.from_bytes(raw[:10], "little")
    m, e, sign = v & ((1 << 64) - 1), (v >> 64) & 0x7FFF, v >> 79
    if e == 0x7FFF:
        if m == 1 << 63:
            return sign << 31 | 0x7F800000
        if not m >> 63 or m & ((1 << 40) - 1):
            return None
        return sign << 31 | 0x7F800000 | ((m >> 40) & 0x7FFFFF)
    if m == 0:
        return sign << 31 if e == 0 else None
    if not m >> 63:
        return None
    unbiased = e - 16383
    if -126 <= unbiased <= 127:
        if m & ((1 << 40) - 1):
            return None
        return sign << 31 | (unbiased + 127) << 23 | ((m >> 40) & 0x7FFFFF)
    if -149 <= unbiased < -126:
        shift = 40 + (-126 - unbiased)
        if m & ((1 << shift) - 1):
            return None
        return sign << 31 | (m >> shift)
    return None


class X86Rig(Rig):
    def __init__(self, check, is64):
        super().__init__(check)
        self.is64 = is64
        self.name = "x86_64" if is64 else "i686"
        self.word = 8 if is64 else 4
        self.gprs = GPRS64 if is64 else GPRS32
        self.compiler = "x86_64-linux-gnu-gcc" if is64 else "i686-linux-gnu-gcc"
        self.emulator = [] if is64 else ["qemu-i386"]
        self.xmms = 16 if is64 else 8
        self.flags_at = self.word * len(self.gprs)
        self.fx = (self.flags_at + self.word + 15) & ~15
        self.state_size = self.fx + 512
        self.places = self.make_places()
        self.by_name = {p.name: p for p in self.places}
        self.forms = forms(is64)

    # The places.

    def make_places(self):
        places = []
        for i, r in enumerate(self.gprs):
            places.append(Place(r, i * self.word, self.word))
        for name, bit in FLAGS.items():
            places.append(Place(name, self.flags_at, self.word, bits=1, shift=bit, kind="flag",
                                role="status" if name == "AF" else "value"))
        fx = self.fx
        places += [
            Place("FCW.masks", fx + FCW, 2, bits=6, role="fixed", kind="special"),
            Place("FCW.PC", fx + FCW, 2, bits=2, shift=8, role="clean", kind="special"),
            Place("FCW.RC", fx + FCW, 2, bits=2, shift=10, role="clean", kind="special"),
            Place("FSW.flags", fx + FSW, 2, bits=8, role="status", kind="special"),
            Place("FSW.C0", fx + FSW, 2, bits=1, shift=8, kind="special"),
            Place("FSW.C1", fx + FSW, 2, bits=1, shift=9, kind="special"),
            Place("FSW.C2", fx + FSW, 2, bits=1, shift=10, kind="special"),
            Place("FSW.C3", fx + FSW, 2, bits=1, shift=14, kind="special"),
            Place("x87 depth", fx + FSW, 4, bits=3, shift=11, kind="special"),
            Place("MXCSR.flags", fx + MXCSR, 4, bits=6, role="status", kind="special"),
            Place("MXCSR.DAZ", fx + MXCSR, 4, bits=1, shift=6, role="clean", kind="special"),
            Place("MXCSR.masks", fx + MXCSR, 4, bits=6, shift=7, role="fixed", kind="special"),
            Place("MXCSR.RC", fx + MXCSR, 4, bits=2, shift=13, role="clean", kind="special"),
            Place("MXCSR.FZ", fx + MXCSR, 4, bits=1, shift=15, role="clean", kind="special"),
        ]
        for i in range(8):
            places.append(Place(f"st({i})", fx + ST0 + 16 * i, 10, kind="fp", whole=True))
        for i in range(self.xmms):
            places.append(Place(f"xmm{i}", fx + XMM0 + 16 * i, 4, kind="fp"))
            places.append(Place(f"xmm{i}[32:128]", fx + XMM0 + 16 * i + 4, 12, role="clean",
                                kind="fp"))
        for i in range(self.memory_size):
            places.append(Place(f"memory[{i - self.memory_size // 2}]", self.state_size + i, 1,
                                kind="memory"))
        return places

    def place(self, name):
        return self.by_name[name]

    def outputs(self):
        return self.places

    def absent(self):
        """The entries of names that 32-bit code does not have (those of
        the 64-bit operand size), where the rig is i686's."""
        if self.is64:
            return set()
        table = self.isa.table
        return {e for e in table if e in ("cltq", "cqto")
                or (e.endswith("q") and e[:-1] + "l" in table)}

    # The probes.

    def assembly(self, forms):
        w = self.word
        sfx = "q" if self.is64 else "l"
        sp = "%rsp" if self.is64 else "%esp"
        regs = ["%" + r for r in self.gprs]
        rip = "(%rip)" if self.is64 else ""
        lines = [
            "\t.data", "\t.balign 64",
            "\t.globl probe_in, probe_out, probe_mem, probe_outcome, probe_count, probe_table",
            f"probe_in: .space {self.state_size}", "\t.balign 64",
            f"probe_out: .space {self.state_size}", "\t.balign 64",
            f"probe_mem: .space {self.memory_size}", "\t.balign 8",
            "probe_outcome: .quad 0", "host_sp: .quad 0",
            f"mxcsr_default: .long {MXCSR_DEFAULT}",
            "\t.balign 16", "scratch: .space 256", "scratch_top:",
            "\t.section .rodata", "\t.balign 8",
            f"probe_count: .long {len(forms)}", "\t.balign 8",
            "probe_table:",
        ]
        lines += [f"\t.{'quad' if self.is64 else 'long'} probe_{i}" for i in range(len(forms))]
        lines += ["\t.text", "\t.globl probe_reset", "probe_reset:", "\tfninit",
                  f"\tldmxcsr mxcsr_default{rip}", "\tcld", "\tret"]
        saved = (["%rbx", "%rbp", "%r12", "%r13", "%r14", "%r15"] if self.is64
                 else ["%ebx", "%ebp", "%esi", "%edi"])
        lines += ["probe_finish:", f"\tlea scratch_top{rip}, {sp}", f"\tpushf{sfx}",
                  f"\tpop{sfx} probe_out+{self.flags_at}{rip}",
                  f"\tfxsave probe_out+{self.fx}{rip}",
                  f"\tmov host_sp{rip}, {sp}"]
        lines += [f"\tpop {r}" for r in reversed(saved)] + ["\tret"]

        def store(label, outcome):
            out = [f"{label}:"]
            out += [f"\tmov {r}, probe_out+{w * i}{rip}" for i, r in enumerate(regs)]
            out += [f"\tmovl ${outcome}, probe_outcome{rip}", "\tjmp probe_finish"]
            return out

        for i, form in enumerate(forms):
            lines += [f"probe_{i}:"] + [f"\tpush {r}" for r in saved]
            lines += [f"\tmov {sp}, host_sp{rip}", f"\tfxrstor probe_in+{self.fx}{rip}",
                      f"\tlea scratch_top{rip}, {sp}", f"\tpush{sfx} probe_in+{self.flags_at}{rip}",
                      f"\tpopf{sfx}"]
            lines += [f"\tmov probe_in+{w * k}{rip}, {r}" for k, r in enumerate(regs)
                      if k != 4]
            lines += [f"\tmov probe_in+{w * 4}{rip}, {sp}"]
            lines += [f"probe_{i}_insn:", "\t" + form.text.format(taken=f"probe_{i}_taken")]
            lines += store(f"probe_{i}_next", 0) + store(f"probe_{i}_taken", 1)
        return "\n".join(lines) + "\n"

    # States.

    def buffer_address(self, off):
        return self.symbols["probe_mem"] + self.memory_size // 2 + off

    def bases(self, rng, form, labels):
        out = []
        for kind in ("buffer", "buffer", "random", "small"):
            out.append((kind, self.base(rng, form, labels, kind)))
        return out

    def gpr_value(self, rng, kind):
        if kind == "buffer":
            return self.buffer_address(16 * rng.randint(-4, 4))
        if kind == "small":
            return rng.choice([0, 1, 2, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                               (1 << 64) - 1, 1 << 63, 0x7F800000, 0x7FC00000]) \
                & ((1 << (8 * self.word)) - 1)
        return rng.getrandbits(8 * self.word)

    def base(self, rng, form, labels, kind):
        block = bytearray(self.state_size + self.memory_size)
        order = self.order
        for i, r in enumerate(self.gprs):
            v = self.gpr_value(rng, kind)
            if i == 4:
                v = self.buffer_address(16 * rng.randint(-2, 2))
            if r in form.code:
                v = labels[1]
            self.place(r).write(block, order, v)
        flags = 0x2
        for name, bit in FLAGS.items():
            flags |= rng.getrandbits(1) << bit
        struct.pack_into("<Q" if self.is64 else "<I", block, self.flags_at, flags)
        fx = self.fx
        fcw = 0x3F | (rng.choice([0, 2, 3]) << 8) | (rng.getrandbits(2) << 10)
        fsw = (TOP << 11) | (rng.getrandbits(1) << 8) | (rng.getrandbits(1) << 9) | (
            rng.getrandbits(1) << 10) | (rng.getrandbits(1) << 14)
        struct.pack_into("<HHB", block, fx, fcw, fsw, 0xF0)
        mxcsr = MXCSR_DEFAULT | (rng.getrandbits(2) << 13) | rng.getrandbits(6)
        struct.pack_into("<II", block, fx + MXCSR, mxcsr, 0xFFFF)
        for i in range(DEPTH):
            block[fx + ST0 + 16 * i:fx + ST0 + 16 * i + 16] = extended(self.single(rng))
        for i in range(self.xmms):
            raw = rng.getrandbits(128).to_bytes(16, "little")
            block[fx + XMM0 + 16 * i:fx + XMM0 + 16 * i + 16] = raw
            struct.pack_into("<I", block, fx + XMM0 + 16 * i, self.single(rng))
        for i in range(self.memory_size):
            block[self.state_size + i] = rng.getrandbits(8)
        if form.code_at_sp:
            sp = self.place(self.gprs[4]).read(block, order)
            at = self.state_size + sp - self.symbols["probe_mem"]
            block[at:at + self.word] = labels[1].to_bytes(self.word, "little")
        for reg, off in form.fixed.items():
            self.place(reg).write(block, order, off[1] if isinstance(off, tuple)
                                  else self.buffer_address(off))
        for off, kind in form.words.items():
            at = self.state_size + self.memory_size // 2 + off
            raw = (labels[1].to_bytes(self.word, "little") if kind is None
                   else WORDS[kind](rng))
            block[at:at + len(raw)] = raw
        return bytes(block)

    @staticmethod
    def single(rng):
        return rng.choice([
            rng.getrandbits(32), rng.getrandbits(32), 0x3F800000, 0xC0000000, 0, 0x80000000,
            0x7F800000, 0xFF800000, 0x7FC00000, 0x7FA00001, 0x00000001, 0x7F7FFFFF,
            0x41200000 | rng.getrandbits(8)])

    def flips(self, rng, form, kind):
        out = []
        for i, r in enumerate(self.gprs):
            place = self.place(r)
            if i == 4 or r in form.fixed:
                def moved(rng, base, place=place):
                    return self.buffer_address(16 * rng.randint(-2, 2))
                out.append(Flip(r, place, None, moved, ("poison",)))
                continue
            if r in form.code:
                continue
            out.append(Flip(r, place, None,
                            lambda rng, base, kind=kind: self.gpr_value(rng, kind),
                            ("poison", "x bits and poison") if self.is64 else
                            ("poison", "x bits")))
            if self.is64:
                out.append(Flip(f"{r}[0:32]", place, 0, lambda rng, base: rng.getrandbits(32),
                                ("x bits",)))
            out.append(Flip(f"{r}[0]", place, 0, 1, ("NaN test's outcome",)))
        for name in FLAGS:
            out.append(Flip(name, self.place(name), 0, 1,
                            ("poison", "NaN test's outcome") if name != "AF" else ()))
        for name in ("FSW.C0", "FSW.C1", "FSW.C2", "FSW.C3"):
            out.append(Flip(name, self.place(name), 0, 1, ("poison", "NaN test's outcome")))
        out.append(Flip("MXCSR.flags", self.place("MXCSR.flags"), 0, 0x3F))
        out.append(Flip("FSW.flags", self.place("FSW.flags"), 0, 0x3F))
        fp_shapes = ("x", "-x", "x * fn", "poison")
        for i in range(DEPTH):
            out.append(Flip(f"st({i})", self.place(f"st({i})"), None,
                            lambda rng, base: int.from_bytes(extended(self.single(rng))[:10],
                                                             "little"),
                            fp_shapes))
        for i in range(self.xmms):
            out.append(Flip(f"xmm{i}", self.place(f"xmm{i}"), None,
                            lambda rng, base: self.single(rng), fp_shapes))
        for chunk in range(0, self.memory_size, 16):
            place = Place(f"memory[{chunk - self.memory_size // 2}:"
                          f"{chunk + 16 - self.memory_size // 2}]",
                          self.state_size + chunk, 16, kind="memory")
            out.append(Flip(place.name, place, None, lambda rng, base: rng.getrandbits(128),
                            ("poison", "x")))
        for off, kind in form.words.items():
            if kind is None:
                continue
            size = len(WORDS[kind](rng))
            place = Place(f"memory[{off}:{off + size}]",
                          self.state_size + self.memory_size // 2 + off, size, kind="memory")
            out.append(Flip(place.name, place, None,
                            lambda rng, base, kind=kind: int.from_bytes(WORDS[kind](rng),
                                                                        "little"),
                            ("poison", "x")))
        return out

    # The check's state.

    def model_name(self, r):
        return GPRS64[self.gprs.index(r)]

    def make_state(self, ctx, block, form):
        values = self.check.values
        analysis = self.check.analysis
        st = analysis.State()
        mem = self.symbols["probe_mem"]
        center = mem + self.memory_size // 2
        for r in self.gprs:
            v = self.place(r).read(block, self.order)
            atom = (("stack", v - center) if mem <= v < mem + self.memory_size
                    else values.const(v))
            st.set(self.model_name(r), values.value(atom))
        flags = {name: self.place(name).read(block, self.order) for name in FLAGS}
        st.set("flags", values.value(self.flag_atom(flags)))
        depth_regs = []
        for i in range(DEPTH):
            raw = block[self.fx + ST0 + 16 * i:self.fx + ST0 + 16 * i + 10]
            single = single_of_extended(raw)
            depth_regs.append(values.value(values.const(single) if single is not None
                                           else values.UNKNOWN))
        st.x87 = tuple(depth_regs)
        cbits = tuple(self.place(f"FSW.C{i}").read(block, self.order) for i in range(4))
        st.set("x87sw", values.value(("fcmp", 0, cbits)))
        for i in range(self.xmms):
            st.set(f"xmm{i}", values.value(values.const(self.place(f"xmm{i}").read(
                block, self.order))))
        half = self.memory_size // 2
        w = self.word
        for i in range(0, self.memory_size, w):
            word = int.from_bytes(block[self.state_size + i:self.state_size + i + w], "little")
            st.mem[i - half] = (w, "int", values.value(values.const(word)))
        return st

    @staticmethod
    def flag_atom(flags):
        return ("fcmp", 0, (flags["CF"], flags["ZF"], flags["PF"], flags["SF"], flags["OF"]))

    def shape_bits(self, shape, n):
        if shape == "poison":
            return (("poison", None),) * n
        if shape == "x bits":
            return tuple(("x", i, False) for i in range(32)) + (0,) * (n - 32)
        if shape == "x bits and poison":
            return tuple(("x", i, False) for i in range(32)) + (("poison", None),) * (n - 32)
        if shape == "NaN test's outcome":
            return (("nan", False),) + (0,) * (n - 1)
        raise ValueError(shape)

    def fp_atom(self, shape):
        values = self.check.values
        return {"x": values.X, "-x": ("fp", "x", True), "x * fn": values.PRODUCT,
                "poison": ("bits", (("poison", None),) * 64)}[shape]

    def apply_taint(self, st, block, flip, shape):
        values = self.check.values
        name = flip.name
        if shape is None:
            return
        if name in self.gprs or name.split("[")[0] in self.gprs:
            r = self.model_name(name.split("[")[0])
            bits = self.shape_bits(shape, 64)
            st.set(r, values.value(("bits", bits)))
        elif name in FLAGS:
            flags = {n: self.place(n).read(block, self.order) for n in FLAGS}
            flags[name] = self.shape_bits(shape, 1)[0]
            st.set("flags", values.value(self.flag_atom(flags)))
        elif name.startswith("FSW.C"):
            cbits = [self.place(f"FSW.C{i}").read(block, self.order) for i in range(4)]
            cbits[int(name[5])] = self.shape_bits(shape, 1)[0]
            st.set("x87sw", values.value(("fcmp", 0, tuple(cbits))))
        elif name.startswith("st("):
            regs = list(st.x87)
            regs[int(name[3])] = values.value(self.fp_atom(shape))
            st.x87 = tuple(regs)
        elif name.startswith("xmm"):
            st.set(name, values.value(self.fp_atom(shape)))
        elif name.startswith("memory["):
            lo = (flip.place.offset - self.state_size) - self.memory_size // 2
            self.clear_memory(st, lo, flip.place.size)
            if shape == "poison":
                for off in range(lo, lo + flip.place.size):
                    st.mem[off] = (1, "int", values.value(("bits", (("poison", None),) * 64)))
            else:
                for off in range(lo, lo + flip.place.size, 4):
                    st.mem[off] = (4, "fp", values.value(values.X))
        else:
            raise ValueError(name)

    # Reading the check's state back.

    def observe(self, place, block):
        if place.name.startswith("st("):
            i = int(place.name[3])
            if i >= DEPTH:
                return None
            return single_of_extended(block[place.offset:place.offset + 10])
        if place.name == "x87 depth":
            top = place.read(block, self.order)
            tags = block[self.fx + FTW]
            depth = 0
            while depth < 8 and tags >> ((top + depth) % 8) & 1:
                depth += 1
            return depth
        return place.read(block, self.order)

    def view(self, ctx, st, place):
        name = place.name
        if name in self.gprs:
            center = self.symbols["probe_mem"] + self.memory_size // 2
            return self.int_bits(st.get(self.model_name(name)), place.bits,
                                 lambda off: center + off)
        if name in FLAG_CONDITIONS:
            return self.guarded(lambda: [self.bit(self.isa.flags_of(
                ctx, st, FLAG_CONDITIONS[name], None))])
        if name.startswith("FSW.C"):
            bits = set()
            for atom in st.get("x87sw"):
                bits.add(self.bit(atom[2][int(name[5])]) if atom[0] == "fcmp" else None)
            return [X if X in bits else bits.pop() if len(bits) == 1 else None]
        if name == "x87 depth":
            d = len(st.x87)
            return [(d >> i) & 1 for i in range(3)]
        if name.startswith("st("):
            i = int(name[3])
            if i >= len(st.x87):
                return IGNORED
            return self.fp_bits(st.x87[i])
        if name.startswith("xmm") and "[" not in name:
            return self.fp_bits(st.get(name))
        if name.startswith("memory["):
            return self.memory_view(st, int(name[7:-1]))
        return [None] * place.bits

    def places_of_register(self, reg):
        if reg == "flags":
            return list(FLAG_CONDITIONS)
        if reg == "x87sw":
            return [f"FSW.C{i}" for i in range(4)]
        if reg in GPRS64:
            return [self.gprs[GPRS64.index(reg)]] if GPRS64.index(reg) < len(self.gprs) else []
        return [reg]

    def memory_place(self, off):
        return f"memory[{off}]"

    def x87_places(self):
        return [f"st({i})" for i in range(8)] + ["x87 depth"]

    def describe(self, block):
        return ", ".join(f"{r}={self.place(r).read(block, self.order):#x}"
                         for r in self.gprs[:4])


def forms(is64):
    """A form of each entry, in each of the operand shapes it takes."""
    out = []

    def add(text, **kw):
        out.append(Form(text, **kw))

    q = is64
    a, b, c, d = ("%rax", "%rbx", "%rcx", "%rdx") if q else ("%eax", "%ebx", "%ecx", "%edx")
    si, di, sp, bp = ("%rsi", "%rdi", "%rsp", "%rbp") if q else ("%esi", "%edi", "%esp", "%ebp")
    word = "q" if q else "l"
    # Control, and what does nothing.
    add("nop")
    add(f"nopw 0x0({a},{a},1)")
    add(f"nopl 0x0({a})")
    add("endbr64")
    add("endbr32")
    add("fwait; nop", entry="fwait", aliases=("wait",))
    add("fnclex")
    jumps = ("jmpq", "jmpl") if q else ("jmpl",)
    calls = ("callq", "calll") if q else ("calll",)
    add("jmp {taken}", aliases=jumps)
    add("call {taken}", aliases=calls)
    add(f"jmp *{a}", code=(a[1:],), aliases=jumps)
    add(f"call *{a}", code=(a[1:],), aliases=calls)
    add(f"jmp *0x8({si})", fixed={si[1:]: 0}, words={8: None}, aliases=jumps)
    add(f"call *0x8({si})", fixed={si[1:]: 0}, words={8: None}, aliases=calls)
    add("ret", code_at_sp=True, aliases=("retq", "retl") if q else ("retl",))
    add("leave", fixed={bp[1:]: 0}, aliases=("leaveq", "leavel") if q else ("leavel",))
    for cond in CONDITIONS:
        add(f"j{cond} {{taken}}", entry="jcc")
        add(f"set{cond} %al", entry="setcc")
        add(f"cmov{cond} {c},{a}", entry="cmovcc")
    add("setne 0x10(%s)" % si, entry="setcc")
    add("cmovew %cx,%ax", entry="cmovcc")
    add("cmovbl %ecx,%eax", entry="cmovcc")
    add(f"cmovs 0x8({si}),%eax", entry="cmovcc")
    # Moves and arithmetic on the integer registers, in each size.
    sizes = [("b", "%al", "%cl", "$0x5a"), ("w", "%ax", "%cx", "$0x1234"),
             ("l", "%eax", "%ecx", "$0x12345678")]
    if q:
        sizes.append(("q", "%rax", "%rcx", "$-0x7654321"))
    add("mov %ah,%cl", entry="mov")
    add("mov %cl,%ah", entry="mov")
    for sfx, ra, rc, imm in sizes:
        add(f"mov {rc},{ra}", entry="mov")
        add(f"mov{sfx} {imm},{ra}", entry="mov")
        add(f"mov{sfx} 0x8({si}),{ra}", entry="mov")
        add(f"mov{sfx} {rc},-0x8({si})", entry="mov")
        add(f"mov{sfx} {imm},0x10({si})", entry="mov")
        for op in ("add", "sub", "and", "or", "xor", "adc", "sbb"):
            add(f"{op} {rc},{ra}", entry=op)
            add(f"{op}{sfx} {imm},{ra}", entry=op)
            add(f"{op}{sfx} 0x8({si}),{ra}", entry=op)
            add(f"{op}{sfx} {rc},0x8({si})", entry=op)
        add(f"xor {ra},{ra}", entry="xor")
        add(f"sub {ra},{ra}", entry="sub")
        add(f"sbb {ra},{ra}", entry="sbb")
        add(f"cmp {rc},{ra}", entry="cmp")
        add(f"cmp{sfx} $0x7,{ra}", entry="cmp")
        add(f"cmp{sfx} {imm},0x8({si})", entry="cmp")
        add(f"cmp{sfx} 0x8({si}),{ra}", entry="cmp")
        add(f"test {rc},{ra}", entry="test")
        add(f"test{sfx} {imm},{ra}", entry="test")
        add(f"test{sfx} {rc},0x8({si})", entry="test")
        for op in ("not", "neg", "inc", "dec"):
            add(f"{op} {ra}", entry=op)
            add(f"{op}{sfx} 0x8({si})", entry=op)
        for op in ("shl", "sal", "shr", "sar", "rol", "ror"):
            add(f"{op}{sfx} $0x3,{ra}", entry=op)
            add(f"{op}{sfx} %cl,{ra}", entry=op)
            add(f"{op}{sfx} {ra}", entry=op)
            add(f"{op}{sfx} $0x5,0x8({si})", entry=op)
        add(f"xchg {rc},{ra}", entry="xchg")
        add(f"xchg {ra},0x8({si})", entry="xchg")
    for sfx, ra, rc, _ in sizes[1:]:
        add(f"bt $0x3,{ra}", entry="bt")
        add(f"bt {rc},{ra}", entry="bt")
        add(f"bt{sfx} $0x1f,0x8({si})", entry="bt")
    add("movzbl %cl,%eax", entry="movx")
    add("movzwl %cx,%eax", entry="movx")
    add("movsbl %cl,%eax", entry="movx")
    add("movswl %cx,%eax", entry="movx")
    add("movsbw %cl,%ax", entry="movx")
    add("movzbw %cl,%ax", entry="movx")
    add(f"movzbl 0x8({si}),%eax", entry="movx")
    add(f"movswl 0x8({si}),%eax", entry="movx")
    if q:
        add("movslq %ecx,%rax", entry="movx")
        add("movsbq %cl,%rax", entry="movx")
        add("movzbq %cl,%rax", entry="movx")
        add("movswq %cx,%rax", entry="movx")
        add("movzwq %cx,%rax", entry="movx")
        add(f"movslq 0x8({si}),%rax", entry="movx")
    for m in ("cbtw", "cwtl", "cwtd", "cltd") + (("cltq", "cqto") if q else ()):
        add(m)
    add(f"lea 0x10({si}),{a}", entry="lea")
    add(f"lea 0x10({si},{c},4),{a}", entry="lea")
    add(f"lea -0x8(,{c},8),{a}", entry="lea")
    add(f"lea 0x3({a},{a},2),%ecx", entry="lea")
    if q:
        add("lea 0x10(%rip),%rax", entry="lea")
    add(f"push {a}", entry="push")
    add(f"push{word} 0x8({si})", entry="push")
    add("push $0x12345", entry="push")
    add(f"pop {a}", entry="pop")
    add(f"pop{word} 0x8({si})", entry="pop")
    add(f"mov {a},{sp}", fixed={a[1:]: 0}, entry="mov")
    add(f"add $0x10,{sp}", entry="add")
    add(f"sub $0x10,{sp}", entry="sub")
    add(f"mov 0x8({si},{c},4),%eax", entry="mov", fixed={si[1:]: -64, c[1:]: ("value", 3)})
    add(f"mov 0x8({si},{c},1),%eax", entry="mov", fixed={si[1:]: -64, c[1:]: ("value", 20)})
    add("rorx $0x3,%eax,%ecx")
    add("shlx %ecx,%eax,%edx")
    add("shrx %ecx,%eax,%edx")
    add("sarx %ecx,%eax,%edx")
    add(f"rorx $0x3,0x8({si}),%ecx", entry="rorx")
    add("andn %ecx,%eax,%edx")
    if q:
        add("rorx $0x7,%rax,%rcx", entry="rorx")
        add("shlx %rcx,%rax,%rdx", entry="shlx")
        add("andn %rcx,%rax,%rdx", entry="andn")
    add("sahf")
    # SSE, VEX and EVEX on the scalar lane.
    for m in ("movd", "vmovd"):
        add(f"{m} %xmm1,%eax", entry=m)
        add(f"{m} %ecx,%xmm1", entry=m)
        add(f"{m} %xmm1,0x8({si})", entry=m)
        add(f"{m} 0x8({si}),%xmm1", entry=m)
    for m in ("movq", "vmovq"):
        add(f"{m} %xmm1,%xmm2", entry=m)
        add(f"{m} %xmm1,0x8({si})", entry=m)
        add(f"{m} 0x8({si}),%xmm1", entry=m)
        if q:
            add(f"{m} %xmm1,%rax", entry=m)
            add(f"{m} %rcx,%xmm1", entry=m)
    for m in ("movss", "movaps", "movups", "movdqa", "movdqu", "movapd", "movupd"):
        for v in ("", "v"):
            if v + m != "vmovss":
                add(f"{v}{m} %xmm1,%xmm2", entry=v + m)
            add(f"{v}{m} 0x10({si}),%xmm2", entry=v + m, fixed={si[1:]: 0})
            add(f"{v}{m} %xmm1,0x10({si})", entry=v + m, fixed={si[1:]: 0})
    add("vmovss %xmm1,%xmm2,%xmm3", entry="vmovss")
    for m in ("vmovdqa64", "vmovdqa32", "vmovdqu64", "vmovdqu32"):
        add(f"{m} %xmm1,%xmm2", entry=m, aliases=(m[1:],))
        add(f"{m} 0x10({si}),%xmm2", entry=m, fixed={si[1:]: 0}, aliases=(m[1:],))
        add(f"{m} %xmm1,0x10({si})", entry=m, fixed={si[1:]: 0}, aliases=(m[1:],))
    add("vbroadcastss %xmm1,%xmm2")
    add(f"vbroadcastss 0x8({si}),%xmm2", entry="vbroadcastss")
    add("vpbroadcastd %xmm1,%xmm2")
    add(f"vpbroadcastd 0x8({si}),%xmm2", entry="vpbroadcastd")
    for m in ("mulss", "divss", "addss", "subss", "minss", "maxss", "sqrtss"):
        add(f"{m} %xmm1,%xmm2", entry=m)
        add(f"{m} 0x8({si}),%xmm2", entry=m)
        add(f"v{m} %xmm1,%xmm2,%xmm3", entry="v" + m)
        add(f"v{m} 0x8({si}),%xmm2,%xmm3", entry="v" + m)
    evex_names = {"pxor": ("pxord", "pxorq"), "pand": ("pandd", "pandq"), "por": ("pord", "porq"),
                  "pandn": ("pandnd", "pandnq")}
    for m in ("xorps", "xorpd", "pxor", "andps", "andpd", "pand", "orps", "orpd", "por",
              "andnps", "andnpd", "pandn"):
        add(f"{m} %xmm1,%xmm2", entry=m, aliases=evex_names.get(m, ()))
        add(f"{m} 0x10({si}),%xmm2", entry=m, fixed={si[1:]: 0}, aliases=evex_names.get(m, ()))
        add(f"{m} %xmm2,%xmm2", entry=m, aliases=evex_names.get(m, ()))
        add(f"v{m} %xmm1,%xmm2,%xmm3", entry="v" + m)
        add(f"v{m} %xmm2,%xmm2,%xmm3", entry="v" + m)
    for m in ("vpxord", "vpxorq", "vpandd", "vpandq", "vpord", "vporq", "vpandnd", "vpandnq"):
        add(f"{m} %xmm1,%xmm2,%xmm3", entry=m)
        add(f"{m} %xmm2,%xmm2,%xmm3", entry=m)
    for m in ("ucomiss", "comiss"):
        add(f"{m} %xmm1,%xmm2", entry=m)
        add(f"{m} 0x8({si}),%xmm2", entry=m)
        add(f"v{m} %xmm1,%xmm2", entry="v" + m)
    for p in ("eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord"):
        add(f"cmp{p}ss %xmm1,%xmm2", entry=f"cmp{p}ss")
        add(f"vcmp{p}ss %xmm1,%xmm2,%xmm3", entry=f"vcmp{p}ss")
    add("cmpltss 0x8(%s),%%xmm2" % si, entry="cmpltss")
    # Conversions, with the names that give the integer's size as a suffix
    # too (and those of EVEX's unsigned ones without their v).
    for m in ("cvttss2si", "cvtss2si", "vcvttss2si", "vcvtss2si", "vcvttss2usi",
              "vcvtss2usi"):
        bare = (m[1:],) if "usi" in m else ()
        add(f"{m} %xmm1,%eax", entry=m, aliases=bare + tuple(n + "l" for n in (m,) + bare))
        if "usi" not in m:
            add(f"{m} 0x8({si}),%eax", entry=m, aliases=(m + "l",))
        if q:
            add(f"{m} %xmm1,%rax", entry=m, aliases=bare + tuple(n + "q" for n in (m,) + bare))
    for v in ("", "v"):
        two = "%xmm1," if v else ""
        add(f"{v}cvtsi2ss %ecx,{two}%xmm2", entry=f"{v}cvtsi2ss")
        add(f"{v}cvtsi2ssl 0x8({si}),{two}%xmm2", entry=f"{v}cvtsi2ssl")
        if q:
            add(f"{v}cvtsi2ss %rcx,{two}%xmm2", entry=f"{v}cvtsi2ss")
            add(f"{v}cvtsi2ssq 0x8({si}),{two}%xmm2", entry=f"{v}cvtsi2ssq")
        for m in ("cvtss2sd", "cvtsd2ss", "roundss"):
            imm = "$0x4," if m == "roundss" else ""
            names = (f"{v}{m}l", f"{v}{m}q")
            add(f"{v}{m} {imm}%xmm1,{two}%xmm2", entry=f"{v}{m}", aliases=names)
            add(f"{v}{m} {imm}0x8({si}),{two}%xmm2", entry=f"{v}{m}", aliases=names)
    add("vrndscaless $0x1,%xmm1,%xmm2,%xmm3", entry="vrndscaless",
        aliases=("vrndscalessl", "vrndscalessq", "rndscaless", "rndscalessl", "rndscalessq"))
    add(f"vrndscaless $0x9,0x8({si}),%xmm2,%xmm3", entry="vrndscaless")
    for m in ("movmskps", "movmskpd", "pmovmskb"):
        add(f"{m} %xmm1,%eax", entry=m)
        add(f"v{m} %xmm1,%eax", entry="v" + m)
    # Loads and stores of the control registers, with valid words.
    add(f"ldmxcsr 0x8({si})", fixed={si[1:]: 0}, words={8: "mxcsr"})
    add(f"vldmxcsr 0x8({si})", fixed={si[1:]: 0}, words={8: "mxcsr"})
    add(f"stmxcsr 0x8({si})")
    add(f"vstmxcsr 0x8({si})")
    add(f"fldcw 0x8({si})", fixed={si[1:]: 0}, words={8: "fcw"})
    add(f"fnstcw 0x8({si})")
    add(f"fstcw 0x8({si})")
    add("fnstsw %ax")
    add(f"fnstsw 0x8({si})", entry="fnstsw")
    # x87.
    for m in ("fld1", "fldz", "fchs", "fabs", "fsqrt", "frndint", "fxam", "fxch"):
        add(m)
    add("fld %st(2)", entry="fld")
    add("fxch %st(3)", entry="fxch")
    add(f"flds 0x8({si})")
    add(f"fldl 0x8({si})")
    add(f"fldt 0x8({si})")
    add(f"fsts 0x8({si})")
    add(f"fstl 0x8({si})")
    add(f"fstps 0x8({si})")
    add(f"fstpl 0x8({si})")
    add(f"fstpt 0x8({si})")
    add("fst %st(2)", entry="fst")
    add("fstp %st(2)", entry="fstp")
    add("fstp %st(0)", entry="fstp")
    add(f"fistl 0x8({si})", aliases=("fist",))
    add(f"fistpl 0x8({si})", aliases=("fistp",))
    add(f"fistpll 0x8({si})")
    add(f"fisttpl 0x8({si})")
    for m in ("fucomi", "fucomip", "fcomi", "fcomip"):
        add(f"{m} %st(1),%st", entry=m)
        add(f"{m} %st(2),%st", entry=m)
    for m in ("fucom", "fucomp", "fcom", "fcomp"):
        add(f"{m} %st(2)", entry=m)
        add(m, entry=m)
    for cond in ("b", "e", "be", "u", "nb", "ne", "nbe", "nu"):
        add(f"fcmov{cond} %st(2),%st", entry="fcmov")
    for m in ("fmul", "fdiv", "fdivr", "fadd", "fsub", "fsubr"):
        add(f"{m}s 0x8({si})", entry="x87_arithmetic")
        add(f"{m}l 0x8({si})", entry="x87_arithmetic")
        add(f"{m} %st(2),%st", entry="x87_arithmetic")
        add(f"{m} %st,%st(2)", entry="x87_arithmetic")
        add(f"{m}p %st,%st(2)", entry="x87_arithmetic")
    return out
