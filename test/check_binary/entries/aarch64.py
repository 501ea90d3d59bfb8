"""AArch64, under qemu-aarch64: the probes, the state's places, and the
forms of each entry of isa/aarch64.py.

A state is the general registers (but x18, which holds the probes' own
addresses), sp, NZCV, FPCR, FPSR and the vector registers, then the
memory.  The probes load it with loads and moves to the system
registers, and store it back.
"""

import struct

from engine import Flip, Form, Place, Rig

GPRS = tuple(f"x{i}" for i in range(31) if i != 18)
SP, NZCV, FPCR, FPSR, VREGS = 248, 256, 264, 272, 288
STATE_SIZE = VREGS + 16 * 32
OUT = (STATE_SIZE + 15) & ~15  # probe_out's offset from probe_in
OUTCOME = 2 * OUT
FLAGS = {"N": ("mi", 31), "Z": ("eq", 30), "C": ("hs", 29), "V": ("vs", 28)}


class AArch64Rig(Rig):
    name = "aarch64"
    compiler = "aarch64-linux-gnu-gcc"
    emulator = ["qemu-aarch64"]
    compile_options = ["-march=armv8.5-a"]
    state_size = STATE_SIZE
    held_otherwise = {m: {"x30"} for m in ("paciasp", "pacibsp", "autiasp", "autibsp")}
    held_reason = ("the check holds a signed return address as the address itself, which "
                   "autiasp gives back")
    unchecked = {m: "it returns only to an address signed for the stack pointer, which the "
                    "harness's states cannot hold" for m in ("retaa", "retab")}

    def __init__(self, check):
        super().__init__(check)
        self.places = self.make_places()
        self.by_name = {p.name: p for p in self.places}
        self.forms = forms()

    def make_places(self):
        places = [Place(r, 8 * int(r[1:]), 8) for r in GPRS]
        places.append(Place("sp", SP, 8))
        places += [Place(name, NZCV, 8, bits=1, shift=shift, kind="flag")
                   for name, (_, shift) in FLAGS.items()]
        places += [
            Place("fpcr.traps", FPCR, 8, bits=8, shift=8, role="fixed", kind="special"),
            Place("fpcr.modes", FPCR, 8, bits=4, shift=22, role="clean", kind="special"),
            Place("fpsr.flags", FPSR, 8, bits=8, role="status", kind="special"),
        ]
        for i in range(32):
            places.append(Place(f"v{i}", VREGS + 16 * i, 4, kind="fp"))
            places.append(Place(f"v{i}[32:128]", VREGS + 16 * i + 4, 12, role="clean",
                                kind="fp"))
        places += [Place(f"memory[{i - self.memory_size // 2}]", self.state_size + i, 1,
                         kind="memory") for i in range(self.memory_size)]
        return places

    def place(self, name):
        return self.by_name[name]

    def outputs(self):
        return self.places

    def absent(self):
        return set()

    # The probes.

    def assembly(self, forms):
        lines = [
            "\t.data", "\t.balign 16",
            "\t.globl probe_in, probe_out, probe_mem, probe_outcome, probe_count, probe_table",
            f"probe_in: .space {OUT}",
            f"probe_out: .space {OUT}",
            "probe_outcome: .quad 0",
            "host_sp: .quad 0", "\t.balign 16",
            f"probe_mem: .space {self.memory_size}",
            "\t.section .rodata", "\t.balign 8",
            f"probe_count: .long {len(forms)}", "\t.balign 8",
            "probe_table:",
        ] + [f"\t.quad probe_{i}" for i in range(len(forms))]
        lines += ["\t.text", "\t.globl probe_reset", "probe_reset:", "\tmsr fpcr, xzr",
                  "\tmsr fpsr, xzr", "\tret"]
        saved = [f"x{i}" for i in range(18, 31)] + ["x0"]
        lines += ["probe_finish:", "\tadrp x0, host_sp", "\tldr x1, [x0, :lo12:host_sp]",
                  "\tmov sp, x1"]
        lines += [f"\tldp {saved[k]}, {saved[k + 1]}, [sp, #{8 * k}]" for k in range(0, 12, 2)]
        lines += ["\tldr x30, [sp, #96]"]
        lines += [f"\tldp d{8 + k}, d{9 + k}, [sp, #{112 + 8 * k}]" for k in range(0, 8, 2)]
        lines += ["\tadd sp, sp, #176", "\tret"]

        def store(label, outcome):
            out = [f"{label}:"]
            out += [f"\tstr {r}, [x18, #{OUT + 8 * int(r[1:])}]" for r in GPRS]
            out += ["\tmov x0, sp", f"\tstr x0, [x18, #{OUT + SP}]",
                    "\tmrs x0, nzcv", f"\tstr x0, [x18, #{OUT + NZCV}]",
                    "\tmrs x0, fpcr", f"\tstr x0, [x18, #{OUT + FPCR}]",
                    "\tmrs x0, fpsr", f"\tstr x0, [x18, #{OUT + FPSR}]"]
            out += [f"\tstr q{i}, [x18, #{OUT + VREGS + 16 * i}]" for i in range(32)]
            out += [f"\tmov x0, #{outcome}", f"\tstr x0, [x18, #{OUTCOME}]", "\tb probe_finish"]
            return out

        for i, form in enumerate(forms):
            lines += [f"probe_{i}:", "\tsub sp, sp, #176"]
            lines += [f"\tstp {saved[k]}, {saved[k + 1]}, [sp, #{8 * k}]" for k in range(0, 12, 2)]
            lines += ["\tstr x30, [sp, #96]"]
            lines += [f"\tstp d{8 + k}, d{9 + k}, [sp, #{112 + 8 * k}]" for k in range(0, 8, 2)]
            lines += ["\tadrp x0, host_sp", "\tmov x1, sp", "\tstr x1, [x0, :lo12:host_sp]",
                      "\tadrp x18, probe_in", "\tadd x18, x18, :lo12:probe_in",
                      f"\tldr x0, [x18, #{SP}]", "\tmov sp, x0",
                      f"\tldr x0, [x18, #{NZCV}]", "\tmsr nzcv, x0",
                      f"\tldr x0, [x18, #{FPCR}]", "\tmsr fpcr, x0",
                      f"\tldr x0, [x18, #{FPSR}]", "\tmsr fpsr, x0"]
            lines += [f"\tldr q{k}, [x18, #{VREGS + 16 * k}]" for k in range(32)]
            lines += [f"\tldr {r}, [x18, #{8 * int(r[1:])}]" for r in GPRS]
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
            return rng.choice([0, 1, 2, 31, 63, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                               (1 << 64) - 1, 1 << 63, 0x7F800000, 0x7FC00000])
        return rng.getrandbits(64)

    @staticmethod
    def single(rng):
        return rng.choice([
            rng.getrandbits(32), rng.getrandbits(32), 0x3F800000, 0xC0000000, 0, 0x80000000,
            0x7F800000, 0xFF800000, 0x7FC00000, 0x7FA00001, 0x00000001, 0x7F7FFFFF,
            0x41200000 | rng.getrandbits(8)])

    def base(self, rng, form, labels, kind):
        block = bytearray(self.state_size + self.memory_size)
        for r in GPRS:
            self.place(r).write(block, self.order, self.gpr_value(rng, kind))
        self.place("sp").write(block, self.order, self.buffer_address(16 * rng.randint(-2, 2)))
        struct.pack_into("<QQQ", block, NZCV, rng.getrandbits(4) << 28,
                         rng.getrandbits(2) << 22 | rng.getrandbits(1) << 24,
                         rng.getrandbits(5) | rng.getrandbits(1) << 7)
        for i in range(32):
            raw = rng.getrandbits(128).to_bytes(16, "little")
            block[VREGS + 16 * i:VREGS + 16 * i + 16] = raw
            struct.pack_into("<I", block, VREGS + 16 * i, self.single(rng))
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
        for r in GPRS + ("sp",):
            place = self.place(r)
            if r == "sp" or r in form.fixed:
                def moved(rng, base):
                    return self.buffer_address(16 * rng.randint(-2, 2))
                out.append(Flip(r, place, None, moved, ("poison",)))
                continue
            if r in form.code:
                continue
            out.append(Flip(r, place, None, lambda rng, base, kind=kind: self.gpr_value(rng, kind),
                            ("poison", "x bits and poison")))
            out.append(Flip(f"{r}[0:32]", place, 0, lambda rng, base: rng.getrandbits(32),
                            ("x bits",)))
            out.append(Flip(f"{r}[0]", place, 0, 1, ("NaN test's outcome",)))
        for name in FLAGS:
            out.append(Flip(name, self.place(name), 0, 1, ("poison", "NaN test's outcome")))
        out.append(Flip("fpsr.flags", self.place("fpsr.flags"), 0, 0x9F))
        for i in range(32):
            out.append(Flip(f"v{i}", self.place(f"v{i}"), None,
                            lambda rng, base: self.single(rng), ("x", "-x", "x * fn", "poison")))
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
        for r in GPRS + ("sp",):
            v = self.place(r).read(block, self.order)
            st.set(r, values.value(("stack", v - center) if mem <= v < mem + self.memory_size
                                   else values.const(v)))
        st.set("flags", values.value(("nzcv",) + tuple(
            self.place(name).read(block, self.order) for name in FLAGS)))
        for i in range(32):
            lane = self.place(f"v{i}").read(block, self.order)
            st.set(f"v{i}", values.value(values.const(lane)))
        half = self.memory_size // 2
        for i in range(0, self.memory_size, 8):
            word = int.from_bytes(block[self.state_size + i:self.state_size + i + 8], "little")
            st.mem[i - half] = (8, "int", values.value(values.const(word)))
        return st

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

    def apply_taint(self, st, block, flip, shape):
        values = self.check.values
        name = flip.name.split("[")[0]
        if name in GPRS or name == "sp":
            st.set(name, values.value(("bits", self.shape_bits(shape, 64))))
        elif name in FLAGS:
            bits = [self.place(n).read(block, self.order) for n in FLAGS]
            bits[list(FLAGS).index(name)] = self.shape_bits(shape, 1)[0]
            st.set("flags", values.value(("nzcv",) + tuple(bits)))
        elif name.startswith("v"):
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
        return place.read(block, self.order)

    def view(self, ctx, st, place):
        name = place.name
        center = self.symbols["probe_mem"] + self.memory_size // 2
        if name in GPRS or name == "sp":
            return self.int_bits(st.get(name), 64, lambda off: center + off)
        if name in FLAGS:
            return self.guarded(lambda: [self.bit(self.isa.condition_bit(
                ctx, st, FLAGS[name][0], None))])
        if place.kind == "fp" and "[" not in name:
            return self.fp_bits(st.get(name))
        if name.startswith("memory["):
            return self.memory_view(st, int(name[7:-1]))
        return [None] * place.bits

    def places_of_register(self, reg):
        if reg == "flags":
            return list(FLAGS)
        return [reg] if reg in self.by_name else []

    def memory_place(self, off):
        return f"memory[{off}]"

    def describe(self, block):
        return ", ".join(f"{r}={self.place(r).read(block, self.order):#x}"
                         for r in ("x0", "x1", "x2", "x9"))


