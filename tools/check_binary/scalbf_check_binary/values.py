"""What a register, a stack slot or the flags hold.

A value is a frozenset of atoms: the alternatives that the paths meeting at
a place may leave there.  The atoms:

  ('unk',)              anything not derived from x
  ('const', v)          a known integer of 64 bits
  ('stack', off)        the stack pointer at entry plus off bytes
  ('sym', name)         the address of the function called name, found
                        through a dynamic relocation
  ('ret',)              the address the routine returns to
  ('fp', who, negated)  the floating-point value of x or fn (who is 'x' or
                        'fn'), or its negation
  ('bits', vec)         an integer known bit by bit (64 bits, bit 0 first)
  ('cmp', where, a, b, signed, kind)
                        flags (a condition register, a condition code) set
                        at where by comparing the bit vectors a and b; kind
                        says which relations they tell (below)

and those of one instruction set: Arm's flags of a logical operation with
the shifter's carry ('logic'), Arm's and AArch64's flags as their four bits
N, Z, C, V ('nzcv': a conditional compare's immediate, a floating-point
compare), x86's flags of a floating-point compare as the bits lt, eq, gt,
unordered ('fcmp'), s390x's condition code as one bit for each of its four
values ('cc4'), PowerPC's condition-register bits one by one
('crbits'), s390x's test under mask ('tm') and a general register parked
in a floating-point one ('raw'); atom_bits lists the bits each holds.

A bit of a vector is 0, 1, None (not known, not derived from x),
('x', i, inverted) or ('fn', i, inverted) (bit i of x or of fn), ('nan', inverted)
(whether x is a NaN, the outcome of the NaN test, or its inversion), or a bit
derived from x in a way the check does not follow: ('poison', where), or
('mixed', where) for the NaN test's outcome combined with another value.
"""

import itertools

from . import symbolic
from .errors import NotUnderstood, Rejected

MASK64 = (1 << 64) - 1
UNKNOWN = ("unk",)
V_UNKNOWN = frozenset([UNKNOWN])
RETURN_ADDRESS = ("ret",)
X = ("fp", "x", False)
FN = ("fp", "fn", False)
ADDRESS_KINDS = ("stack", "sym", "ret")
# The floating-point values the check follows, by who they are: the
# operands, the values the routine may return (the product, the quotient,
# scalbnf's result, the run-time 0/0 and the difference it divides) and
# rintf's result.  Those derived from x are the operand itself, the product,
# the quotient and scalbnf's result; whose bits are kept, those and fn.
DERIVED_FP = ("x", "x*fn", "x/-fn", "scalbnf")
KEPT_FP = DERIVED_FP + ("fn",)
PRODUCT = ("fp", "x*fn", False)
QUOTIENT = ("fp", "x/-fn", False)
SCALED = ("fp", "scalbnf", False)
DIFFERENCE = ("fp", "fn-fn", False)
NOT_WHOLE = ("fp", "0/0", False)
ROUNDED = ("fp", "rintf", False)
# What the routine may return: each exactly, never negated or changed.
RESULTS = frozenset([PRODUCT, QUOTIENT, SCALED, NOT_WHOLE])

# Which relations flags of each kind tell:
#   'compare'  flags of a - b, as a compare sets them: every relation;
#   'test'     flags of a compared with b = 0 by a logical operation, which
#              clears carry and overflow: every relation as well;
#   'result'   flags of an arithmetic result a (b = 0): equal, not equal
#              and the sign, not the carry or overflow.


def value(*atoms):
    return frozenset(atoms)


def const(v):
    return ("const", v & MASK64)


# ---------------------------------------------------------------------------
# Bits.
# ---------------------------------------------------------------------------


def is_symbolic(b):
    return type(b) is tuple


def bit_from_x(b):
    """Whether a bit is derived from x: one of its bits, the NaN test's
    outcome, or x in a way not followed."""
    return is_symbolic(b) and b[0] != "fn"


