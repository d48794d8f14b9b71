"""What kestrovane-uci's Debug Log File costs: many `isready` lines piped through the program, each
answered with `readyok`, with the log off and with it on, and through a reference build (one
without the log, say) in the same run. Prints the lines answered per second of each, the median
of several runs taken in turn, with the start-up (an empty input) taken off, and the ratios
against the log off.

    python bench/debuglog_bench.py [--lines 1000000] [--runs 5] [--reference PROGRAM] [PROGRAM]

PROGRAM defaults to the kestrovane-uci installed beside this Python.
"""

import argparse
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# The benchmarks share kvtools with the tools beside them.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
from kvtools.programs import uci_program


def seconds(program: str, text: str) -> float:
    """How long the program takes to read `text` to its end and exit."""
    started = time.perf_counter()
    subprocess.run([program], input=text, text=True, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - started


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?", default=uci_program())
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--reference", help="another build, run in turn with the same input")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as directory:
        log = Path(directory) / "engine.log"
        lines = "isready\n" * args.lines
        cases = {"log off": (args.program, lines),
                 "log on": (args.program, f"setoption name Debug Log File value {log}\n" + lines)}
        if args.reference:
            cases = {"reference": (args.reference, lines)} | cases
        times: dict[str, list[float]] = {name: [] for name in cases}
        for _ in range(args.runs):
            for name, (program, text) in cases.items():
                start_up = seconds(program, "")
                times[name].append(seconds(program, text) - start_up)
                log.unlink(missing_ok=True)

    off = statistics.median(times["log off"])
    print(f"{args.lines} isready lines, median of {args.runs} runs in turn, start-up taken off:")
    for name, runs in times.items():
        median = statistics.median(runs)
        print(f"  {name:9} {args.lines / median:12,.0f} lines/s  ({median * 1000:7.1f} ms, "
              f"{off / median:.2f} x the speed with the log off)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
