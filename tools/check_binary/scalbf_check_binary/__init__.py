"""Checks which instructions of a shared object's __ieee754_scalbf read x.

Reads the routine's machine code, as GNU objdump decodes it, and follows
x, its first operand, along every path into the library's own code that
it reaches: it passes only where x is read by nothing but the NaN test,
the multiply by fn, the divide by -fn and the hand-over to scalbnf
(analysis.py states the rule).  It does not establish what the values
are: that the NaN branch leads to the multiply, the rounding, the flags,
what is done with fn; those rest on the exhaustive sweeps.  It trusts
GNU binutils, the target's calling convention and its tables of what
each instruction does (isa/).
"""