def bit_not(b):
    if b == 0 or b == 1:
        return 1 - b
    if is_symbolic(b):
        if b[0] in KEPT_FP:
            return (b[0], b[1], not b[2])
        if b[0] == "nan":
            return ("nan", not b[1])
        if b[0] == "z":
            return symbolic.bit_of_bool(symbolic.z3.Not(b[1].e))
    return b


def complementary(p, q):
    return is_symbolic(p) and p[0] in KEPT_FP + ("nan",) and bit_not(p) == q


# The kinds of bits a formula can hold (symbolic.py).
FORMULA_KINDS = ("x", "fn", "nan", "z")


def combine(op, p, q):
    """A bit that is op (and, or, xor) of p and q where the rules of the
    constants do not settle it: a formula where x's bits or the NaN test's
    outcome are among them, else what combine_unknown gives."""
    derived = [b for b in (p, q) if is_symbolic(b) and b[0] in ("x", "nan", "z")]
    if derived and all(b in (0, 1, None) or (is_symbolic(b) and b[0] in FORMULA_KINDS)
                       for b in (p, q)):
        return symbolic.combine(op, p, q)
    return combine_unknown(p, q)


def combine_unknown(p, q):
    """A bit that depends on p and q in a way the check does not follow."""
    for b in (p, q):
        if is_symbolic(b) and b[0] == "poison":
            return b
    for b in (p, q):
        if is_symbolic(b) and b[0] in DERIVED_FP + ("z",):
            return ("poison", None)
    for b in (p, q):
        if is_symbolic(b) and b[0] == "mixed":
            return b
    for b in (p, q):
        if is_symbolic(b) and b[0] == "nan":
            return ("mixed", None)
    return None


def _absorbing(p, q, dominant, op):
    if p == dominant or q == dominant:
        return dominant
    if p == 1 - dominant:
        return q
    if q == 1 - dominant:
        return p
    if p == q and p is not None:
        return p
    if complementary(p, q):
        return dominant
    return combine(op, p, q)


def bit_and(p, q):
    return _absorbing(p, q, 0, "and")


def bit_or(p, q):
    return _absorbing(p, q, 1, "or")


def bit_xor(p, q):
    if p == 0:
        return q
    if q == 0:
        return p
    if p == 1:
        return bit_not(q)
    if q == 1:
        return bit_not(p)
    if p == q and is_symbolic(p) and p[0] in KEPT_FP + ("nan", "z"):
        return 0
    if complementary(p, q):
        return 1
    return combine("xor", p, q)


# The bitwise operations of two registers, by the names the instruction
# sets give them.
BITWISE = {
    "and": bit_and,
    "or": bit_or,
    "xor": bit_xor,
    "andc": lambda p, q: bit_and(p, bit_not(q)),
    "orc": lambda p, q: bit_or(p, bit_not(q)),
    "xnor": lambda p, q: bit_xor(p, bit_not(q)),
    "nor": lambda p, q: bit_not(bit_or(p, q)),
    "nand": lambda p, q: bit_not(bit_and(p, q)),
}


# ---------------------------------------------------------------------------
# Bit vectors: 64-tuples, bit 0 first.
# ---------------------------------------------------------------------------

ZERO = (0,) * 64
UNKNOWN_BITS = (None,) * 64


def vec_of_int(v):
    return tuple((v >> i) & 1 for i in range(64))


def int_of_vec(vec, width=64):
    """The integer of the low width bits, or None where one is not known."""
    if all(b == 0 or b == 1 for b in vec[:width]):
        return sum(b << i for i, b in enumerate(vec[:width]))
    return None


def vec_of(atom):
    """The 64 bits of an integer atom."""
    kind = atom[0]
    if kind == "const":
        return vec_of_int(atom[1])
    if kind == "bits":
        return atom[1]
    if kind == "fp":
        return float_bits(atom) + (None,) * 32
    return UNKNOWN_BITS


def atom_of_vec(vec):
    if all(b == 0 or b == 1 for b in vec):
        return const(sum(b << i for i, b in enumerate(vec)))
    if all(b is None for b in vec):
        return UNKNOWN
    # known in part: a constant written into part of a register keeps the
    # bits that a compare of that part reads
    return ("bits", tuple(vec))


