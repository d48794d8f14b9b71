"""Self-play speed and the shape of the data, as kestrovane-datagen's workers play: the same
games by each evaluation at each node budget, on `--workers` processes of the local pool, units
of one game.
Prints kept positions per second in all and per worker (from the time each worker played), the
average game length, the share of positions kept, the results and how the games ended.

    python bench/datagen_bench.py [--games 20] [--nodes 5000 10000] [--eval network classical]
        [--workers 1] [--seed 0]
"""

import argparse
import time

from kestrovane_analysis.api import run_work
from kestrovane_analysis.datagen import EVALUATIONS, GameUnit, SelfPlay, Settings

ENDS = ["checkmate", "stalemate", "repetition", "fifty_moves", "insufficient_material",
        "score_adjudication", "tablebase_adjudication"]


def play(settings: Settings, games: int,
         workers: int) -> tuple[dict[str, int], float, float]:
    """The summed counts of `games` games, the seconds the workers spent playing them and the
    seconds the whole run took, the workers' start included."""
    units = [GameUnit(index, index, 1) for index in range(games)]
    totals: dict[str, int] = {}
    playing = 0.0
    started = time.perf_counter()
    for played in run_work(units, SelfPlay(settings), workers=workers, in_order=False):
        if played.error is not None:
            raise SystemExit(f"game {played.unit.index}: {played.error}")
        playing += played.seconds
        for name, count in played.stats.items():
            totals[name] = totals.get(name, 0) + count
    return totals, playing, time.perf_counter() - started


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--games", type=int, default=20)
    parser.add_argument("--nodes", type=int, nargs="+", default=[5000, 10000])
    parser.add_argument("--eval", nargs="+", choices=EVALUATIONS, default=list(EVALUATIONS),
                        help="the evaluations the games are played with, each in turn")
    parser.add_argument("--workers", type=int, default=1)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--build", help="ignored: the module plays, as the workers do")
    args = parser.parse_args()
    for evaluation in args.eval:
        for nodes in args.nodes:
            report(evaluation, nodes, args)
    return 0


def report(evaluation: str, nodes: int, args: argparse.Namespace) -> None:
    settings = Settings(seed=args.seed, nodes=nodes, unit_games=1, evaluation=evaluation)
    totals, playing, wall = play(settings, args.games, args.workers)
    games, positions, plies = totals["games"], totals["positions"], totals["plies"]
    print(f"self-play by the {evaluation} evaluation at {nodes} nodes a move: {games} games on "
          f"{args.workers} workers in {wall:.1f} s, {positions / wall:.0f} positions per second "
          f"in all")
    print(f"  {positions / playing:.0f} positions per second per worker, "
          f"{positions} kept: {positions / games:.1f} a game, {100 * positions / plies:.1f}% "
          f"of {plies / games:.1f} plies a game")
    print(f"  White won {totals['white_wins']}, drawn {totals['draws']}, Black won "
          f"{totals['black_wins']}; openings drawn {totals['openings']}")
    print("  ended by " + ", ".join(f"{end.replace('_', ' ')} {totals[end]}" for end in ENDS))


if __name__ == "__main__":
    raise SystemExit(main())
