"""The build is one stable-ABI binary: a mis-tagged wheel still imports on the Python that built
it, so only these checks catch it."""

import hashlib
import re
import shutil
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

import kestrovane_engine as k
from network_support import resealed

ROOT = Path(__file__).resolve().parents[2]
DIST = ROOT / "build" / "dist"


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


# The newest symbol versions the wheel's manylinux_2_34 policy allows. The repair tool checks the
# module but passes over programs in the wheel's scripts, so the UCI program is checked here too.
POLICY_LIMITS = {"GLIBC": (2, 34), "GLIBCXX": (3, 4, 29), "CXXABI": (1, 3, 13)}


def symbol_versions(binary: Path) -> dict[str, tuple[int, ...]]:
    dump = subprocess.run(["objdump", "-T", str(binary)], capture_output=True, text=True,
                          check=True).stdout
    newest: dict[str, tuple[int, ...]] = {}
    for library, version in re.findall(r"\b(GLIBCXX|GLIBC|CXXABI)_([0-9.]+)\b", dump):
        numbers = tuple(int(n) for n in version.split("."))
        newest[library] = max(newest.get(library, numbers), numbers)
    return newest


@pytest.mark.skipif(shutil.which("objdump") is None, reason="objdump (binutils) is not installed")
@pytest.mark.parametrize("binary", ["module", "kestrovane-uci"])
def test_binaries_ask_for_no_newer_runtime_than_the_policy(binary):
    path = (Path(k.__file__) if binary == "module"
            else Path(sys.executable).parent / binary)
    assert path.is_file(), path
    for library, newest in symbol_versions(path).items():
        assert newest <= POLICY_LIMITS[library], (library, newest)


CMAKE = shutil.which("cmake", path=str(ROOT / ".venv" / "bin")) or shutil.which("cmake")


def embedded_header_field(offset: int) -> int:
    network = ROOT / "nets" / k.network_name()
    return int.from_bytes(network.read_bytes()[offset:offset + 4], "little")


def named_by_content(data: bytes, directory: Path) -> Path:
    path = directory / f"kv-{hashlib.sha256(data).hexdigest()[:12]}.nnue"
    path.write_bytes(data)
    return path


# The configure step refuses a network the build could only refuse again at start-up.
@pytest.mark.skipif(CMAKE is None, reason="cmake is not installed")
@pytest.mark.parametrize("case", ["other width", "other buckets", "other mirroring", "old format",
                                  "misnamed file"])
def test_configure_refuses_a_network_the_build_cannot_embed(case, tmp_path):
    width, buckets = embedded_header_field(16), embedded_header_field(20)
    mirroring = embedded_header_field(24)
    name = k.network_name()
    if case == "other width":
        flags = [f"-DKESTROVANE_NNUE_HIDDEN={width // 2}"]
        expected = (f"the network {name} is {width} neurons wide and the build "
                    f"{width // 2}: configure with -DKESTROVANE_NNUE_HIDDEN={width}")
    elif case == "other buckets":
        flags = [f"-DKESTROVANE_NNUE_BUCKETS={buckets + 1}"]
        expected = (f"the network {name} has {buckets} output buckets and the build "
                    f"{buckets + 1}: configure with -DKESTROVANE_NNUE_BUCKETS={buckets}")
    elif case == "other mirroring":
        flags = [f"-DKESTROVANE_NNUE_MIRROR={'OFF' if mirroring else 'ON'}"]
        expected = (f"the network {name} has mirroring {mirroring} and the build "
                    f"{1 - mirroring}: configure with "
                    f"-DKESTROVANE_NNUE_MIRROR={'ON' if mirroring else 'OFF'}")
    elif case == "old format":
        data = (ROOT / "nets" / name).read_bytes()
        old = named_by_content(resealed(data[:8] + struct.pack("<I", 1) + data[12:]), tmp_path)
        flags = [f"-DKESTROVANE_NETWORK={old}"]
        expected = f"the network {old.name} has format version 1 and the build reads version 2"
    else:
        misnamed = tmp_path / "kv-000000000000.nnue"
        shutil.copyfile(ROOT / "nets" / name, misnamed)
        flags = [f"-DKESTROVANE_NETWORK={misnamed}"]
        expected = f"must be named by its content: {name}"
    configure = subprocess.run([CMAKE, "-S", str(ROOT), "-B", str(tmp_path / "build"), *flags],
                               capture_output=True, text=True)
    assert configure.returncode != 0
    # CMake wraps its messages to the terminal's width.
    assert expected in " ".join(configure.stderr.split())


# The trainer built alone embeds no network, so it can train the first one of a new width.
@pytest.mark.skipif(CMAKE is None, reason="cmake is not installed")
def test_the_trainer_alone_configures_at_a_width_no_network_has(tmp_path):
    width = embedded_header_field(16) + 128
    configure = subprocess.run([CMAKE, "-S", str(ROOT), "-B", str(tmp_path / "build"),
                                "-DKESTROVANE_TRAIN=ON", "-DKESTROVANE_UCI=OFF",
                                f"-DKESTROVANE_NNUE_HIDDEN={width}"],
                               capture_output=True, text=True)
    assert configure.returncode == 0, configure.stderr