def operand_bits(who, negated=False):
    """The 32 bits of binary32 x or fn, the sign inverted for a negation."""
    return tuple((who, i, negated and i == 31) for i in range(32))


def float_bits(atom):
    """The binary32 bit pattern of a floating-point register's value."""
    kind = atom[0]
    if kind == "fp":
        if atom[1] not in KEPT_FP:
            return (None,) * 32
        return operand_bits(atom[1], atom[2])
    if kind == "const":
        return vec_of_int(atom[1])[:32]
    if kind == "bits":
        return atom[1][:32]
    return (None,) * 32


def to_float(atom):
    """The value of a floating-point register whose binary32 pattern is the
    low 32 bits of atom: x or fn where those are its bits, the sign maybe
    inverted; other bits of x are kept as bits, which no floating-point
    operation may read."""
    if atom[0] == "fp":
        return atom
    bits = vec_of(atom)[:32]
    for who in KEPT_FP:
        if bits[:31] == operand_bits(who)[:31] and bits[31] in ((who, 31, False), (who, 31, True)):
            return ("fp", who, bits[31][2])
    return atom_of_vec(bits + (0,) * 32)


def negated(atom):
    """The floating-point negation of a register's value: its sign bit
    inverted."""
    if atom[0] == "fp":
        return ("fp", atom[1], not atom[2])
    bits = float_bits(atom)
    return to_float(atom_of_vec(bits[:31] + (bit_not(bits[31]),) + (0,) * 32))


def atom_bits(atom):
    """The bits an atom holds: of an integer, of the operands of flags, or
    flags one by one (the instruction sets' own kinds of flags: 'logic',
    a logical result and its carry; 'crbits', a condition field)."""
    kind = atom[0]
    if kind == "bits":
        return atom[1]
    if kind == "cmp":
        return atom[2] + atom[3]
    if kind == "logic":
        return atom[2] + (atom[3],)
    if kind == "crbits":
        return atom[1]
    if kind == "nzcv":
        return atom[1:5]
    if kind in ("fcmp", "cc4"):
        return atom[2]
    if kind == "tm":
        return atom[2]
    if kind == "raw":
        return atom_bits(atom[1])
    return ()


def map_atom_bits(atom, fn):
    """atom with fn applied to each of the bit vectors it holds."""
    kind = atom[0]
    if kind == "bits":
        return atom_of_vec(fn(atom[1]))
    if kind == "cmp":
        return atom[:2] + (fn(atom[2]), fn(atom[3])) + atom[4:]
    if kind == "logic":
        return atom[:2] + (fn(atom[2]), fn((atom[3],))[0])
    if kind == "crbits":
        return (kind, fn(atom[1]))
    if kind == "nzcv":
        return (kind,) + tuple(fn(atom[1:5]))
    if kind in ("fcmp", "cc4"):
        return (kind, atom[1], fn(atom[2]))
    if kind == "tm":
        return atom[:2] + (fn(atom[2]), atom[3])
    return atom


def atom_from_x(atom):
    if atom[0] == "fp":
        return atom[1] in DERIVED_FP
    return any(bit_from_x(b) for b in atom_bits(atom))


def from_x(val):
    return any(atom_from_x(a) for a in val)


def lift(fn, *vals):
    """fn applied to each combination of the alternatives of vals."""
    return frozenset(fn(*atoms) for atoms in itertools.product(*vals))


def join_values(a, b):
    """Where paths meet: the alternatives of both, those not derived from x
    and not addresses made one, which keeps the bits known alike in all of
    them (a helper's results 0 to 7, each loaded as a word, leave the high
    word zero, which a jump table's bound on the low word needs)."""
    if a == b:
        return a
    alternatives = a | b
    kept = {t for t in alternatives if atom_from_x(t) or t[0] in ("fp",) + ADDRESS_KINDS}
    merged = [vec_of(t) for t in alternatives - kept]
    if merged:
        kept.add(atom_of_vec(tuple(bits[0] if bits[0] in (0, 1) and len(set(bits)) == 1 else None
                                   for bits in zip(*merged))))
    if len(kept) > 16:
        raise NotUnderstood("too many alternatives meet in one place")
    return frozenset(kept)


