"""SPSA tuning of the network's search parameters, with games played by fastchess.

The search's pruning and reduction margins are centipawns of the evaluation, and the network's
scores have a scale of their own. A tuning build of kestrovane-uci (`make tune`, which configures
with -DKESTROVANE_TUNE=ON) declares each of the network's parameters as a UCI spin option,
"Tune <name>"; this script reads them from its `uci` answer and tunes them all at once by
simultaneous perturbation stochastic approximation:

    each iteration k draws a sign d_i = +-1 for every parameter and plays a game pair, one
    opening with both colours, between the values theta + c_k d and theta - c_k d; then
    theta_i += r_k * c_k_i * (wins - losses of the plus side) * d_i.

c_k and r_k shrink with k as Spall's gains do (exponents 0.101 and 0.602, stability constant a
tenth of the iterations), to c_end and r_end at the last iteration: c_end is a twentieth of the
parameter's range (at least 1), and r_end 0.002 as tuning frameworks commonly set it for tens of
thousands of games; a shorter run takes a larger one (--r-end), at the price of noisier values.

    python tools/spsa.py build/tune/kestrovane-uci --fastchess PATH --book book.epd \\
        --iterations 6000 --tc 5+0.05 --concurrency 14 --seed 1 --out spsa-run

--parameters NAME ... tunes those alone; the others keep their defaults.

Each iteration runs one fastchess match of two games (`-rounds 1 -games 2 -repeat`), both
engines on one thread and 16 MiB, in a scratch directory of its own (fastchess writes its
config.json where it runs); --concurrency of them at once, the values updated as each ends.
The run keeps state.json (the values and the iterations done) and history.csv (one row an
iteration) in --out: killed, it goes on from there when started again with the same settings.
At the end it prints the values, rounded, to put into NETWORK_SEARCH (src/search_parameters.hpp).
The openings and signs of iteration k come from the seed and k alone.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import csv
import json
import random
import re
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Any

TUNE_OPTION = re.compile(
    r"^option name Tune (\S+) type spin default (-?\d+) min (-?\d+) max (-?\d+)\s*$")
RESULT_LINE = re.compile(r"Games: (\d+), Wins: (\d+), Losses: (\d+), Draws: (\d+)")

ALPHA = 0.602
GAMMA = 0.101


@dataclass(frozen=True)
class Parameter:
    name: str
    default: int
    low: int
    high: int

    @property
    def c_end(self) -> float:
        return max(1.0, (self.high - self.low) / 20)

    def engine_value(self, value: float) -> int:
        """The integer the engine is given for a real value: rounded and held in range."""
        return min(self.high, max(self.low, round(value)))


def tune_options(uci_answer: str) -> list[Parameter]:
    """The "Tune <name>" spin options of a tuning build's `uci` answer, in its order."""
    found = []
    for line in uci_answer.splitlines():
        if match := TUNE_OPTION.match(line):
            name, default, low, high = match.groups()
            found.append(Parameter(name, int(default), int(low), int(high)))
    return found


def read_parameters(engine: str) -> list[Parameter]:
    answer = subprocess.run([engine], input="uci\nquit\n", capture_output=True, text=True,
                            timeout=60, check=True).stdout
    parameters = tune_options(answer)
    if not parameters:
        sys.exit(f"{engine} declares no Tune options: build it with `make tune`")
    return parameters


def chosen(parameters: list[Parameter], names: list[str] | None) -> list[Parameter]:
    """The parameters named, in the engine's order; all of them without names."""
    if not names:
        return parameters
    unknown = set(names) - {p.name for p in parameters}
    if unknown:
        sys.exit(f"no Tune option {', '.join(sorted(unknown))}; the engine has "
                 + ", ".join(p.name for p in parameters))
    return [p for p in parameters if p.name in names]


@dataclass(frozen=True)
class Schedule:
    iterations: int
    r_end: float = 0.002

    @property
    def stability(self) -> float:
        return 0.1 * self.iterations

    def c(self, k: int, parameter: Parameter) -> float:
        """The perturbation of iteration k (0-based): c_end at the last."""
        return parameter.c_end * float((self.iterations / (k + 1)) ** GAMMA)

    def r(self, k: int) -> float:
        """The step's gain of iteration k: r_end at the last."""
        shrink = (self.stability + self.iterations) / (self.stability + k + 1)
        return self.r_end * float(shrink ** ALPHA)


def signs_and_opening(seed: int, k: int, count: int, openings: int) -> tuple[list[int], int]:
    """Iteration k's signs, one per parameter, and its opening's index: from the seed and k."""
    rng = random.Random(f"spsa {seed} {k}")
    return [rng.choice((-1, 1)) for _ in range(count)], rng.randrange(openings)


def updated(theta: list[float], parameters: list[Parameter], schedule: Schedule, k: int,
            signs: list[int], result: int) -> list[float]:
    """The values after iteration k's pair, in which the plus side scored `result` (its wins less
    its losses, -2 to 2). Held within each parameter's range."""
    r = schedule.r(k)
    return [min(p.high, max(p.low, t + r * schedule.c(k, p) * result * d))
            for t, p, d in zip(theta, parameters, signs)]


