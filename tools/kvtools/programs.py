"""The programs the scripts run: the kestrovane-uci of this install, and Debian's engines, installed
when missing."""

import shutil
import subprocess
import sys
from pathlib import Path


def uci_program() -> str:
    """The kestrovane-uci that `make install` put beside the running interpreter."""
    return str(Path(sys.executable).parent / "kestrovane-uci")


def found(program: str) -> str | None:
    """The program on PATH, or in /usr/games, where Debian puts engines and a user's PATH may not
    look."""
    return shutil.which(program) or shutil.which(program, path="/usr/games")


def debian_engine(package: str, purpose: str) -> str | None:
    """The path of a Debian engine whose program is named as its package, installed for `purpose`
    when missing; None when it cannot be installed."""
    if path := found(package):
        return path
    print(f"installing Debian's {package} for {purpose}", file=sys.stderr)
    subprocess.run(["apt-get", "-o", "DPkg::Lock::Timeout=600", "install", "-y", "-qq", package],
                   check=False, stdout=subprocess.DEVNULL)
    return found(package)


def needed_engine(package: str, purpose: str) -> str:
    """As debian_engine, for a script that cannot go on without it."""
    path = debian_engine(package, purpose)
    if path is None:
        raise SystemExit(f"{package} is not installed and could not be installed "
                         f"(apt-get install {package})")
    return path