def vec_zext(vec, width):
    return tuple(vec[:width]) + (0,) * (64 - width)


def vec_sext(vec, width):
    return tuple(vec[:width]) + (vec[width - 1],) * (64 - width)


def vec_shl(vec, n, width):
    if n >= width:
        return ZERO
    return vec_zext((0,) * n + tuple(vec[: width - n]), width)


def vec_shr(vec, n, width, arithmetic=False):
    fill = vec[width - 1] if arithmetic else 0
    if n >= width:
        return vec_zext((fill,) * width, width)
    return vec_zext(tuple(vec[n:width]) + (fill,) * n, width)


def vec_rotl(vec, n, width):
    n %= width
    part = tuple(vec[:width])
    return vec_zext(part[width - n:] + part[: width - n], width)


def vec_insert(old, new, lo, width):
    return tuple(old[:lo]) + tuple(new[:width]) + tuple(old[lo + width:])


def vec_map(op, *vecs):
    return tuple(op(*bits) for bits in zip(*vecs))


def vec_not(vec):
    return tuple(bit_not(b) for b in vec)


# A shift or rotation by a constant, by the names the instruction sets
# give it.
SHIFT_KINDS = {
    "lsl": "left", "sll": "left", "shl": "left", "sal": "left", "slw": "left", "sld": "left",
    "lsr": "right", "srl": "right", "shr": "right", "srw": "right", "srd": "right",
    "asr": "arithmetic", "sra": "arithmetic", "sar": "arithmetic", "sraw": "arithmetic",
    "srad": "arithmetic",
    "ror": "rotate right", "rotr": "rotate right",
    "rol": "rotate left", "rll": "rotate left", "rotl": "rotate left",
}


def shift(kind, vec, n, width):
    """vec shifted or rotated (SHIFT_KINDS) by n within width."""
    kind = SHIFT_KINDS.get(kind, kind)
    if kind == "left":
        return vec_shl(vec, n, width)
    if kind == "right":
        return vec_shr(vec, n, width)
    if kind == "arithmetic":
        return vec_shr(vec, n, width, arithmetic=True)
    if kind == "rotate right":
        return vec_rotl(vec, width - n % width, width)
    return vec_rotl(vec, n, width)


def unfollowed(vecs, width):
    """The bits of a result that depends on the bits of vecs in a way the
    check does not follow: poison if x's bits are among them, mixed if the
    NaN test's outcome is, else unknown."""
    bit = None
    for vec in vecs:
        for b in vec[:width]:
            bit = combine_unknown(bit, b) if is_symbolic(b) and b[0] != "fn" else bit
    return vec_zext((bit,) * width, width)


def substitute_nan(vec, is_nan):
    """vec with the NaN test's outcome, where it is decided, put in."""
    return tuple(int(is_nan != b[1]) if is_symbolic(b) and b[0] == "nan" else b for b in vec)


def arithmetic(fn, vecs, width):
    """The bits of fn (on Python integers of width bits) applied to vecs:
    computed where the operands are known, and where they are known but for
    the NaN test's outcome, once for each outcome."""
    known = [int_of_vec(v, width) for v in vecs]
    mask = (1 << width) - 1
    if all(k is not None for k in known):
        return vec_zext(vec_of_int(fn(*known) & mask), width)
    open_bits = {b for v in vecs for b in v[:width] if b not in (0, 1)}
    if open_bits and all(is_symbolic(b) and b[0] == "nan" for b in open_bits):
        outcomes = []
        for is_nan in (False, True):
            ints = [int_of_vec(substitute_nan(v, is_nan), width) for v in vecs]
            outcomes.append(vec_of_int(fn(*ints) & mask))
        return vec_zext(
            tuple(a if a == b else ("nan", bool(a)) for a, b in zip(*outcomes)), width
        )
    if any(bit_from_x(b) for b in open_bits) and all(
            b is None or (is_symbolic(b) and b[0] in FORMULA_KINDS) for b in open_bits):
        try:
            return symbolic.arithmetic(fn, vecs, width)
        except symbolic.Unrepresentable:
            pass
    return unfollowed(vecs, width)