def pair_result(fastchess_output: str) -> int:
    """The plus side's wins less its losses in a fastchess match of two games, the first engine
    being the plus side."""
    matches = RESULT_LINE.findall(fastchess_output)
    if not matches:
        raise RuntimeError("fastchess gave no result:\n" + fastchess_output[-2000:])
    games, wins, losses, draws = map(int, matches[-1])
    if games != 2 or wins + losses + draws != 2:
        raise RuntimeError(f"expected 2 games, fastchess played {games}:\n"
                           + fastchess_output[-2000:])
    return wins - losses


def engine_options(parameters: list[Parameter], values: list[int]) -> list[str]:
    return [f"option.Tune {p.name}={v}" for p, v in zip(parameters, values)]


def play_pair(args: argparse.Namespace, parameters: list[Parameter], plus: list[int],
              minus: list[int], opening: int) -> int:
    command = [args.fastchess,
               "-engine", f"cmd={args.engine}", "name=plus", *engine_options(parameters, plus),
               "-engine", f"cmd={args.engine}", "name=minus", *engine_options(parameters, minus),
               "-each", f"tc={args.tc}", "option.Threads=1", "option.Hash=16",
               "-openings", f"file={Path(args.book).resolve()}", "format=epd",
               "order=sequential", f"start={opening + 1}",
               "-rounds", "1", "-games", "2", "-repeat", "-concurrency", "1"]
    with tempfile.TemporaryDirectory(prefix="spsa-") as scratch:
        done = subprocess.run(command, cwd=scratch, capture_output=True, text=True, timeout=3600)
    return pair_result(done.stdout + done.stderr)


def settings_of(args: argparse.Namespace, parameters: list[Parameter]) -> dict[str, Any]:
    return {"engine": str(Path(args.engine).resolve()), "book": str(Path(args.book).resolve()),
            "tc": args.tc, "iterations": args.iterations, "r_end": args.r_end, "seed": args.seed,
            "parameters": [[p.name, p.default, p.low, p.high] for p in parameters]}


def load_state(out: Path, settings: dict[str, Any],
               parameters: list[Parameter]) -> tuple[int, list[float]]:
    state_file = out / "state.json"
    if not state_file.exists():
        return 0, [float(p.default) for p in parameters]
    state = json.loads(state_file.read_text())
    for key, value in settings.items():
        if state["settings"].get(key) != value:
            sys.exit(f"{state_file} was made with another {key}: {state['settings'].get(key)!r}")
    return int(state["done"]), [float(t) for t in state["theta"]]


def save_state(out: Path, settings: dict[str, Any], done: int, theta: list[float]) -> None:
    scratch = out / "state.json.tmp"
    scratch.write_text(json.dumps({"settings": settings, "done": done, "theta": theta}, indent=1))
    scratch.replace(out / "state.json")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("engine", help="a tuning build of kestrovane-uci")
    parser.add_argument("--fastchess", required=True)
    parser.add_argument("--book", required=True, help="EPD openings (tools/match.py writes them)")
    parser.add_argument("--iterations", type=int, default=6000)
    parser.add_argument("--tc", default="5+0.05")
    parser.add_argument("--r-end", type=float, default=0.002)
    parser.add_argument("--concurrency", type=int, default=1)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", required=True)
    parser.add_argument("--parameters", nargs="+", metavar="NAME",
                        help="the Tune options to tune (default: all)")
    args = parser.parse_args()

    parameters = chosen(read_parameters(args.engine), args.parameters)
    openings = sum(1 for line in Path(args.book).read_text().splitlines() if line.strip())
    schedule = Schedule(args.iterations, args.r_end)
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    settings = settings_of(args, parameters)
    done, theta = load_state(out, settings, parameters)
    history = out / "history.csv"
    if not history.exists():
        history.write_text(",".join(["iteration", "result"] + [p.name for p in parameters]) + "\n")

    with concurrent.futures.ThreadPoolExecutor(args.concurrency) as pool:
        running: dict[concurrent.futures.Future[int], tuple[int, list[int]]] = {}
        following = done
        while done < args.iterations:
            while following < args.iterations and len(running) < args.concurrency:
                signs, opening = signs_and_opening(args.seed, following, len(parameters),
                                                   openings)
                plus = [p.engine_value(t + schedule.c(following, p) * d)
                        for t, p, d in zip(theta, parameters, signs)]
                minus = [p.engine_value(t - schedule.c(following, p) * d)
                         for t, p, d in zip(theta, parameters, signs)]
                running[pool.submit(play_pair, args, parameters, plus, minus, opening)] = (
                    following, signs)
                following += 1
            finished, _ = concurrent.futures.wait(running,
                                                  return_when=concurrent.futures.FIRST_COMPLETED)
            for future in finished:
                k, signs = running.pop(future)
                result = future.result()
                theta = updated(theta, parameters, schedule, k, signs, result)
                done += 1
                with history.open("a", newline="") as rows:
                    csv.writer(rows).writerow([k, result] + [f"{t:.3f}" for t in theta])
                save_state(out, settings, done, theta)
            print(f"\r{done}/{args.iterations} iterations", end="", file=sys.stderr, flush=True)
    print(file=sys.stderr)
    for p, t in zip(parameters, theta):
        print(f"{p.name} {p.engine_value(t)}  ({t:.2f}; default {p.default})")


if __name__ == "__main__":
    main()
