"""How soon Ctrl-C stops a long call: a child process busy in search_depth, best_move or perft
gets a real SIGINT, and the time from the signal to its KeyboardInterrupt is taken on the
system-wide monotonic clock. Prints the median and the largest over several runs.

    python bench/interrupt_bench.py [--runs 9]
"""

import argparse
import signal
import statistics
import subprocess
import sys
import textwrap
import time
from pathlib import Path

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
CALLS = {
    "search_depth": f"k.search_depth({START!r}, 40)",
    "best_move": f"k.best_move({START!r}, 3_600_000, 3_600_000)",
    "perft": f"k.perft({KIWIPETE!r}, 9)",
}
CHILD = textwrap.dedent(
    """
    import signal, time
    import kestrovane_engine as k
    signal.signal(signal.SIGINT, signal.default_int_handler)
    k.init()
    print("ready", flush=True)
    try:
        {call}
    except KeyboardInterrupt:
        print(time.monotonic(), flush=True)
    """
)


def latency_ms(call: str) -> float:
    """Milliseconds from the SIGINT to the child's KeyboardInterrupt, with the child in `call`."""
    child = subprocess.Popen([sys.executable, "-c", CHILD.format(call=call)],
                             stdout=subprocess.PIPE, text=True)
    assert child.stdout
    try:
        if child.stdout.readline() != "ready\n":
            raise RuntimeError("the child did not start")
        time.sleep(0.5)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        caught = float(child.communicate(timeout=60)[0])
    finally:
        child.kill()
        child.wait()
    return (caught - sent) * 1000


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, help="unused: the installed module is measured")
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    print(f"Ctrl-C latency, {args.runs} runs each (signal to KeyboardInterrupt)")
    for name, call in CALLS.items():
        runs = [latency_ms(call) for _ in range(args.runs)]
        print(f"  {name:<13} median {statistics.median(runs):6.1f} ms   max {max(runs):6.1f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
