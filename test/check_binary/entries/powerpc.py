"""32-bit PowerPC under qemu-ppc, and 64-bit little-endian PowerPC (ELFv2)
under qemu-ppc64le: the probes, the state's places, and the forms of each
entry of isa/powerpc.py.

A state is the general registers (but r2 and r13: the thread pointer and
the register that holds the probes' own addresses, which 64-bit code has
the other way round), CR, XER, LR, CTR, the FPSCR's image and the
floating-point registers, then the memory.  The probes load it with loads
and moves to the special registers, and store it back.
"""

import struct

from engine import Flip, Form, Place, Rig

GPRS = tuple(f"r{i}" for i in range(32) if i not in (2, 13))
CR_BITS = ("lt", "gt", "eq", "so")
# Entries of 64-bit code alone.
ONLY_64 = {"ld", "ldu", "ldux", "ldx", "std", "stdu", "stdux", "stdx", "cmpd", "cmpdi", "cmpld",
           "cmpldi", "rldic", "rldicl", "rldicr", "clrldi", "sldi", "srdi", "rotldi", "extsw",
           "cntlzd", "srad", "sradi", "sld", "srd", "lwa", "lwau", "lwaux", "lwax",
           # POWER10's prefixed instructions
           "pli", "pla", "xxspltidp", "pld", "plwz", "plwa"}


def single_of_double(raw, order):
    """The binary32 bits of a binary64 image, where it holds one exactly;
    else None."""
    v = int.from_bytes(raw, order)
    (d,) = struct.unpack(">d", v.to_bytes(8, "big"))
    if d != d:
        if v & ((1 << 29) - 1):
            return None
        return (v >> 63) << 31 | 0x7F800000 | ((v >> 29) & 0x7FFFFF)
    try:
        packed = struct.pack(">f", d)
    except OverflowError:
        return None
    return int.from_bytes(packed, "big") if struct.unpack(">f", packed)[0] == d else None


def double_of_single(bits, order):
    image = struct.pack(">d", struct.unpack(">f", struct.pack(">I", bits))[0])
    return int.from_bytes(image, "big").to_bytes(8, order)


