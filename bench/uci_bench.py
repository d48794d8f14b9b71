"""The UCI program as GUIs run it: its bench signatures against the module's, and a short gauntlet
against Debian's glaurung through python-chess.

    python bench/uci_bench.py --build build/bench [--games 20] [--base 10] [--increment 0.1]

Prints:
- the UCI program's `bench` by the classical evaluation (Use NNUE false) and by the embedded
  network, its default (nodes, nodes per second, the network's speed as a share of the classical
  one's in the same run), and whether each "Nodes searched" equals both the module's node count
  over the same positions by that evaluation and its signature file;
- the gauntlet: games at the given clock, colours alternating over a few openings, each move timed
  here as a GUI would; then wins, draws and losses, the score, an Elo estimate with its 95%
  interval, and the games lost on time by either side (for kestrovane-uci there must be none).
"""

import argparse
import subprocess
import sys
from pathlib import Path
from typing import Literal

import chess
import chess.engine

import kestrovane_engine as engine

# The benchmarks share kvtools with the tools beside them.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
from kvtools.games import OPENINGS, Player, opening_of, play_game
from kvtools.measure import bench_positions, check_signature
from kvtools.programs import debian_engine, uci_program
from kvtools.results import Results

OPPONENT = "glaurung"
OPPONENT_OPTIONS = {"Threads": 1, "Hash": 96, "OwnBook": False}


EvaluationName = Literal["classical", "network"]
# What kestrovane-uci is told before its bench, by the evaluation's name in the module.
EVALUATION_OPTIONS: dict[EvaluationName, str] = {
    "classical": "setoption name Use NNUE value false\n", "network": ""}


def uci_bench(evaluation: EvaluationName) -> tuple[int, int, str]:
    """The node count, the nodes per second and the output of kestrovane-uci's `bench` by
    `evaluation`."""
    out = subprocess.run([uci_program()], input=EVALUATION_OPTIONS[evaluation] + "bench\n",
                         check=True, capture_output=True, text=True, timeout=600).stdout
    figures = dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)
    return int(figures["Nodes searched"]), int(figures["Nodes/second"]), out


def module_bench(build: Path, evaluation: EvaluationName) -> int:
    """The module's nodes over the bench positions at the bench depth by `evaluation`, after one
    reset."""
    depth = int(subprocess.run([str(build / "search_bench"), "--depth"], check=True,
                               capture_output=True, text=True).stdout)
    engine.reset()
    return sum(engine.search_timed(fen, engine.NO_LIMIT, engine.NO_LIMIT, [], depth,
                                   evaluation=evaluation)[3] for fen in bench_positions(build))


def signatures(build: Path) -> None:
    speeds: dict[EvaluationName, int] = {}
    evaluation: EvaluationName
    for evaluation in ("classical", "network"):
        nodes, speeds[evaluation], out = uci_bench(evaluation)
        print(f"kestrovane-uci bench, {evaluation} evaluation:")
        print("".join(f"  {line}\n" for line in out.splitlines()), end="")
        check_signature({"kestrovane-uci": nodes, "module": module_bench(build, evaluation)},
                        evaluation)
    print(f"network speed: {speeds['network'] / speeds['classical']:.2f} of the classical "
          "evaluation's nodes per second")


def gauntlet(games: int, base: float, increment: float) -> None:
    path = debian_engine(OPPONENT, "the gauntlet")
    if not path:
        print(f"{OPPONENT} is not available: no gauntlet")
        return
    results = Results()
    time_losses = {True: 0, False: 0}  # by whether kestrovane-uci lost it
    with chess.engine.SimpleEngine.popen_uci([uci_program()]) as ours, \
            chess.engine.SimpleEngine.popen_uci([path]) as theirs:
        # As alike as the opponent allows: one search thread, a table of our size, no book.
        theirs.configure({name: value for name, value in OPPONENT_OPTIONS.items()
                          if name in theirs.options})
        print(f"gauntlet: {ours.id['name']} against {theirs.id.get('name', OPPONENT)}, "
              f"{games} games at {base:g}+{increment:g}")
        for number in range(games):
            we_are_white = number % 2 == 0
            players: dict[bool, Player] = {chess.WHITE: ours if we_are_white else theirs,
                                           chess.BLACK: theirs if we_are_white else ours}
            game = play_game(players, opening_of(number, OPENINGS), base, increment)
            if game.flagged is not None:
                time_losses[game.flagged == we_are_white] += 1
            results.add(game.result, we_are_white)
            print(f"  game {number + 1:2d}: kestrovane-uci {'white' if we_are_white else 'black'}"
                  f" {game.result}{' (on time)' if game.flagged is not None else ''}")

    print(f"W/D/L {results.wins}/{results.draws}/{results.losses}, score {results.score:.3f} "
          f"({results.points:g}/{results.games})")
    print(results.elo_line())
    print(f"time losses: kestrovane-uci {time_losses[True]}, {OPPONENT} {time_losses[False]}")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path("build/bench"))
    parser.add_argument("--games", type=int, default=20)
    parser.add_argument("--base", type=float, default=10.0, help="seconds on each clock")
    parser.add_argument("--increment", type=float, default=0.1, help="seconds a move")
    args = parser.parse_args()
    signatures(args.build)
    gauntlet(args.games, args.base, args.increment)
    return 0


if __name__ == "__main__":
    sys.exit(main())
