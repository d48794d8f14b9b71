"""Which build of the module the suite runs against. The sanitizer run puts its build first on
the path; a release build found earlier would pass silently, so the run names its build directory
in KESTROVANE_EXPECT_BUILD and the session refuses to start on any other."""

import os
from pathlib import Path

import pytest

import kestrovane_engine


def pytest_configure(config):
    expected = os.environ.get("KESTROVANE_EXPECT_BUILD")
    if expected is None:
        return
    imported = Path(kestrovane_engine.__file__).resolve()
    if imported.parent != Path(expected).resolve():
        raise pytest.UsageError(f"expected the module built in {expected}, imported {imported}")
