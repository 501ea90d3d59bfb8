"""Bits derived from x in ways that are not a copy of one of its bits,
as formulas of a bit-vector and floating-point solver (z3), and the
questions the check asks of them.

A bit that the instruction sets cannot keep as one of x's bits (a sum, a
compare, a combination of the NaN test's outcome with another value) is
('z', Term): a Boolean formula over x's 32 bits (the variable x), fn's
(fn), and variables that stand for values not derived from x, each a
fresh one.  Two such values that are in fact the same are thus taken as
independent, which can only add behaviours: a question answered for all
of them holds for the routine.

The question that decides a decision on x is whether its outcome is, for
every fn and every value not derived from x, the same for any two x of
the same NaN-ness: then x steers it only through whether it is a NaN.
"""

import importlib
import importlib.util
import itertools


class _Z3:
    """z3, imported where a formula is first made: importing it costs more
    than checking most libraries, and many need no formula."""

    def __getattr__(self, name):
        global z3
        z3 = importlib.import_module("z3")
        return getattr(z3, name)


z3 = _Z3()

WIDE = 256  # Python's integers, emulated: wide enough for any sum or product here
_fresh = itertools.count()


def available():
    """Whether z3 can be imported (without importing it)."""
    return importlib.util.find_spec("z3") is not None


class Term:
    """A z3 formula, hashed and compared by identity: z3 shares equal
    terms, so equal formulas are one object."""

    __slots__ = ("e", "key")

    def __init__(self, e):
        self.e, self.key = e, e.get_id()

    def __eq__(self, other):
        return isinstance(other, Term) and self.key == other.key

    def __hash__(self):
        return self.key

    def __repr__(self):
        return f"Term({self.e})"


class Unrepresentable(Exception):
    """A bit derived from x in a way no formula here holds (a product's
    bits, a bit already given up on)."""


_X = _FN = None


def variables():
    global _X, _FN
    if _X is None:
        _X, _FN = z3.BitVec("x", 32), z3.BitVec("fn", 32)
    return _X, _FN


def is_nan_bv(v):
    return z3.UGT(v & 0x7FFFFFFF, 0x7F800000)


def is_nan_x():
    return is_nan_bv(variables()[0])


def fresh_bool():
    return z3.Bool(f"u{next(_fresh)}")


def fresh_bv(width):
    return z3.BitVec(f"v{next(_fresh)}", width)


def bool_of_bit(b):
    """The formula of one bit of the values.py kinds."""
    if b == 0 or b is False:
        return z3.BoolVal(False)
    if b == 1 or b is True:
        return z3.BoolVal(True)
    if b is None:
        return fresh_bool()
    kind = b[0]
    x, fn = variables()
    if kind in ("x", "fn"):
        e = z3.Extract(b[1], b[1], x if kind == "x" else fn) == 1
        return z3.Not(e) if b[2] else e
    if kind == "nan":
        e = is_nan_x()
        return z3.Not(e) if b[1] else e
    if kind == "z":
        return b[1].e
    raise Unrepresentable(b)


def bv_of_bits(bits):
    """A bit vector of the bits (bit 0 first)."""
    x, fn = variables()
    pieces, i, n = [], 0, len(bits)
    while i < n:
        b = bits[i]
        if isinstance(b, tuple) and b[0] in ("x", "fn") and not b[2]:
            j = i
            while (j + 1 < n and isinstance(bits[j + 1], tuple) and bits[j + 1][0] == b[0]
                   and not bits[j + 1][2] and bits[j + 1][1] == bits[j][1] + 1):
                j += 1
            var = x if b[0] == "x" else fn
            pieces.append(z3.Extract(bits[j][1], b[1], var))
            i = j + 1
            continue
        if b in (0, 1):
            j = i
            while j + 1 < n and bits[j + 1] in (0, 1):
                j += 1
            v = sum(bits[k] << (k - i) for k in range(i, j + 1))
            pieces.append(z3.BitVecVal(v, j - i + 1))
            i = j + 1
            continue
        pieces.append(z3.If(bool_of_bit(b), z3.BitVecVal(1, 1), z3.BitVecVal(0, 1)))
        i += 1
    pieces.reverse()
    return pieces[0] if len(pieces) == 1 else z3.Concat(*pieces)


# Answers by formula.  z3 gives a formula's number to another once the
# first is freed, so each answer keeps its formulas alive.
_mentions_x = {}


def mentions_x(e):
    """Whether the formula mentions the variable x."""
    key = e.get_id()
    if key in _mentions_x:
        return _mentions_x[key][0]
    if z3.is_const(e):
        found = e.decl().name() == "x"
    else:
        found = any(mentions_x(c) for c in e.children())
    _mentions_x[key] = (found, e)
    return found


