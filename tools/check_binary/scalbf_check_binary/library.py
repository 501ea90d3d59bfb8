"""The shared object under check, as GNU binutils read it: its sections,
symbols, dynamic relocations and code.

readelf gives the sections, segments, symbols and relocations; objdump
decodes the code, a window at a time from each address that control
reaches, so that what is decoded there is what the processor would run
(a linear sweep through a stripped library can start an instruction at
the wrong byte).
"""

import re
import subprocess

from .errors import NotUnderstood, UsageError
from .values import UNKNOWN, const

WINDOW = 4096
# Longer than any instruction of the instruction sets (x86's are at most 15
# bytes).
LONGEST_INSTRUCTION = 16


def run(command):
    try:
        result = subprocess.run(command, capture_output=True, text=True, check=False)
    except OSError as error:
        raise UsageError(f"{command[0]}: {error.strerror}") from None
    if result.returncode != 0:
        raise NotUnderstood(f'{" ".join(command)} failed: {result.stderr.strip()}')
    return result.stdout


class ElfHeader:
    """The ELF header's facts that pick the tools and the instruction set."""

    def __init__(self, path):
        try:
            with open(path, "rb") as f:
                head = f.read(64)
        except OSError as error:
            raise UsageError(f"{path}: {error.strerror}") from None
        elf = len(head) >= 52 and head[:4] == b"\x7fELF"
        if not elf or head[4] not in (1, 2) or head[5] not in (1, 2):
            raise UsageError(f"{path}: not an ELF file")
        self.is64 = head[4] == 2
        self.little_endian = head[5] == 1
        order = "little" if self.little_endian else "big"
        self.type = int.from_bytes(head[16:18], order)
        self.machine = int.from_bytes(head[18:20], order)
        flags_at = 48 if self.is64 else 36
        self.flags = int.from_bytes(head[flags_at:flags_at + 4], order)


class Section:
    __slots__ = ("name", "addr", "offset", "size", "flags", "nobits")

    def __init__(self, name, addr, offset, size, flags, nobits):
        self.name, self.addr, self.offset, self.size = name, addr, offset, size
        self.flags, self.nobits = flags, nobits

    def holds(self, addr, size=1):
        return self.addr <= addr and addr + size <= self.addr + self.size


class Symbol:
    __slots__ = ("name", "value", "size", "type", "defined", "other")

    def __init__(self, name, value, size, kind, defined, other):
        self.name, self.value, self.size, self.type = name, value, size, kind
        self.defined, self.other = defined, other


class Insn:
    """One decoded instruction: its address, size, mnemonic and operand
    text as objdump prints them, the annotation objdump adds after a
    comment sign, and the operands as the instruction set parses them."""

    __slots__ = ("addr", "size", "mnemonic", "operands", "comment", "text", "ops", "mode")

    def __init__(self, addr, size, mnemonic, operands, comment, text, mode):
        self.addr, self.size, self.mnemonic, self.operands = addr, size, mnemonic, operands
        self.comment, self.text, self.mode = comment, text, mode
        self.ops = None

    @property
    def next(self):
        return self.addr + self.size

    def __str__(self):
        return f"{self.addr:x}: {self.text}"


SYMBOL_LINE = re.compile(
    r"^\s*\d+:\s+([0-9a-f]+)\s+(0x[0-9a-f]+|\d+)\s+(\w+)\s+(\w+)\s+(\w+)\s+"
    r"(?:\[([^\]]*)\]\s+)?(\w+)\s+(\S+)"
)
SECTION_LINE = re.compile(
    r"^\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+"
    r"([A-Za-z]*)\s+\d+\s+\d+\s+\d+\s*$"
)
RELOCATION_LINE = re.compile(r"^\s*([0-9a-f]+)\s+[0-9a-f]+\s+(R_\w+)\s*(.*?)\s*$")
SYMBOL_AND_ADDEND = re.compile(r"^[0-9a-f]+\s+(\S+?)(?:@\S+)?(?:\s*([+-])\s*([0-9a-f]+))?$")
# The relocations that set a word to a symbol's address (plus an addend).
SYMBOL_RELOCATION = re.compile(
    r"(JUMP_SLOT|JMP_SLOT|GLOB_DAT|ABS32|ABS64|_64|_32|ADDR32|ADDR64|REL32|DIR32|DIR64)$"
)
HEADER_LINE = re.compile(r"^([0-9a-f]+) <(.+)>:$")
# A branch target with the name objdump gives it, at no offset from it.
BRANCH_LABEL = re.compile(r"\b([0-9a-f]+) <([^<>+]+)>")
CODE_LINE = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(.*)$")