def vec_add(a, b, width, subtract=False, carry=0):
    """a + b + carry, or a - b - carry (carry a bit): known where the
    operands are, and a + 0 and a + a (a shift) whatever they hold."""
    if carry == 0 and all(q == 0 for q in b[:width]):
        return vec_zext(a, width)
    if not subtract and carry == 0 and all(p == 0 for p in a[:width]):
        return vec_zext(b, width)
    if not subtract and carry == 0 and a[:width] == b[:width] and not any(
        is_symbolic(p) and p[0] in ("poison", "mixed") for p in a[:width]
    ):
        return vec_shl(a, 1, width)
    c = (carry,) + (0,) * 63
    if subtract:
        high = max((i + 1 for i in range(width) if a[i] != 0 or b[i] != 0), default=0)
        if carry == 0 and high < width:
            # Both operands fit in the low bits: the bits above are all the
            # borrow, whether a < b unsigned, which is a compare.
            borrow = settled_bit(lambda: relation_bit(
                ("cmp", None, a[:high], b[:high], False, "compare"), "ltu", "a subtraction"), None)
            low = arithmetic(lambda p, q, r: p - q - r, [a, b, c], high)
            return vec_zext(low[:high] + (borrow,) * (width - high), width)
        return arithmetic(lambda p, q, r: p - q - r, [a, b, c], width)
    return arithmetic(lambda p, q, r: p + q + r, [a, b, c], width)


def stamp(vec, where):
    """vec with its new poison and mixed bits marked as made at where."""
    if not any(is_symbolic(b) and b[0] in ("poison", "mixed") and b[1] is None for b in vec):
        return vec
    return tuple(
        (b[0], where) if is_symbolic(b) and b[0] in ("poison", "mixed") and b[1] is None else b
        for b in vec
    )


def first_unfollowed(vals):
    """The first poison or mixed bit of the values, if any."""
    for val in vals:
        for atom in val:
            for b in atom_bits(atom):
                if is_symbolic(b) and b[0] in ("poison", "mixed"):
                    return b
    return None


# ---------------------------------------------------------------------------
# Relations on flags, and the NaN test.
#
# A compare of x's bits is the NaN test when it holds for exactly the NaNs
# (or for exactly the other values).  Whether x is a NaN depends on each of
# its bits 0 to 30 and not on its sign, so a compare that leaves out one of
# those bits is no NaN test.  Where the compared integer holds them in
# order, as m * 2**p beside constant bits K (and maybe the sign), it grows
# with the magnitude m, piecewise where a signed relation reads m's top bit
# as its sign: its relation with a constant then holds on one side of a
# threshold in each piece, and the points below settle it exactly.
# ---------------------------------------------------------------------------

INFINITY_MAGNITUDE = 0x7F800000
MAGNITUDE_POINTS = (0, 0x3FFFFFFF, 0x40000000, INFINITY_MAGNITUDE)
NAN_POINTS = (INFINITY_MAGNITUDE + 1, 0x7FFFFFFF)

RELATIONS = {
    "eq": lambda a, b: a == b,
    "ne": lambda a, b: a != b,
    "lt": lambda a, b: a < b,
    "le": lambda a, b: a <= b,
    "gt": lambda a, b: a > b,
    "ge": lambda a, b: a >= b,
}
SWAPPED = {"eq": "eq", "ne": "ne", "lt": "gt", "gt": "lt", "le": "ge", "ge": "le"}


def holds(rel, a, b, width):
    """Whether a rel b holds for integers of width bits; rel ends in 'u'
    for an unsigned relation."""
    base, signed = (rel[:-1], False) if rel.endswith("u") else (rel, True)
    if signed:
        a -= (a >> (width - 1)) << width
        b -= (b >> (width - 1)) << width
    return RELATIONS[base](a, b)