def bit_of_bool(e):
    """The values.py bit of a formula: a constant, one of x's or fn's bits,
    None where x has no part in it, else ('z', Term)."""
    e = z3.simplify(e)
    if z3.is_true(e):
        return 1
    if z3.is_false(e):
        return 0
    if not mentions_x(e):
        return None
    inverted = False
    core = e
    if z3.is_not(core):
        inverted, core = True, core.arg(0)
    if z3.is_eq(core):
        lhs, rhs = core.arg(0), core.arg(1)
        if z3.is_bv_value(lhs):
            lhs, rhs = rhs, lhs
        if (z3.is_bv_value(rhs) and lhs.sort().size() == 1 and z3.is_app_of(lhs, z3.Z3_OP_EXTRACT)
                and z3.is_const(lhs.arg(0)) and lhs.params()[0] == lhs.params()[1]):
            name = lhs.arg(0).decl().name()
            if name in ("x", "fn"):
                return (name, lhs.params()[0], inverted != (rhs.as_long() == 0))
    return ("z", Term(e))


def bits_of_bv(v, width):
    """The bits (bit 0 first) of a bit vector of at least width bits."""
    return tuple(bit_of_bool(z3.Extract(i, i, v) == 1) for i in range(width))


class Wide:
    """A bit vector that computes as Python's integers do, for the
    instruction sets' arithmetic written on integers: a wide two's
    complement in which >> is the arithmetic shift of a Python integer.
    What it does not support (abs, a shift by a value) raises TypeError.
    size bounds the bits a value can have set, for bit_length."""

    __slots__ = ("v", "size")

    def __init__(self, v, size=WIDE):
        self.v, self.size = v, size

    def bit_length(self):
        """The place of the highest bit set, plus one (0 for 0), of a value
        that is not negative."""
        if self.size >= WIDE:
            raise TypeError("the length of a value of any size")
        length = z3.BitVecVal(0, WIDE)
        for i in range(self.size):
            length = z3.If(z3.Extract(i, i, self.v) == 1, z3.BitVecVal(i + 1, WIDE), length)
        return Wide(length, WIDE)

    @staticmethod
    def of(other):
        if isinstance(other, Wide):
            return other.v
        if isinstance(other, int):
            return z3.BitVecVal(other, WIDE)
        raise TypeError("not an integer")

    def __add__(self, o): return Wide(self.v + Wide.of(o))
    def __radd__(self, o): return Wide(Wide.of(o) + self.v)
    def __sub__(self, o): return Wide(self.v - Wide.of(o))
    def __rsub__(self, o): return Wide(Wide.of(o) - self.v)
    def __mul__(self, o): return Wide(self.v * Wide.of(o))
    def __rmul__(self, o): return Wide(Wide.of(o) * self.v)
    def __and__(self, o): return Wide(self.v & Wide.of(o))
    def __rand__(self, o): return Wide(Wide.of(o) & self.v)
    def __or__(self, o): return Wide(self.v | Wide.of(o))
    def __ror__(self, o): return Wide(Wide.of(o) | self.v)
    def __xor__(self, o): return Wide(self.v ^ Wide.of(o))
    def __rxor__(self, o): return Wide(Wide.of(o) ^ self.v)
    def __neg__(self): return Wide(-self.v)
    def __invert__(self): return Wide(~self.v)

    def __lshift__(self, o):
        if not isinstance(o, int):
            raise TypeError("a shift by a value")
        return Wide(self.v << o)

    def __rshift__(self, o):
        if not isinstance(o, int):
            raise TypeError("a shift by a value")
        return Wide(self.v >> o)

    def __bool__(self):
        raise TypeError("a decision inside arithmetic")


def arithmetic(fn, vecs, width):
    """The bits of fn, written on Python integers, applied to bit vectors
    some of whose bits derive from x; Unrepresentable where fn does what
    a formula here cannot."""
    try:
        args = [Wide(z3.ZeroExt(WIDE - width, bv_of_bits(v[:width])), width) for v in vecs]
        result = fn(*args)
    except (TypeError, AttributeError, z3.Z3Exception) as failure:
        raise Unrepresentable(fn) from failure
    if isinstance(result, int):
        result = Wide(z3.BitVecVal(result, WIDE))
    return bits_of_bv(result.v, width) + (0,) * (64 - width)


def combine(op, p, q):
    """A bitwise operation (and, or, xor) of two bits as a formula."""
    a, b = bool_of_bit(p), bool_of_bit(q)
    e = {"and": z3.And, "or": z3.Or, "xor": z3.Xor}[op](a, b)
    return bit_of_bool(e)


