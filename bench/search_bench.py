"""Search speed, the bench signature and time control, with Debian's Ethereal as a reference.

    python bench/search_bench.py --build build/bench [--runs 3]

Prints, in one run:
- the C++ bench (search_bench): the bench positions searched to the bench depth after one reset,
  "Nodes searched: N" (checked against bench/SIGNATURE) and nodes per second, median of runs;
  time to depth for the start position;
- the cost of the first call from Python: init() in a fresh interpreter, and a first best_move
  without init();
- how far best_move overshoots its hard cap;
- Ethereal's nodes per second on the same positions (`go depth`, one thread) and the ratio.

Node counts differ in kind between engines (here a horizon node that enters the quiescence
search counts twice), so the ratio compares speed of node processing, not strength.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

import kestrovane_engine as engine

# The benchmarks share kvtools with the tools beside them.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
from kvtools.measure import bench_positions, check_signature
from kvtools.programs import debian_engine

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def run_core_bench(program: Path, runs: int, ttd: int) -> tuple[int, float, float]:
    """Signature, median wall-clock nodes/s and median CPU-time nodes/s of the C++ bench."""
    out = subprocess.run([str(program), "--runs", str(runs), "--ttd", str(ttd)],
                         check=True, capture_output=True, text=True).stdout
    print(out, end="")
    if (total := re.search(r"^Nodes searched: (\d+)", out, re.M)) is None:
        raise SystemExit(f"unexpected search_bench output:\n{out}")
    signature = int(total.group(1))
    wall, cpu = [], []
    for nodes, wall_s, cpu_s in re.findall(r"nodes (\d+) wall ([\d.]+) s cpu ([\d.]+) s", out):
        wall.append(int(nodes) / float(wall_s))
        cpu.append(int(nodes) / float(cpu_s))
    return signature, statistics.median(wall), statistics.median(cpu)


def fresh_interpreter_ms(code: str, runs: int) -> float:
    """Median of a figure (ms) printed by `code` run in fresh interpreters."""
    figures = []
    for _ in range(runs):
        out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                             text=True).stdout
        figures.append(float(out))
    return statistics.median(figures)


def first_call_costs(runs: int) -> None:
    timer = "import time, kestrovane_engine as k\nstarted = time.perf_counter()\n"
    init_ms = fresh_interpreter_ms(
        timer + "k.init()\nprint((time.perf_counter() - started) * 1e3)", runs)
    first_ms = fresh_interpreter_ms(
        timer + f"k.best_move({START!r}, 0, 10_000)\nprint((time.perf_counter() - started) * 1e3)",
        runs)
    print(f"init() in a fresh interpreter: {init_ms:.1f} ms (median of {runs})")
    print(f"first best_move(start, budget 0) without init(): {first_ms:.1f} ms")


def hard_cap_overshoot(fens: list[str]) -> None:
    """best_move with budget = cap: the cap cuts the iteration running when it expires."""
    fens = fens[:8]
    for cap_ms in (20, 100, 500):
        overshoots = []
        for fen in fens:
            engine.reset()
            started = time.perf_counter()
            engine.best_move(fen, cap_ms, cap_ms)
            overshoots.append((time.perf_counter() - started) * 1e3 - cap_ms)
        median = statistics.median(overshoots)
        print(f"best_move hard cap {cap_ms} ms: overshoot median {median:.2f} ms, "
              f"max {max(overshoots):.2f} ms over {len(fens)} positions")


def cpu_seconds(pid: int) -> float:
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def ethereal_run(path: str, fens: list[str], depth: int) -> tuple[float, float]:
    """Nodes/s by Ethereal's own clock, and by its CPU time, over one pass of the bench."""
    proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert proc.stdin and proc.stdout
    stdin, stdout = proc.stdin, proc.stdout

    def send(command: str) -> None:
        stdin.write(command + "\n")
        stdin.flush()

    def last_info_before(prefix: str) -> str:
        last = ""
        for line in stdout:
            if line.startswith("info") and " nodes " in line:
                last = line
            if line.startswith(prefix):
                return last
        raise SystemExit("ethereal-chess stopped answering")

    send("uci")
    last_info_before("uciok")
    send("setoption name Hash value 128")
    send("setoption name Threads value 1")
    send("ucinewgame")
    send("isready")
    last_info_before("readyok")
    cpu_before = cpu_seconds(proc.pid)
    nodes = milliseconds = 0
    for fen in fens:
        send(f"position fen {fen}")
        send(f"go depth {depth}")
        fields = last_info_before("bestmove").split()
        nodes += int(fields[fields.index("nodes") + 1])
        milliseconds += int(fields[fields.index("time") + 1])
    cpu_used = cpu_seconds(proc.pid) - cpu_before
    send("quit")
    proc.wait()
    return nodes * 1000 / max(milliseconds, 1), nodes / max(cpu_used, 1e-9)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path("build/bench"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--ttd", type=int, default=14, help="time to depth up to this depth")
    parser.add_argument("--ethereal-depth", type=int, default=11)
    args = parser.parse_args()

    program = args.build / "search_bench"
    fens = bench_positions(args.build)
    signature, ours_wall, ours_cpu = run_core_bench(program, args.runs, args.ttd)
    check_signature({"search_bench": signature})
    first_call_costs(args.runs)
    hard_cap_overshoot(fens)

    ethereal = debian_engine("ethereal-chess", "the reference figures")
    if not ethereal:
        print("ethereal-chess is not available: no reference ratio")
        return 0
    results = [ethereal_run(ethereal, fens, args.ethereal_depth) for _ in range(args.runs)]
    theirs_wall = statistics.median(wall for wall, _ in results)
    theirs_cpu = statistics.median(cpu for _, cpu in results)
    print(f"ethereal-chess go depth {args.ethereal_depth}: {theirs_wall:,.0f} nodes/s "
          f"(its clock), {theirs_cpu:,.0f} nodes/s (CPU time), median of {args.runs}")
    print(f"ours: {ours_wall:,.0f} nodes/s (wall), {ours_cpu:,.0f} nodes/s (CPU time)")
    print(f"ratio ours/ethereal: {ours_wall / theirs_wall:.2f}x (wall), "
          f"{ours_cpu / theirs_cpu:.2f}x (CPU time)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
