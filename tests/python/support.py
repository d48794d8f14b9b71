"""Helpers shared by the Python test modules."""

import os
from pathlib import Path

import pytest


def arguments_of(args, kwargs):
    """Every object the call receives, with the items of list and tuple arguments."""
    values = [*args, *kwargs.values()]
    for value in list(values):
        if type(value) in (list, tuple):
            values.extend(value)
    return values


def shared_tables(*names: str) -> list[Path]:
    """The table directories `names` of the set named by KESTROVANE_TABLES: the complete 3-4 piece
    set (syzygy) and two five-piece tables (syzygy5), too large for the repository, which `make
    test` finds beside the checkout in ../shared/data, where CI has them too. Without the
    variable the test is skipped; with it, a directory missing fails the test."""
    root = os.environ.get("KESTROVANE_TABLES")
    if root is None:
        pytest.skip("KESTROVANE_TABLES names no set of the larger tables")
    directories = [Path(root) / name for name in names]
    for directory in directories:
        assert any(directory.glob("*.rtbw")), f"KESTROVANE_TABLES: no tables in {directory}"
    return directories
