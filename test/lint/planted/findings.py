"""A finding of pyflakes' and one of pycodestyle's: the lint tests run them
on this file and must fail."""
import os


def spacing( value ):
    return value
