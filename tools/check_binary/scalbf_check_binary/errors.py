"""The three ways a check ends short of a pass."""


class Rejected(Exception):
    """The code reads x where the routine may not: exit status 1."""


class NotUnderstood(Exception):
    """The check cannot follow the code, so it establishes nothing: exit
    status 3."""


class UsageError(Exception):
    """A bad command line, a missing tool or no such symbol: exit status 2."""