def relation_bit(flags, rel, where):
    """The bit that says whether relation rel holds on flags (a 'cmp' atom):
    0, 1, None, the NaN test's outcome, or a failure where x decides it
    otherwise.  rel is a relation of RELATIONS, with 'u' for unsigned, or
    'sign' / 'nosign' for the sign of the result."""
    _, made, a, b, signed, kind = flags
    width = len(a)
    if signed is False and rel in ("lt", "le", "gt", "ge"):
        rel += "u"
    if rel in ("sign", "nosign"):
        if kind == "compare":
            a = vec_add(a + (0,) * (64 - width), b + (0,) * (64 - width), width, True)[:width]
            b = (0,) * width
        rel = "lt" if rel == "sign" else "ge"
    elif kind == "result" and rel not in ("eq", "ne"):
        if any(bit_from_x(e) for e in a + b):
            raise NotUnderstood(
                f"{where}: a condition on the carry or overflow of an operation on x"
            )
        return None
    open_bits = {e for e in a + b if e not in (0, 1)}
    if not any(bit_from_x(e) for e in open_bits):
        if open_bits:
            return None
        return int(holds(rel, int_of_vec(a, width), int_of_vec(b, width), width))
    derived = {e for e in open_bits if bit_from_x(e)}
    for e in derived:
        if e[0] == "poison":
            raise Rejected(f"{where}: a decision on x's bits, changed at {e[1]:x}"
                           if e[1] is not None else f"{where}: a decision on x's bits")
        if e[0] in DERIVED_FP and e[0] != "x":
            raise Rejected(f"{where}: a decision on the bits of {describe_fp(e[0])}")
        if e[0] == "mixed":
            raise NotUnderstood(
                f"{where}: a decision on the NaN test's outcome combined with another value, or "
                f"on x in a way the check does not follow (at {e[1]:x})"
            )
    if all(e[0] == "nan" for e in derived) and derived == open_bits:
        outcomes = [
            holds(rel, int_of_vec(substitute_nan(a, n), width),
                  int_of_vec(substitute_nan(b, n), width), width)
            for n in (False, True)
        ]
        if outcomes[0] == outcomes[1]:
            return int(outcomes[0])
        return ("nan", outcomes[0])
    if all(e[0] == "x" for e in derived) and derived == open_bits:
        # The magnitude compare, recognised from where its threshold falls;
        # any other compare of x's bits is a formula, which the decision
        # that reads it judges by what it computes.
        try:
            return nan_test(a, b, rel, where)
        except (Rejected, NotUnderstood):
            pass
    return symbolic.bit_of_bool(symbolic.relation(rel, a, b, width))


def describe_fp(who):
    return {"x*fn": "the product x * fn", "x/-fn": "the quotient x / -fn",
            "scalbnf": "scalbnf's result"}.get(who, who)


def settled_bit(fn, where):
    """The bit fn() gives, kept for later where it derives from x in a way
    that fails: materialised flags fail only where they are used."""
    try:
        return fn()
    except Rejected:
        return ("poison", where)
    except NotUnderstood:
        return ("mixed", where)


# Values of x at which a compare that is the NaN test must tell NaNs from
# the others: zero, ones, infinity, the largest finite, NaNs of several
# payloads, each with both signs.
WITNESSES = tuple(m | s for m in (0, 1, 0x3F800000, 0x007FFFFF, 0x7F000000, 0x7F7FFFFF,
                                  INFINITY_MAGNITUDE, 0x7F800001, 0x7FC00000, 0x7FFFFFFF,
                                  0x7FA00000, 0x7F800100)
                  for s in (0, 0x80000000))


def compared_value(a, x):
    """The integer that the compared bits a hold for a value x (its bits)."""
    bits = [e if e in (0, 1) else ((x >> e[1]) & 1) ^ e[2] for e in a]
    return int_of_vec(tuple(bits) + (0,) * (64 - len(bits)), len(bits))


