"""The instruction sets, one module each, and what picks them: the ELF
header's machine, class, byte order and flags give the instruction set
and the GNU triplet whose binutils read it."""

import importlib

from ..errors import NotUnderstood

# EF_ARM_ABI_FLOAT_HARD: the hard-float variant of the Arm EABI.
ARM_HARD_FLOAT = 0x400


def target(header):
    """(instruction set class, GNU triplet) of an ELF header: the module of
    that instruction set alone is imported."""
    module, name, triplet = target_names(header)
    return getattr(importlib.import_module(f".{module}", __name__), name), triplet


def target_names(header):
    """(module, class name, GNU triplet) of an ELF header's instruction set."""
    machine, is64, little = header.machine, header.is64, header.little_endian
    if machine == 62:
        return "x86", "X86", "x86_64-linux-gnu"
    if machine == 3:
        return "x86", "X86", "i686-linux-gnu"
    if machine == 183:
        return "aarch64", "AArch64", "aarch64-linux-gnu"
    if machine == 40:
        hard = header.flags & ARM_HARD_FLOAT
        return "arm", "Arm", "arm-linux-gnueabihf" if hard else "arm-linux-gnueabi"
    if machine == 22:
        return "s390x", "S390x", "s390x-linux-gnu" if is64 else "s390-linux-gnu"
    if machine == 243 and is64:
        return "riscv", "RiscV", "riscv64-linux-gnu"
    if machine in (20, 21):
        triplet = "powerpc-linux-gnu"
        if is64:
            triplet = "powerpc64le-linux-gnu" if little else "powerpc64-linux-gnu"
        return "powerpc", "PowerPC", triplet
    if machine == 8 and not is64:
        return "mips", "Mips", "mipsel-linux-gnu" if little else "mips-linux-gnu"
    raise NotUnderstood(
        f"ELF machine {machine} ({64 if is64 else 32}-bit): no table of its instructions")