def forms():
    """A form of each entry, in each of the operand shapes it takes.  x9
    points into the memory."""
    out = []

    def add(text, **kw):
        out.append(Form(text, **kw))

    mem = {"fixed": {"x9": 0}}
    for m in ("nop", "paciasp", "autiasp", "pacibsp", "autibsp"):
        add(m)
    add("bti c", entry="bti")
    add("hint #0x22", entry="hint")
    add("prfm pldl1keep, [x9]", **mem)
    add("b {taken}")
    add("bl {taken}")
    add("br x5", code=("x5",))
    add("blr x5", code=("x5",))
    add("ret", code=("x30",))
    for cond in ("eq", "ne", "hs", "lo", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt",
                 "le"):
        add(f"b.{cond} {{taken}}", entry="b.cond")
        add(f"csel x0, x1, x2, {cond}", entry="csel")
    for m in ("cbz", "cbnz"):
        add(f"{m} x1, {{taken}}", entry=m)
        add(f"{m} w1, {{taken}}", entry=m)
    for m in ("tbz", "tbnz"):
        add(f"{m} x1, #3, {{taken}}", entry=m)
        add(f"{m} w1, #31, {{taken}}", entry=m)
        add(f"{m} x1, #63, {{taken}}", entry=m)
    add("mov x0, x1")
    add("mov w0, w1", entry="mov")
    add("mov x0, #0x7f800000", entry="mov")
    add("mov x0, sp", entry="mov")
    add("movz w0, #0x7f80, lsl #16", entry="movz")
    add("movn x0, #0x5", entry="movn")
    add("movk x0, #0x1234, lsl #16", entry="movk")
    add("movk w0, #0x7fc0, lsl #16", entry="movk")
    for m in ("and", "orr", "eor", "bic", "ands", "bics", "orn", "eon"):
        add(f"{m} x0, x1, x2", entry=m)
        add(f"{m} w0, w1, w2, lsl #3", entry=m)
    for m in ("and", "orr", "eor", "ands"):
        add(f"{m} w0, w1, #0x7fffffff", entry=m)
        add(f"{m} x0, x1, #0xff00", entry=m)
    add("mvn w0, w1")
    add("tst w1, #0x7fffffff", entry="tst")
    add("tst x1, x2", entry="tst")
    for m in ("lsl", "lsr", "asr", "ror"):
        add(f"{m} w0, w1, #9", entry=m)
        add(f"{m} x0, x1, x2", entry=m)
        add(f"{m} w0, w1, w2", entry=m)
    add("ubfx w0, w1, #23, #8", entry="ubfx")
    add("sbfx x0, x1, #3, #20", entry="sbfx")
    add("ubfiz w0, w1, #9, #23", entry="ubfiz")
    add("sbfiz x0, x1, #2, #30", entry="sbfiz")
    add("bfi w0, w1, #23, #8", entry="bfi")
    add("bfxil x0, x1, #5, #7", entry="bfxil")
    for m in ("uxtb", "uxth", "sxtb", "sxth"):
        add(f"{m} w0, w1", entry=m)
    add("sxtb x0, w1", entry="sxtb")
    add("sxtw x0, w1", entry="sxtw")
    for m in ("add", "sub", "adds", "subs"):
        add(f"{m} x0, x1, x2", entry=m)
        add(f"{m} w0, w1, #0x7f8", entry=m)
        add(f"{m} x0, x1, w2, uxtw #2", entry=m)
    add("add x0, sp, #0x10", entry="add")
    add("sub sp, sp, #0x20", entry="sub")
    add("cmp w1, w2", entry="cmp")
    add("cmp x1, #0xff", entry="cmp")
    add("cmn w1, #1", entry="cmn")
    add("neg w0, w1")
    add("negs x0, x1")
    for m in ("mul", "udiv", "sdiv", "umulh", "smulh"):
        add(f"{m} x0, x1, x2", entry=m)
    add("mul w0, w1, w2", entry="mul")
    add("madd x0, x1, x2, x3", entry="madd")
    add("msub w0, w1, w2, w3", entry="msub")
    add("umull x0, w1, w2", entry="umull")
    add("smull x0, w1, w2", entry="smull")
    add("adrp x0, {taken}", entry="adrp")
    add("adr x0, {taken}", entry="adr")
    for m in ("csinc", "csinv", "csneg"):
        add(f"{m} w0, w1, w2, ne", entry=m)
    add("cset w0, eq", entry="cset")
    add("csetm x0, lt", entry="csetm")
    add("cinc w0, w1, hi", entry="cinc")
    add("cinv x0, x1, vs", entry="cinv")
    add("cneg w0, w1, mi", entry="cneg")
    add("fcsel s0, s1, s2, gt", entry="fcsel")
    add("ccmp w1, w2, #0x4, ne", entry="ccmp")
    add("ccmp x1, #0x3, #0x0, eq", entry="ccmp")
    add("ccmn w1, #0x1, #0x2, lt", entry="ccmn")
    add("fccmp s1, s2, #0x0, eq", entry="fccmp")
    add("fccmpe s1, s2, #0x8, vc", entry="fccmpe")
    for m in ("ldr", "ldrb", "ldrh", "ldrsb", "ldrsh", "ldrsw"):
        reg = "x0" if m in ("ldr", "ldrsw") or m.startswith("ldrs") else "w0"
        add(f"{m} {reg}, [x9, #8]", entry=m, **mem)
    add("ldr w0, [x9, #-8]!", entry="ldr", **mem)
    add("ldr x0, [x9], #16", entry="ldr", **mem)
    add("ldr s0, [x9, #4]", entry="ldr", **mem)
    add("ldr d0, [x9, #8]", entry="ldr", **mem)
    add("ldr q0, [x9, #16]", entry="ldr", **mem)
    add("ldr w0, [x9, x10, lsl #2]", entry="ldr", fixed={"x9": -64, "x10": ("value", 3)})
    for m in ("ldur", "ldurb", "ldurh", "ldursb", "ldursh", "ldursw"):
        reg = "w0" if m in ("ldurb", "ldurh") else "x0"
        add(f"{m} {reg}, [x9, #-3]", entry=m, **mem)
    add("ldur s0, [x9, #-4]", entry="ldur", **mem)
    add("ldp x0, x1, [x9, #16]", entry="ldp", **mem)
    add("ldp w0, w1, [x9, #-8]", entry="ldp", **mem)
    add("ldp s0, s1, [x9]", entry="ldp", **mem)
    add("ldp x29, x30, [sp], #16", entry="ldp")
    add("ldpsw x0, x1, [x9, #8]", entry="ldpsw", **mem)
    for m in ("str", "strb", "strh"):
        add(f"{m} w1, [x9, #8]", entry=m, **mem)
    add("str x1, [x9, #-16]!", entry="str", **mem)
    add("str s1, [x9, #4]", entry="str", **mem)
    add("str d1, [x9, #8]", entry="str", **mem)
    add("str q1, [x9, #16]", entry="str", **mem)
    add("str w1, [x9, x10, lsl #2]", entry="str", fixed={"x9": -64, "x10": ("value", 3)})
    for m in ("stur", "sturb", "sturh"):
        add(f"{m} w1, [x9, #-3]", entry=m, **mem)
    add("stur s1, [x9, #-4]", entry="stur", **mem)
    add("stp x1, x2, [x9, #16]", entry="stp", **mem)
    add("stp x29, x30, [sp, #-16]!", entry="stp")
    add("stp s1, s2, [x9]", entry="stp", **mem)
    add("fmov s0, s1", entry="fmov")
    add("fmov w0, s1", entry="fmov")
    add("fmov s0, w1", entry="fmov")
    add("fmov x0, d1", entry="fmov")
    add("fmov d0, x1", entry="fmov")
    add("fmov s0, #1.0", entry="fmov")
    add("fneg s0, s1", entry="fneg")
    for m in ("fmul", "fdiv", "fadd", "fsub", "fnmul", "fmax", "fmin", "fmaxnm", "fminnm"):
        add(f"{m} s0, s1, s2", entry=m)
    for m in ("fmadd", "fmsub", "fnmadd", "fnmsub"):
        add(f"{m} s0, s1, s2, s3", entry=m)
    for m in ("fabs", "fsqrt", "frintx", "frinti", "frintz", "frintn", "frintm", "frintp",
              "frinta"):
        add(f"{m} s0, s1", entry=m)
    add("fcvt d0, s1", entry="fcvt")
    add("fcvt s0, d1", entry="fcvt")
    add("fcmp s1, s2", entry="fcmp")
    add("fcmp s1, #0.0", entry="fcmp")
    add("fcmpe s1, s2", entry="fcmpe")
    for m in ("fcvtzs", "fcvtzu", "fcvtas", "fcvtau", "fcvtms", "fcvtmu", "fcvtns", "fcvtnu",
              "fcvtps", "fcvtpu"):
        add(f"{m} w0, s1", entry=m)
    add("fcvtzs x0, s1", entry="fcvtzs")
    add("scvtf s0, w1", entry="scvtf")
    add("ucvtf s0, x1", entry="ucvtf")
    add("mrs x0, fpcr", entry="mrs")
    add("mrs x0, fpsr", entry="mrs")
    add("mrs x0, nzcv", entry="mrs")
    add("msr fpcr, x1", entry="msr")
    add("msr fpsr, x1", entry="msr")
    add("msr nzcv, x1", entry="msr")
    add("mvni v0.4s, #0x80, lsl #24", entry="mvni")
    for m in ("bif", "bit", "bsl"):
        add(f"{m} v0.16b, v1.16b, v2.16b", entry=m)
    add("movi v0.2d, #0x0", entry="movi")
    add("movi v0.4s, #0x7f, lsl #24", entry="movi")
    add("dup v0.4s, w1", entry="dup")
    add("dup v0.4s, v1.s[0]", entry="dup")
    return out
