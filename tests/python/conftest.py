"""Which build of the module the suite runs against. The sanitizer run puts its build first on
the path; a release build found earlier would pass silently, so the run names its build directory
in KESTROVANE_EXPECT_BUILD and the session refuses to start on any other. Also the two ways the
UCI tests talk to kestrovane-uci, and the analyser's Dask cluster."""

import os
from pathlib import Path

import chess.engine
import pytest

import kestrovane_engine
from uci_pipe import UciPipe, uci_program


def pytest_configure(config):
    expected = os.environ.get("KESTROVANE_EXPECT_BUILD")
    if expected is None:
        return
    imported = Path(kestrovane_engine.__file__).resolve()
    if imported.parent != Path(expected).resolve():
        raise pytest.UsageError(f"expected the module built in {expected}, imported {imported}")


@pytest.fixture(scope="module")
def cluster():
    """A Dask cluster of two worker processes for the analyser's cluster path, one per test
    module, whose processes so end with it."""
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as local, \
            distributed.Client(local) as client:
        yield client


@pytest.fixture
def engine():
    """kestrovane-uci as python-chess drives it."""
    with chess.engine.SimpleEngine.popen_uci([uci_program()], timeout=30) as client:
        yield client


@pytest.fixture
def pipe():
    """kestrovane-uci on a raw pipe, which must exit cleanly on quit."""
    uci = UciPipe()
    yield uci
    uci.send("quit")
    assert uci.close() == 0