class PowerPCRig(Rig):
    compile_options = ["-Wa,-mregnames", "-Wa,-many"]

    def __init__(self, check, is64=False):
        super().__init__(check)
        self.is64 = is64
        if is64:
            self.name, self.order, self.compiler = "ppc64le", "little", "powerpc64le-linux-gnu-gcc"
            self.emulator = ["qemu-ppc64le", "-cpu", "power10"]
        else:
            self.name, self.order, self.compiler = "ppc", "big", "powerpc-linux-gnu-gcc"
            self.emulator = ["qemu-ppc"]
        w = self.word = 8 if is64 else 4
        self.cr, self.xer, self.lr, self.ctr = 32 * w, 33 * w, 34 * w, 35 * w
        self.fpscr, self.fprs = 36 * w, 36 * w + 8
        self.state_size = self.fprs + 8 * 32
        self.out = (self.state_size + 15) & ~15  # probe_out's offset from probe_in
        self.outcome = 2 * self.out
        self.places = self.make_places()
        self.by_name = {p.name: p for p in self.places}
        self.forms = forms(is64)
        self.unchecked = {"xxlnor": "objdump names the form the check follows, of a register "
                                    "with itself, xxlnot (compared as such)"}
        if is64:
            # VSX's word layout: the check holds a register's binary32 value
            # and its raw word alike, as the pairs that move bits use them
            self.held_otherwise = {m: {"f1", "r3"} for m in (
                "xscvdpspn", "xscvspdpn", "mffprwz", "mfvsrwz", "mffprd", "mfvsrd")}
            self.held_reason = ("the check holds a floating-point register's binary32 value "
                                "and its raw word alike")

    def make_places(self):
        w = self.word
        # the FPSCR's word: the low one of its image
        fpscr = self.fpscr + (4 if self.order == "big" else 0)
        places = [Place(r, w * int(r[1:]), w) for r in GPRS]
        for n in range(8):
            for b, which in enumerate(CR_BITS):
                places.append(Place(f"cr{n}.{which}", self.cr, w, bits=1,
                                    shift=31 - (4 * n + b), kind="flag"))
        places += [
            Place("ca", self.xer, w, bits=1, shift=29, kind="flag"),
            Place("xer.ov", self.xer, w, bits=1, shift=30, kind="flag", role="clean"),
            Place("xer.so", self.xer, w, bits=1, shift=31, kind="flag", role="clean"),
            Place("lr", self.lr, w, kind="special"),
            Place("ctr", self.ctr, w, kind="special"),
            Place("fpscr.RN", fpscr, 4, bits=3, role="clean", kind="special"),
            Place("fpscr.enables", fpscr, 4, bits=5, shift=3, role="fixed", kind="special"),
            Place("fpscr.flags", fpscr, 4, bits=24, shift=8, role="status", kind="special"),
        ]
        places += [Place(f"f{i}", self.fprs + 8 * i, 8, kind="fp", whole=True)
                   for i in range(32)]
        places += [Place(f"memory[{i - self.memory_size // 2}]", self.state_size + i, 1,
                         kind="memory") for i in range(self.memory_size)]
        return places

    def place(self, name):
        return self.by_name[name]

    def outputs(self):
        return self.places

    def absent(self):
        # lwau is no instruction; stmw and lmw are not little-endian's
        if self.is64:
            return {"lwau", "stmw", "lmw"} & set(self.isa.table)
        return ONLY_64 & set(self.isa.table)

    # The probes.

    def assembly(self, forms):
        return self.assembly64(forms) if self.is64 else self.assembly32(forms)

    def assembly32(self, forms):
        OUT, OUTCOME = self.out, self.outcome
        CR, XER, LR, CTR = self.cr, self.xer, self.lr, self.ctr
        FPSCR, FPRS = self.fpscr, self.fprs
        lines = [
            "\t.data", "\t.balign 16",
            "\t.globl probe_in, probe_out, probe_mem, probe_outcome, probe_count, probe_table",
            f"probe_in: .space {OUT}",
            f"probe_out: .space {OUT}",
            "probe_outcome: .quad 0",
            "host_sp: .long 0", "saved_r13: .long 0", "\t.balign 16",
            f"probe_mem: .space {self.memory_size}",
            "\t.section .rodata", "\t.balign 4",
            f"probe_count: .long {len(forms)}",
            "probe_table:",
        ] + [f"\t.long probe_{i}" for i in range(len(forms))]
        lines += ["\t.text", "\t.globl probe_reset", "probe_reset:",
                  "\tlis r3,saved_r13@ha", "\tlwz r13,saved_r13@l(r3)",
                  "\tstwu r1,-16(r1)", "\tli r0,0", "\tstw r0,8(r1)", "\tstw r0,12(r1)",
                  "\tlfd f0,8(r1)", "\tmtfsf 0xff,f0", "\taddi r1,r1,16", "\tblr"]
        lines += ["probe_finish:", "\tlis r3,host_sp@ha", "\tlwz r1,host_sp@l(r3)",
                  "\tlmw r14,8(r1)"]
        lines += [f"\tlfd f{14 + k},{80 + 8 * k}(r1)" for k in range(18)]
        lines += ["\tlwz r0,224(r1)", "\tmtcrf 0xff,r0", "\tlwz r13,228(r1)",
                  "\tlwz r0,260(r1)", "\tmtlr r0", "\taddi r1,r1,256", "\tblr"]

        def store(label, outcome):
            out = [f"{label}:"]
            out += [f"\tstw {r},{OUT + 4 * int(r[1:])}(r13)" for r in GPRS]
            out += ["\tmfcr r0", f"\tstw r0,{OUT + CR}(r13)", "\tmfxer r0",
                    f"\tstw r0,{OUT + XER}(r13)", "\tmflr r0", f"\tstw r0,{OUT + LR}(r13)",
                    "\tmfctr r0", f"\tstw r0,{OUT + CTR}(r13)"]
            out += [f"\tstfd f{i},{OUT + FPRS + 8 * i}(r13)" for i in range(32)]
            out += ["\tmffs f0", f"\tstfd f0,{OUT + FPSCR}(r13)", "\tli r0,0",
                    f"\tstw r0,{OUTCOME}(r13)", f"\tli r0,{outcome}",
                    f"\tstw r0,{OUTCOME + 4}(r13)", "\tb probe_finish"]
            return out

        for i, form in enumerate(forms):
            lines += [f"probe_{i}:", "\tstwu r1,-256(r1)", "\tmflr r0", "\tstw r0,260(r1)",
                      "\tstmw r14,8(r1)"]
            lines += [f"\tstfd f{14 + k},{80 + 8 * k}(r1)" for k in range(18)]
            lines += ["\tmfcr r0", "\tstw r0,224(r1)", "\tstw r13,228(r1)",
                      "\tlis r12,saved_r13@ha", "\tstw r13,saved_r13@l(r12)",
                      "\tlis r13,host_sp@ha", "\tstw r1,host_sp@l(r13)",
                      "\tlis r13,probe_in@ha", "\taddi r13,r13,probe_in@l",
                      f"\tlfd f0,{FPSCR}(r13)", "\tmtfsf 0xff,f0"]
            lines += [f"\tlfd f{k},{FPRS + 8 * k}(r13)" for k in range(32)]
            lines += [f"\tlwz r0,{CR}(r13)", "\tmtcrf 0xff,r0", f"\tlwz r0,{XER}(r13)",
                      "\tmtxer r0", f"\tlwz r0,{LR}(r13)", "\tmtlr r0", f"\tlwz r0,{CTR}(r13)",
                      "\tmtctr r0"]
            lines += [f"\tlwz {r},{4 * int(r[1:])}(r13)" for r in GPRS]
            lines += [f"probe_{i}_insn:", "\t" + form.text.format(taken=f"probe_{i}_taken")]
            lines += store(f"probe_{i}_next", 0) + store(f"probe_{i}_taken", 1)
        return "\n".join(lines) + "\n"

    def assembly64(self, forms):
        """ELFv2: r2 is the TOC pointer on entry, then the probes' base; r13
        the thread pointer, which the probes leave."""
        out_, outcome = self.out, self.outcome
        host_sp = outcome + 8
        lines = [
            "\t.abiversion 2", "\t.data", "\t.balign 16",
            "\t.globl probe_in, probe_out, probe_mem, probe_outcome, probe_count, probe_table",
            f"probe_in: .space {out_}",
            f"probe_out: .space {out_}",
            "probe_outcome: .quad 0",
            "host_sp: .quad 0", "\t.balign 16",
            f"probe_mem: .space {self.memory_size}",
            "\t.section .rodata", "\t.balign 8",
            f"probe_count: .long {len(forms)}", "\t.balign 8",
            "probe_table:",
        ] + [f"\t.quad probe_{i}" for i in range(len(forms))]
        lines += ["\t.text", "\t.globl probe_reset", "probe_reset:",
                  "\tstdu r1,-32(r1)", "\tli r0,0", "\tstd r0,24(r1)", "\tlfd f0,24(r1)",
                  "\tmtfsf 0xff,f0", "\taddi r1,r1,32", "\tblr"]
        saved = [f"r{i}" for i in range(14, 32)]
        lines += ["probe_finish:", f"\tld r1,{host_sp}(r2)"]
        lines += [f"\tld {r},{32 + 8 * k}(r1)" for k, r in enumerate(saved)]
        lines += [f"\tlfd f{14 + k},{176 + 8 * k}(r1)" for k in range(18)]
        lines += ["\tld r0,320(r1)", "\tmtcrf 0xff,r0", "\tld r2,24(r1)",
                  "\tld r0,528(r1)", "\tmtlr r0", "\taddi r1,r1,512", "\tblr"]
        gprs = [r for r in GPRS]

        def store(label, outcome_value):
            out = [f"{label}:"]
            out += [f"\tstd {r},{out_ + 8 * int(r[1:])}(r2)" for r in gprs]
            out += ["\tmfcr r0", f"\tstd r0,{out_ + self.cr}(r2)", "\tmfxer r0",
                    f"\tstd r0,{out_ + self.xer}(r2)", "\tmflr r0",
                    f"\tstd r0,{out_ + self.lr}(r2)", "\tmfctr r0",
                    f"\tstd r0,{out_ + self.ctr}(r2)"]
            out += [f"\tstfd f{i},{out_ + self.fprs + 8 * i}(r2)" for i in range(32)]
            out += ["\tmffs f0", f"\tstfd f0,{out_ + self.fpscr}(r2)",
                    f"\tli r0,{outcome_value}", f"\tstd r0,{outcome}(r2)", "\tb probe_finish"]
            return out

        for i, form in enumerate(forms):
            lines += [f"probe_{i}:", "\tmflr r0", "\tstd r0,16(r1)", "\tstdu r1,-512(r1)",
                      "\tstd r2,24(r1)"]
            lines += [f"\tstd {r},{32 + 8 * k}(r1)" for k, r in enumerate(saved)]
            lines += [f"\tstfd f{14 + k},{176 + 8 * k}(r1)" for k in range(18)]
            lines += ["\tmfcr r0", "\tstd r0,320(r1)",
                      "\taddis r2,r2,probe_in@toc@ha", "\taddi r2,r2,probe_in@toc@l",
                      f"\tstd r1,{host_sp}(r2)",
                      f"\tlfd f0,{self.fpscr}(r2)", "\tmtfsf 0xff,f0"]
            lines += [f"\tlfd f{k},{self.fprs + 8 * k}(r2)" for k in range(32)]
            lines += [f"\tld r0,{self.cr}(r2)", "\tmtcrf 0xff,r0", f"\tld r0,{self.xer}(r2)",
                      "\tmtxer r0", f"\tld r0,{self.lr}(r2)", "\tmtlr r0",
                      f"\tld r0,{self.ctr}(r2)", "\tmtctr r0"]
            lines += [f"\tld {r},{8 * int(r[1:])}(r2)" for r in gprs]
            lines += [f"probe_{i}_insn:", "\t" + form.text.format(taken=f"probe_{i}_taken")]
            lines += store(f"probe_{i}_next", 0) + store(f"probe_{i}_taken", 1)
        return "\n".join(lines) + "\n"

    # States.

    def buffer_address(self, off):
        return self.symbols["probe_mem"] + self.memory_size // 2 + off

    def bases(self, rng, form, labels):
        return [(kind, self.base(rng, form, labels, kind))
                for kind in ("buffer", "buffer", "random", "small")]

    def gpr_value(self, rng, kind):
        if kind == "buffer":
            return self.buffer_address(16 * rng.randint(-4, 4))
        if kind == "small":
            return rng.choice([0, 1, 2, 31, 32, 63, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                               0x7F800000, 0x7FC00000] + ([(1 << 64) - 1, 1 << 63]
                                                          if self.is64 else []))
        return rng.getrandbits(8 * self.word)

    @staticmethod
    def single(rng):
        return rng.choice([
            rng.getrandbits(32), rng.getrandbits(32), 0x3F800000, 0xC0000000, 0, 0x80000000,
            0x7F800000, 0xFF800000, 0x7FC00000, 0x00000001, 0x7F7FFFFF,
            0x41200000 | rng.getrandbits(8)])

    def base(self, rng, form, labels, kind):
        block = bytearray(self.state_size + self.memory_size)
        for r in GPRS:
            v = self.gpr_value(rng, kind)
            if r == "r1":
                v = self.buffer_address(16 * rng.randint(-2, 2))
            self.place(r).write(block, self.order, v)
        for name, v in (("cr", rng.getrandbits(32)), ("xer", rng.getrandbits(1) << 29),
                        ("lr", rng.getrandbits(8 * self.word)),
                        ("ctr", rng.getrandbits(8 * self.word))):
            at = getattr(self, name)
            block[at:at + self.word] = v.to_bytes(self.word, self.order)
        fpscr = rng.getrandbits(2) | (rng.getrandbits(5) << 12)
        block[self.fpscr:self.fpscr + 8] = fpscr.to_bytes(8, self.order)
        for i in range(32):
            at = self.fprs + 8 * i
            block[at:at + 8] = double_of_single(self.single(rng), self.order)
        for i in range(self.memory_size):
            block[self.state_size + i] = rng.getrandbits(8)
        for reg in form.code:
            self.place(reg).write(block, self.order, labels[1])
        for reg, off in form.fixed.items():
            self.place(reg).write(block, self.order, off[1] if isinstance(off, tuple)
                                  else self.buffer_address(off))
        return bytes(block)

    def flips(self, rng, form, kind):
        out = []
        for r in GPRS:
            place = self.place(r)
            if r == "r1" or r in form.fixed:
                def moved(rng, base):
                    return self.buffer_address(16 * rng.randint(-2, 2))
                out.append(Flip(r, place, None, moved, ("poison",)))
                continue
            if r in form.code:
                continue
            out.append(Flip(r, place, None, lambda rng, base, kind=kind: self.gpr_value(rng, kind),
                            ("poison",) if self.is64 else ("poison", "x bits")))
            if self.is64:
                out.append(Flip(f"{r}[0:32]", place, 0, lambda rng, base: rng.getrandbits(32),
                                ("x bits",)))
            out.append(Flip(f"{r}[0]", place, 0, 1, ("NaN test's outcome",)))
        for n in range(8):
            for which in CR_BITS:
                name = f"cr{n}.{which}"
                out.append(Flip(name, self.place(name), 0, 1, ("poison", "NaN test's outcome")))
        out.append(Flip("ca", self.place("ca"), 0, 1, ("poison", "NaN test's outcome")))
        for name in ("lr", "ctr"):
            if name not in form.code:
                out.append(Flip(name, self.place(name), None,
                                lambda rng, base: rng.getrandbits(8 * self.word),
                                ("poison",) if self.is64 else ("poison", "x bits")))
        out.append(Flip("fpscr.flags", self.place("fpscr.flags"), 0, 0x1F << 4))
        for i in range(32):
            out.append(Flip(f"f{i}", self.place(f"f{i}"), None,
                            lambda rng, base: int.from_bytes(
                                double_of_single(self.single(rng), self.order), self.order),
                            ("x", "-x", "x * fn", "poison")))
            # every bit of the register, which no binary32 value sets
            out.append(Flip(f"f{i}.bits", self.place(f"f{i}"), None,
                            lambda rng, base: rng.getrandbits(64), ("poison",)))
        for chunk in range(0, self.memory_size, 16):
            place = Place(f"memory[{chunk - self.memory_size // 2}:"
                          f"{chunk + 16 - self.memory_size // 2}]",
                          self.state_size + chunk, 16, kind="memory")
            out.append(Flip(place.name, place, None, lambda rng, base: rng.getrandbits(128),
                            ("poison", "x")))
        return out

    # The check's state.

    def make_state(self, ctx, block, form):
        values = self.check.values
        st = self.check.analysis.State()
        mem = self.symbols["probe_mem"]
        center = mem + self.memory_size // 2
        for r in GPRS:
            v = self.place(r).read(block, self.order)
            st.set(r, values.value(("stack", v - center) if mem <= v < mem + self.memory_size
                                   else values.const(v)))
        for n in range(8):
            st.set(f"cr{n}", values.value(("crbits", tuple(
                self.place(f"cr{n}.{w}").read(block, self.order) for w in CR_BITS))))
        st.set("ca", values.value(values.const(self.place("ca").read(block, self.order))))
        for name in ("lr", "ctr"):
            st.set(name, values.value(values.const(self.place(name).read(block, self.order))))
        for i in range(32):
            at = self.fprs + 8 * i
            single = single_of_double(block[at:at + 8], self.order)
            st.set(f"f{i}", values.value(values.const(single) if single is not None
                                         else values.UNKNOWN))
        half = self.memory_size // 2
        w = self.word
        for i in range(0, self.memory_size, w):
            word = int.from_bytes(block[self.state_size + i:self.state_size + i + w], self.order)
            st.mem[i - half] = (w, "int", values.value(values.const(word)))
        return st

    def shape_bits(self, shape, n):
        if shape == "poison":
            return (("poison", None),) * n
        if shape == "x bits":
            return tuple(("x", i, False) for i in range(32)) + (0,) * (n - 32)
        if shape == "NaN test's outcome":
            return (("nan", False),) + (0,) * (n - 1)
        raise ValueError(shape)

    def apply_taint(self, st, block, flip, shape):
        values = self.check.values
        name = flip.name.split("[")[0].removesuffix(".bits")
        if name in GPRS or name in ("lr", "ctr", "ca"):
            st.set(name, values.value(("bits", self.shape_bits(shape, 64))))
        elif name.startswith("cr"):
            field, which = name.split(".")
            bits = [self.place(f"{field}.{w}").read(block, self.order) for w in CR_BITS]
            bits[CR_BITS.index(which)] = self.shape_bits(shape, 1)[0]
            st.set(field, values.value(("crbits", tuple(bits))))
        elif name.startswith("f"):
            st.set(name, values.value({"x": values.X, "-x": ("fp", "x", True),
                                       "x * fn": values.PRODUCT,
                                       "poison": ("bits", (("poison", None),) * 64)}[shape]))
        elif name.startswith("memory"):
            lo = (flip.place.offset - self.state_size) - self.memory_size // 2
            self.clear_memory(st, lo, flip.place.size)
            if shape == "poison":
                for off in range(lo, lo + flip.place.size):
                    st.mem[off] = (1, "int", values.value(("bits", (("poison", None),) * 64)))
            else:
                for off in range(lo, lo + flip.place.size, 4):
                    st.mem[off] = (4, "fp", values.value(values.X))
        else:
            raise ValueError(flip.name)

    # Reading the check's state back.

    def observe(self, place, block):
        if place.kind == "fp":
            return single_of_double(block[place.offset:place.offset + 8], self.order)
        return place.read(block, self.order)

    def view(self, ctx, st, place):
        name = place.name
        center = self.symbols["probe_mem"] + self.memory_size // 2
        if name in GPRS or name in ("lr", "ctr"):
            return self.int_bits(st.get(name), 8 * self.word, lambda off: center + off)
        if name == "ca":
            return self.int_bits(st.get("ca"), 1)
        if name.startswith("cr"):
            field, which = name.split(".")
            return self.guarded(lambda: [self.bit(self.isa.cr_field_bit(ctx, st, field, which,
                                                                        None))])
        if place.kind == "fp":
            return self.fp_bits(st.get(name))
        if name.startswith("memory["):
            return self.memory_view(st, int(name[7:-1]))
        return [None] * place.bits

    def places_of_register(self, reg):
        if reg.startswith("cr"):
            return [f"{reg}.{w}" for w in CR_BITS]
        return [reg] if reg in self.by_name else []

    def memory_place(self, off):
        return f"memory[{off}]"

    def describe(self, block):
        return ", ".join(f"{r}={self.place(r).read(block, self.order):#x}"
                         for r in ("r3", "r4", "r5", "r9"))


