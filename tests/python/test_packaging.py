"""The build is one stable-ABI binary: a mis-tagged wheel still imports on the Python that built
it, so only these checks catch it."""

import zipfile
from pathlib import Path

import pytest

import kestrovane_engine as k

DIST = Path(__file__).resolve().parents[2] / "build" / "dist"


def test_installed_module_is_the_stable_abi_binary():
    assert Path(k.__file__).name == "kestrovane_engine.abi3.so"


def test_wheel_is_tagged_for_the_stable_abi_of_3_12():
    if not DIST.is_dir():
        pytest.skip("no build/dist: build the wheel with `make wheel` to check its tag")
    wheels = sorted(DIST.glob("*.whl"))
    assert len(wheels) == 1, wheels
    name, version, python_tag, abi_tag, platform_tag = wheels[0].stem.split("-")
    assert (name, version, python_tag, abi_tag) == ("kestrovane_engine", "0.1.0", "cp312", "abi3")

    with zipfile.ZipFile(wheels[0]) as wheel:
        files = set(wheel.namelist())
        metadata = wheel.read("kestrovane_engine-0.1.0.dist-info/WHEEL").decode()
        entry_points = wheel.read("kestrovane_engine-0.1.0.dist-info/entry_points.txt").decode()
    assert "kestrovane_engine.abi3.so" in files
    assert "kestrovane_engine-stubs/__init__.pyi" in files
    # The batch analysis package beside the module, typed, with its console script.
    assert {"kestrovane_analysis/cli.py", "kestrovane_analysis/py.typed"} <= files
    assert "kestrovane-analyse = kestrovane_analysis.cli:main" in entry_points.splitlines()
    assert f"Tag: cp312-abi3-{platform_tag}" in metadata.splitlines()
    assert "Root-Is-Purelib: false" in metadata.splitlines()