def relation(rel, a, b, width):
    """The formula of 'a rel b' on bit vectors (rel as values.holds
    takes it)."""
    va, vb = bv_of_bits(a[:width]), bv_of_bits(b[:width])
    base, unsigned = (rel[:-1], True) if rel.endswith("u") else (rel, False)
    if base == "eq":
        return va == vb
    if base == "ne":
        return va != vb
    ops = {"lt": (z3.ULT, lambda p, q: p < q), "le": (z3.ULE, lambda p, q: p <= q),
           "gt": (z3.UGT, lambda p, q: p > q), "ge": (z3.UGE, lambda p, q: p >= q)}[base]
    return ops[0](va, vb) if unsigned else ops[1](va, vb)


# The questions.

_class_cache = {}


def _solver():
    s = z3.Solver()
    s.set("timeout", 20000)
    return s


def nan_class(e, within=None):
    """Whether formula e takes the same value for any two x of the same
    NaN-ness (that both satisfy within, where given).  None where the
    solver gives no answer."""
    key = (e.get_id(), None if within is None else within.get_id())
    if key in _class_cache:
        return _class_cache[key][0]
    x, _ = variables()
    x1, x2 = z3.BitVec("x_1", 32), z3.BitVec("x_2", 32)
    s = _solver()
    s.add(is_nan_bv(x1) == is_nan_bv(x2))
    if within is not None:
        s.add(z3.substitute(within, (x, x1)), z3.substitute(within, (x, x2)))
    s.add(z3.substitute(e, (x, x1)) != z3.substitute(e, (x, x2)))
    verdict = s.check()
    answer = True if verdict == z3.unsat else False if verdict == z3.sat else None
    _class_cache[key] = (answer, e, within)
    return answer


def witnesses(e, within=None):
    """Two x of the same NaN-ness on which e differs: (x1, x2) as integers,
    or None."""
    x, _ = variables()
    x1, x2 = z3.BitVec("x_1", 32), z3.BitVec("x_2", 32)
    s = _solver()
    s.add(is_nan_bv(x1) == is_nan_bv(x2))
    if within is not None:
        s.add(z3.substitute(within, (x, x1)), z3.substitute(within, (x, x2)))
    s.add(z3.substitute(e, (x, x1)), z3.Not(z3.substitute(e, (x, x2))))
    if s.check() != z3.sat:
        return None
    model = s.model()
    return tuple(model.eval(v, model_completion=True).as_long() for v in (x1, x2))


def same_within_class(bits, within=None):
    """Whether the value of bits (values.py bits, bit 0 first) is the same
    for any two x of the same NaN-ness (that both satisfy within, where
    given), for every fn and every value not derived from x: True, two such
    x (as integers) on which it differs, or None where the solver gives no
    answer."""
    x, _ = variables()
    v = bv_of_bits(bits)
    x1, x2 = z3.BitVec("x_1", 32), z3.BitVec("x_2", 32)
    s = _solver()
    s.add(is_nan_bv(x1) == is_nan_bv(x2))
    if within is not None:
        s.add(z3.substitute(within, (x, x1)), z3.substitute(within, (x, x2)))
    s.add(z3.substitute(v, (x, x1)) != z3.substitute(v, (x, x2)))
    verdict = s.check()
    if verdict == z3.unsat:
        return True
    if verdict != z3.sat:
        return None
    model = s.model()
    return tuple(model.eval(w, model_completion=True).as_long() for w in (x1, x2))


def at_x(bits, x0):
    """The bits where x is the binary32 pattern x0: constants and bits not
    derived from x."""
    out = []
    for b in bits:
        if b in (0, 1) or b is None:
            out.append(b)
        elif b[0] == "x":
            out.append(((x0 >> b[1]) & 1) ^ int(b[2]))
        elif b[0] == "fn":
            out.append(b)
        elif b[0] == "nan":
            out.append(int(((x0 & 0x7FFFFFFF) > 0x7F800000) != b[1]))
        elif b[0] == "z":
            out.append(bit_of_bool(z3.substitute(b[1].e, (variables()[0], z3.BitVecVal(x0, 32)))))
        else:
            raise Unrepresentable(b)
    return tuple(out)


def apart(a, b):
    """Two x of the same NaN-ness, one satisfying a and one b, for one fn
    and one value of each other variable: (x1, x2) as integers; None where
    there are none; False where the solver gives no answer."""
    x, _ = variables()
    x1, x2 = z3.BitVec("x_1", 32), z3.BitVec("x_2", 32)
    s = _solver()
    s.add(is_nan_bv(x1) == is_nan_bv(x2), z3.substitute(a, (x, x1)), z3.substitute(b, (x, x2)))
    verdict = s.check()
    if verdict == z3.unsat:
        return None
    if verdict != z3.sat:
        return False
    model = s.model()
    return tuple(model.eval(v, model_completion=True).as_long() for v in (x1, x2))


def implies(p, q):
    """Whether p implies q for every value of the variables."""
    s = _solver()
    s.add(p, z3.Not(q))
    return s.check() == z3.unsat


def satisfiable(p):
    s = _solver()
    s.add(p)
    return s.check() != z3.unsat