def forms(is64):
    """A form of each entry, in each of the operand shapes it takes (64-bit
    code's own where is64).  r9 points into the memory."""
    out = []

    def add(text, **kw):
        out.append(Form(text, **kw))

    mem = {"fixed": {"r9": 0}}
    for m in ("nop", "isync", "lwsync", "hwsync", "eieio"):
        add(m)
    add("sync", aliases=("sync",))
    add("dcbt 0,r9", aliases=("dcbt",), **mem)
    add("dcbtst 0,r9", aliases=("dcbtst",), **mem)
    add("b {taken}")
    add("bl {taken}")
    add("blr", code=("lr",))
    add("blrl", code=("lr",))
    add("bctr", code=("ctr",))
    add("bctrl", code=("ctr",))
    add("bcl 20,31,{taken}")
    for cond in ("lt", "gt", "eq", "ne", "ge", "le", "so", "ns"):
        add(f"b{cond} {{taken}}", entry="bcc")
        add(f"b{cond} cr6,{{taken}}", entry="bcc")
    add("beqlr", entry="bcc", code=("lr",))
    add("bnectr cr1", entry="bcc", code=("ctr",))
    add("mflr r3")
    add("mfctr r3")
    add("mtlr r3")
    add("mtctr r3")
    for m in ("cmpw", "cmplw"):
        add(f"{m} r3,r4")
        add(f"{m} cr7,r3,r4", entry=m)
    add("cmpwi r3,-5")
    add("cmpwi cr6,r3,100", entry="cmpwi")
    add("cmplwi r3,31")
    add("cmplwi cr1,r3,0x8000", entry="cmplwi")
    add("fcmpu cr0,f1,f2", entry="fcmpu")
    add("fcmpu cr7,f1,f1", entry="fcmpu")
    add("fcmpo cr1,f1,f2", entry="fcmpo")
    for m in ("cror", "crnor", "crand", "crandc", "creqv", "crxor", "crorc", "crnand"):
        add(f"{m} 4*cr1+eq,4*cr6+lt,gt", entry=m)
    add("crnot 4*cr1+gt,so", entry="crnot")
    add("crmove 4*cr7+lt,eq", entry="crmove")
    add("crset 4*cr5+so", entry="crset")
    add("crclr 4*cr5+eq", entry="crclr")
    add("mcrf cr2,cr0")
    add("mfcr r3")
    add("mfocrf r3,0x20", entry="mfocrf")
    add("mtcrf 0x81,r3", entry="mtcrf")
    add("mtocrf 0x10,r3", entry="mtocrf")
    add("isel r3,r4,r5,4*cr1+eq", entry="isel")
    add("isel r3,0,r5,gt", entry="isel")
    add("li r3,-300")
    add("lis r3,0x7f80")
    for m, imm in (("addi", "-12"), ("addis", "0x100"), ("subi", "12"), ("addic", "-1"),
                   ("subic", "7")):
        add(f"{m} r3,r4,{imm}", entry=m)
    add("addic. r3,r4,5", entry="addic")
    add("subfic r3,r4,100", entry="subfic")
    add("addi r3,0,7", entry="addi")
    if not is64:
        add("stmw r29,-16(r9)", **mem)
        add("lmw r29,-16(r9)", **mem)
    for m in ("add", "subf", "subfc", "subfe", "adde", "addc"):
        add(f"{m} r3,r4,r5", entry=m)
        add(f"{m}. r3,r4,r5", entry=m)
    for m in ("addze", "addme", "subfze", "subfme", "neg"):
        add(f"{m} r3,r4", entry=m)
        add(f"{m}. r3,r4", entry=m)
    add("mr r3,r4")
    add("mr. r3,r4", entry="mr")
    for m in ("ori", "oris", "xori", "xoris", "andi.", "andis."):
        add(f"{m} r3,r4,0x8001", entry=m)
    for m in ("or", "and", "xor", "andc", "orc", "nor", "nand", "eqv"):
        add(f"{m} r3,r4,r5", entry=m)
        add(f"{m}. r3,r4,r5", entry=m)
    add("or r3,r4,r4", entry="or")
    add("xor r3,r4,r4", entry="xor")
    add("not r3,r4")
    add("rlwinm r3,r4,9,23,31", entry="rlwinm")
    add("rlwinm. r3,r4,0,1,31", entry="rlwinm")
    add("clrlwi r3,r4,1", entry="clrlwi")
    add("rotlwi r3,r4,7", entry="rotlwi")
    add("slwi r3,r4,9", entry="slwi")
    add("srwi r3,r4,23", entry="srwi")
    add("clrrwi r3,r4,4", entry="clrrwi")
    add("extlwi r3,r4,8,1", entry="extlwi")
    add("rotlw r3,r4,r5", entry="rotlw")
    add("rlwimi r3,r4,23,1,8", entry="rlwimi")
    add("inslwi r3,r4,8,1", entry="inslwi")
    add("insrwi r3,r4,8,1", entry="insrwi")
    add("srawi r3,r4,5", entry="srawi")
    add("srawi. r3,r4,31", entry="srawi")
    for m in ("slw", "srw", "sraw"):
        add(f"{m} r3,r4,r5", entry=m)
    for m in ("extsh", "extsb", "cntlzw"):
        add(f"{m} r3,r4", entry=m)
        add(f"{m}. r3,r4", entry=m)
    for m in ("lwz", "lhz", "lha", "lbz"):
        add(f"{m} r3,8(r9)", entry=m, **mem)
        add(f"{m}u r3,8(r9)", entry=m + "u", **mem)
        add(f"{m}x r3,r9,r10", entry=m + "x", fixed={"r9": 0, "r10": ("value", 12)})
        add(f"{m}ux r3,r9,r10", entry=m + "ux", fixed={"r9": 0, "r10": ("value", 12)})
    add("lwzx r3,0,r9", entry="lwzx", **mem)
    for m in ("lfs", "lfd"):
        add(f"{m} f1,8(r9)", entry=m, **mem)
        add(f"{m}u f1,8(r9)", entry=m + "u", **mem)
        add(f"{m}x f1,r9,r10", entry=m + "x", fixed={"r9": 0, "r10": ("value", 16)})
        add(f"{m}ux f1,r9,r10", entry=m + "ux", fixed={"r9": 0, "r10": ("value", 16)})
    for m in ("lxsspx", "lxsdx", "lfiwax", "lfiwzx"):
        add(f"{m} {'vs1' if m.startswith('lxs') else 'f1'},0,r9", entry=m, **mem)
    for m in ("stw", "sth", "stb"):
        add(f"{m} r3,8(r9)", entry=m, **mem)
        add(f"{m}u r3,8(r9)", entry=m + "u", **mem)
        add(f"{m}x r3,r9,r10", entry=m + "x", fixed={"r9": 0, "r10": ("value", 12)})
        add(f"{m}ux r3,r9,r10", entry=m + "ux", fixed={"r9": 0, "r10": ("value", 12)})
    add("stwu r1,-32(r1)", entry="stwu")
    for m in ("stfs", "stfd"):
        add(f"{m} f1,8(r9)", entry=m, **mem)
        add(f"{m}u f1,8(r9)", entry=m + "u", **mem)
        add(f"{m}x f1,r9,r10", entry=m + "x", fixed={"r9": 0, "r10": ("value", 16)})
        add(f"{m}ux f1,r9,r10", entry=m + "ux", fixed={"r9": 0, "r10": ("value", 16)})
    add("stfiwx f1,0,r9", entry="stfiwx", **mem)
    for m in ("stxsspx", "stxsdx"):
        add(f"{m} vs1,0,r9", entry=m, **mem)
    add("fmr f1,f2")
    add("fneg f1,f2")
    add("xsnegdp vs1,vs2", entry="xsnegdp")
    add("xxlor vs1,vs2,vs2", entry="xxlor")
    add("xxmr vs1,vs2", entry="xxmr")
    add("xxlxor vs1,vs2,vs2", entry="xxlxor")
    add("xxlnor vs1,vs2,vs2")  # objdump's xxlnot
    for m in ("vspltisw", "vspltish", "vspltisb"):
        add(f"{m} v1,-3", entry=m)
    add("xxspltib vs33,7", entry="xxspltib")
    if is64:
        add("xxspltidp vs1,0x7fc00000", entry="xxspltidp")
        add("pli r3,-100000", entry="pli")
        add("pla r3,{taken}@pcrel", entry="pla")
        # the code's own words at the label, which the check reads from the
        # library
        for m in ("pld", "plwz", "plwa"):
            add(f"{m} r3,{{taken}}@pcrel", entry=m)
        for m in ("ld", "std"):
            reg = "r3"
            add(f"{m} {reg},8(r9)", entry=m, **mem)
            add(f"{m}u {reg},8(r9)", entry=m + "u", **mem)
            add(f"{m}x {reg},r9,r10", entry=m + "x", fixed={"r9": 0, "r10": ("value", 16)})
            add(f"{m}ux {reg},r9,r10", entry=m + "ux", fixed={"r9": 0, "r10": ("value", 16)})
        add("lwa r3,8(r9)", entry="lwa", **mem)
        add("lwax r3,r9,r10", entry="lwax", fixed={"r9": 0, "r10": ("value", 12)})
        add("lwaux r3,r9,r10", entry="lwaux", fixed={"r9": 0, "r10": ("value", 12)})
        for m in ("cmpd", "cmpld"):
            add(f"{m} r3,r4", entry=m)
            add(f"{m} cr7,r3,r4", entry=m)
        add("cmpdi r3,-5", entry="cmpdi")
        add("cmpldi cr1,r3,31", entry="cmpldi")
        add("rldicl r3,r4,9,32", entry="rldicl")
        add("rldicr r3,r4,3,60", entry="rldicr")
        add("rldic r3,r4,8,24", entry="rldic")
        add("clrldi r3,r4,32", entry="clrldi")
        add("sldi r3,r4,9", entry="sldi")
        add("srdi r3,r4,23", entry="srdi")
        add("rotldi r3,r4,7", entry="rotldi")
        add("sradi r3,r4,5", entry="sradi")
        add("sradi. r3,r4,63", entry="sradi")
        for m in ("sld", "srd", "srad"):
            add(f"{m} r3,r4,r5", entry=m)
        for m in ("extsw", "cntlzd"):
            add(f"{m} r3,r4", entry=m)
            add(f"{m}. r3,r4", entry=m)
    for m in ("fmuls", "fmul", "fdivs", "fdiv", "fadds", "fadd", "fsubs", "fsub"):
        add(f"{m} f1,f2,f3", entry=m)
    for m in ("xsmulsp", "xsdivsp", "xsaddsp", "xssubsp", "xsmuldp", "xsdivdp", "xsadddp",
              "xssubdp"):
        add(f"{m} vs1,vs2,vs3", entry=m)
    for m in ("fmadds", "fmsubs", "fnmadds", "fnmsubs"):
        add(f"{m} f1,f2,f3,f4", entry=m)
    for m in ("fabs", "fnabs", "frsp", "fsqrts", "fsqrt", "fres", "frsqrte"):
        add(f"{m} f1,f2", entry=m)
    for m in ("xsabsdp", "xsnabsdp"):
        add(f"{m} vs1,vs2", entry=m)
    for m in ("fctiwz", "fctiw", "fctidz", "fctid", "fctiwuz", "fctiduz", "fcfid", "fcfids",
              "fcfidu", "fcfidus", "frin", "friz", "frip", "frim"):
        add(f"{m} f1,f2", entry=m)
    for m in ("xscvdpsxws", "xscvdpuxws", "xscvdpsxds", "xscvdpuxds", "xscvsxdsp", "xscvuxdsp",
              "xscvsxddp", "xvcvsxwdp", "xsrdpi", "xsrdpiz", "xscvdpspn", "xscvspdpn"):
        add(f"{m} vs1,vs2", entry=m)
    for m in ("xscmpudp", "xscmpodp"):
        add(f"{m} cr1,vs1,vs2", entry=m)
    for m in ("xscmpeqdp", "xscmpgtdp", "xscmpgedp"):
        add(f"{m} vs1,vs2,vs3", entry=m)
    for m in ("setbc", "setbcr", "setnbc", "setnbcr"):
        add(f"{m} r3,4*cr1+eq", entry=m)
        add(f"{m} r3,lt", entry=m)
    for m in ("mfvsrwz", "mffprwz", "mfvsrd", "mffprd"):
        add(f"{m} r3,{'vs1' if 'vsr' in m else 'f1'}", entry=m)
    add("mfvrwz r3,v1", entry="mfvrwz")
    for m in ("mtvsrwz", "mtfprwz", "mtvsrwa", "mtfprwa", "mtvsrd", "mtfprd"):
        add(f"{m} {'vs1' if 'vsr' in m else 'f1'},r3", entry=m)
    add("mffs f1")
    add("mffs. f1", entry="mffs")
    add("mffsce f1")
    add("mffsl f1")
    add("mtfsf 0xff,f1", entry="mtfsf")
    add("mtfsf 0x01,f1", entry="mtfsf")
    add("mtfsfi 7,1", entry="mtfsfi")
    add("mtfsb0 31")
    add("mtfsb1 30")
    return out