def refute(a, b, rel, where):
    """Fails where a compare of x's bits, however they are arranged, gives
    some value of x the wrong outcome for the NaN test."""
    c = int_of_vec(b, len(b))
    outcomes = {False: set(), True: set()}
    for x in WITNESSES:
        outcomes[(x & 0x7FFFFFFF) > INFINITY_MAGNITUDE].add(
            holds(rel, compared_value(a, x), c, len(a)))
    if any(len(v) != 1 for v in outcomes.values()) or outcomes[True] == outcomes[False]:
        raise Rejected(f"{where}: a compare of x's bits that does not tell the NaNs from the "
                       f"other values: not the NaN test")


def nan_test(a, b, rel, where):
    """The NaN test's outcome (('nan', False), or its inversion) for 'a rel b' with
    x's bits on one side; a failure for any other compare of x."""
    if not any(bit_from_x(e) for e in a):
        a, b = b, a
        base = rel.rstrip("u") if rel not in ("eq", "ne") else rel
        rel = SWAPPED[base] + rel[len(base):]
    width = len(a)
    if any(bit_from_x(e) for e in b):
        raise Rejected(f"{where}: x's bits are compared with x's bits")
    present = {e[1] for e in a if is_symbolic(e) and e[0] == "x"}
    if not set(range(31)) <= present:
        raise Rejected(
            f"{where}: a compare of x's bits that leaves out some of its magnitude: "
            f"not the NaN test"
        )
    if any(e not in (0, 1) and not (is_symbolic(e) and e[0] == "x") for e in a + b):
        raise NotUnderstood(f"{where}: x's bits are compared with a value the check does not know")
    # v < 1 and v >= 1, unsigned, are v == 0 and v != 0; so are v <= 0, v > 0
    if int_of_vec(b, len(b)) in (0, 1) and rel in ("ltu", "geu", "leu", "gtu"):
        c = int_of_vec(b, len(b))
        if (rel, c) in (("ltu", 1), ("leu", 0)):
            rel = "eq"
        elif (rel, c) in (("geu", 1), ("gtu", 0)):
            rel = "ne"
    if rel in ("eq", "ne"):
        # x's bits, each in place or inverted, equal to a constant: a set of
        # x that fixes each of those bits, which the NaNs are not
        raise Rejected(f"{where}: x's bits are tested for equality: not the NaN test")
    # The bits above the topmost of x's that repeat it, as a sign extension
    # makes, keep the compared integer growing with what lies below them.
    top = max(pos for pos, e in enumerate(a) if e not in (0, 1))
    first = top
    while first > 0 and a[first - 1] == a[top]:
        first -= 1
    positions, sign = {}, None
    for pos, e in enumerate(a):
        if e in (0, 1) or pos > first:
            continue
        if e[0] == "x" and not e[2] and e[1] not in positions and e[1] != 31:
            positions[e[1]] = pos
        elif e[0] == "x" and not e[2] and e[1] == 31 and sign is None:
            sign = pos
        else:
            refute(a, b, rel, where)
            raise NotUnderstood(f"{where}: a compare of x's bits inverted or repeated")
    p = positions[0]
    if any(positions[i] != p + i for i in range(31)):
        refute(a, b, rel, where)
        raise NotUnderstood(f"{where}: a compare of x's magnitude bits out of order")
    c = int_of_vec(b, width)
    outcomes = set()
    for extra in [0] if sign is None else [0, 1 << 31]:
        below = {holds(rel, compared_value(a, extra | m), c, width) for m in MAGNITUDE_POINTS}
        above = {holds(rel, compared_value(a, extra | m), c, width) for m in NAN_POINTS}
        if len(below) != 1 or below != {not v for v in above}:
            raise Rejected(
                f"{where}: a compare of x's magnitude with {c:#x} that does not tell the NaNs "
                f"from the other values: not the NaN test"
            )
        outcomes.add(above.pop())
    if len(outcomes) != 1:
        raise Rejected(f"{where}: a compare whose outcome depends on x's sign: not the NaN test")
    return ("nan", not outcomes.pop())
