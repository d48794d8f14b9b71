"""A raw pipe to the UCI program, for what a client library hides: the exact lines, the order of
answers, and what happens to the process."""

import os
import queue
import subprocess
import sys
import threading
import time
from collections.abc import Callable
from pathlib import Path

import pytest


# The sanitised run swaps in a module build; the program here would be the release one from
# .venv again, which the ordinary runs have tested already.
RELEASE_PROGRAM_ONLY = pytest.mark.skipif("KESTROVANE_EXPECT_BUILD" in os.environ,
                                          reason="the sanitised run builds the module, not this "
                                                 "program")


def uci_program() -> str:
    """The kestrovane-uci installed beside the interpreter running the tests (`make install`), or
    the build named by KESTROVANE_UCI (a sanitised one, or an older one to compare)."""
    path = Path(os.environ.get("KESTROVANE_UCI") or Path(sys.executable).parent / "kestrovane-uci")
    if not path.exists():
        raise FileNotFoundError(f"{path} is missing: run `make install`")
    return str(path.resolve())


class UciPipe:
    def __init__(self, preexec_fn: Callable[[], None] | None = None,
                 cwd: Path | None = None, greet: bool = True) -> None:
        """`preexec_fn` runs in the child before the program starts, to limit its resources;
        `cwd` is the directory it runs in, where a relative file name lands. With `greet`, a
        first isready is answered before anything else is sent, so that what the program says
        then (the evaluation in use, kept in `greeting`) precedes what a test asks for."""
        self.process = subprocess.Popen([uci_program()], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1,
                                        preexec_fn=preexec_fn, cwd=cwd)
        self.lines: queue.Queue[str | None] = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.greeting = self.answers() if greet else []

    def _read(self) -> None:
        assert self.process.stdout
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, *lines: str) -> None:
        assert self.process.stdin
        for line in lines:
            self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def until(self, prefix: str, timeout: float = 20.0) -> list[str]:
        """Every line up to and including the first that starts with `prefix`."""
        seen: list[str] = []
        deadline = time.monotonic() + timeout
        while True:
            line = self.lines.get(timeout=max(deadline - time.monotonic(), 0.001))
            if line is None:
                raise EOFError(f"output ended before {prefix!r}: {seen[-5:]}")
            seen.append(line)
            if line.startswith(prefix):
                return seen

    def answers(self, *lines: str) -> list[str]:
        """What the program writes in reply to `lines`: all up to the readyok of an isready."""
        self.send(*lines, "isready")
        return self.until("readyok")[:-1]

    def nothing_for(self, seconds: float) -> bool:
        try:
            line = self.lines.get(timeout=seconds)
        except queue.Empty:
            return True
        self.lines.put(line)
        return False

    def rest(self, timeout: float = 10.0) -> list[str]:
        """Every line still to come, up to the end of the output."""
        seen: list[str] = []
        deadline = time.monotonic() + timeout
        while (line := self.lines.get(timeout=max(deadline - time.monotonic(), 0.001))) is not None:
            seen.append(line)
        return seen

    def close(self) -> int:
        if self.process.poll() is None:
            assert self.process.stdin
            try:
                self.process.stdin.close()
            except BrokenPipeError:
                pass
        try:
            return self.process.wait(timeout=10)
        finally:
            if self.process.poll() is None:
                self.process.kill()