class Library:
    def __init__(self, path, objdump, readelf, header, isa):
        self.path, self.objdump, self.readelf = path, objdump, readelf
        self.header, self.isa = header, isa
        self.word = 8 if header.is64 else 4
        self.order = "little" if header.little_endian else "big"
        self.sections = self.read_sections()
        self.relro = self.read_relro()
        self.symbols = self.read_symbols()
        self.by_address = {}
        for symbol in self.symbols:
            if symbol.defined:
                self.by_address.setdefault(symbol.value, []).append(symbol)
                # 64-bit PowerPC ELFv2: calls from within the library enter
                # past the code that sets up the TOC pointer
                m = re.search(r"localentry>: (\d+)", symbol.other)
                if m:
                    self.by_address.setdefault(symbol.value + int(m.group(1)), []).append(symbol)
        # Whether the library keeps its full symbol table, which names its
        # local functions too.
        self.has_symbol_table = any(s.name == ".symtab" for s in self.sections)
        self.relocated = self.read_relocations()
        self.relocated.update(isa.global_offset_table(self))
        self.relocated_bytes = {a + i for a in self.relocated for i in range(self.word)}
        with open(path, "rb") as f:
            self.data = f.read()
        self.code = {}  # (address, mode) -> Insn
        self.labels = {}  # address -> the name objdump gives it
        self.decoded = set()  # (window start, mode)

    # readelf.

    def read_sections(self):
        sections = []
        for line in run([self.readelf, "-SW", self.path]).splitlines():
            m = SECTION_LINE.match(line)
            if m and m.group(2) != "NULL":
                sections.append(Section(m.group(1), int(m.group(3), 16), int(m.group(4), 16),
                                        int(m.group(5), 16), m.group(6), m.group(2) == "NOBITS"))
        return sections

    def read_relro(self):
        """The address ranges that are read-only once relocated."""
        ranges = []
        for line in run([self.readelf, "-lW", self.path]).splitlines():
            fields = line.split()
            if fields and fields[0] == "GNU_RELRO":
                start = int(fields[2], 16)
                ranges.append((start, start + int(fields[4], 16)))
        return ranges

    def read_symbols(self):
        symbols = []
        for line in run([self.readelf, "-sW", "--dyn-syms", self.path]).splitlines():
            m = SYMBOL_LINE.match(line)
            if not m:
                continue
            name = m.group(8).split("@")[0]
            size = int(m.group(2), 0)
            symbols.append(Symbol(name, int(m.group(1), 16), size, m.group(3),
                                  m.group(7) not in ("UND", "ABS"), m.group(6) or ""))
        return symbols

    def read_relocations(self):
        """The words that dynamic relocations set, by address: a constant
        (a relative relocation) or the address of a named function."""
        words = {}
        rela = True
        for line in run([self.readelf, "-rW", self.path]).splitlines():
            if line.startswith("Relocation section"):
                rela = "'.rela" in line
                continue
            m = RELOCATION_LINE.match(line)
            if not m:
                continue
            offset, kind, rest = int(m.group(1), 16), m.group(2), m.group(3)
            words[offset] = self.relocation_value(offset, kind, rest, rela)
        return words

    def relocation_value(self, offset, kind, rest, rela):
        if kind.endswith("_RELATIVE") and not kind.endswith("_IRELATIVE"):
            if rela:
                return const(int(rest.lstrip("+ "), 16)) if rest else UNKNOWN
            return ("file",)  # the addend is the word in the file
        m = SYMBOL_AND_ADDEND.match(rest)
        if (m and SYMBOL_RELOCATION.search(kind) and not re.search(r"_PC(REL)?\d*$", kind)
                and int(m.group(3) or "0", 16) == 0):
            return ("sym", m.group(1))
        return UNKNOWN

    # Memory.

    def section_of(self, addr, size=1):
        for section in self.sections:
            if "A" in section.flags and section.holds(addr, size):
                return section
        return None

    def executable(self, addr):
        section = self.section_of(addr)
        return section is not None and "X" in section.flags

    def read_bytes(self, addr, size):
        section = self.section_of(addr, size)
        if section is None or section.nobits:
            return None
        start = section.offset + addr - section.addr
        return self.data[start:start + size]

    def read_int(self, addr, size):
        raw = self.read_bytes(addr, size)
        return None if raw is None else int.from_bytes(raw, self.order)

    def constant_word(self, addr, size):
        """What a load of size bytes from addr finds at run time, where the
        library fixes it: the value of a dynamic relocation, or the bytes
        of a section that is not written to (read-only, or read-only once
        relocated).  None where it is not known."""
        if addr in self.relocated and size == self.word:
            atom = self.relocated[addr]
            return const(self.read_int(addr, size) or 0) if atom == ("file",) else atom
        if any(a in self.relocated_bytes for a in range(addr, addr + size)):
            return None
        section = self.section_of(addr, size)
        if section is None or section.nobits:
            return None
        relro = any(lo <= addr and addr + size <= hi for lo, hi in self.relro)
        if "W" in section.flags and not relro:
            return None
        value = self.read_int(addr, size)
        return None if value is None else const(value)

    # Symbols.

    def names_at(self, addr):
        names = [s.name for s in self.by_address.get(addr, ())
                 if s.type in ("FUNC", "IFUNC", "NOTYPE")]
        if addr in self.labels and self.labels[addr] not in names:
            names.append(self.labels[addr])
        return names

    def names_function(self, name):
        """Whether a symbol of the library names the function called name,
        imported or defined."""
        return any(s.name == name and s.type in ("FUNC", "IFUNC", "NOTYPE") for s in self.symbols)

    def defined(self, name):
        """The defined function symbols of that name."""
        return [s for s in self.symbols
                if s.defined and s.name == name and s.type in ("FUNC", "IFUNC")]

    def name_of(self, addr):
        names = self.names_at(addr)
        return names[0] if names else f"code at {addr:x}"

    def function_containing(self, addr):
        best = None
        for symbol in self.symbols:
            end = symbol.value + max(symbol.size, 1)
            if symbol.defined and symbol.type == "FUNC" and symbol.value <= addr < end:
                best = symbol
        return best

    # Code.

    def insn(self, addr, mode=None):
        """The instruction at addr (in the instruction set's mode, where it
        has several), decoding a window from there if need be."""
        key = (addr, mode)
        if key not in self.code:
            self.decode(addr, mode)
        if key not in self.code:
            section = self.section_of(addr)
            if section is None or "X" not in section.flags:
                raise NotUnderstood(f"control reaches {addr:x}, which is not in the library's code")
            raise NotUnderstood(f"objdump decodes no instruction at {addr:x}")
        return self.code[key]

    def decode(self, start, mode):
        section = self.section_of(start)
        if section is None or "X" not in section.flags or (start, mode) in self.decoded:
            return
        self.decoded.add((start, mode))
        stop = min(section.addr + section.size, start + WINDOW)
        command = [self.objdump, "-d", "-w", "-z", f"--start-address={start:#x}",
                   f"--stop-address={stop:#x}"] + self.isa.objdump_options(mode) + [self.path]
        for line in run(command).splitlines():
            m = HEADER_LINE.match(line)
            if m:
                self.labels.setdefault(int(m.group(1), 16), m.group(2))
                continue
            m = CODE_LINE.match(line)
            if not m:
                continue
            addr = int(m.group(1), 16)
            size = len(m.group(2).replace(" ", "")) // 2
            if addr + LONGEST_INSTRUCTION > stop and stop < section.addr + section.size:
                # the window's end may cut an instruction here, which objdump
                # then shows as pieces of what it has: decoded again from here
                continue
            text = m.group(3).strip()
            for target, label in BRANCH_LABEL.findall(text):
                self.labels.setdefault(int(target, 16), label)
            self.code.setdefault((addr, mode), self.isa.parse_line(addr, size, text, mode))
