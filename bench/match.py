"""Two UCI programs against each other, as the gauntlet of uci_bench.py plays (its openings, each
with both colours, its clocks kept here as a GUI keeps them): A's wins, draws and losses, score
and Elo difference with its 95% interval. Used to check that a faster build is a stronger one at
the same time control.

    python bench/match.py PROGRAM_A PROGRAM_B [--games 200] [--base 10] [--increment 0.1]
                          [--random-openings N [--seed S]]
                          [--option-a NAME=VALUE ...] [--option-b NAME=VALUE ...]

The gauntlet's ten openings repeat every twenty games; a long match between two builds of one
engine learns more from many openings, which --random-openings draws: N positions after eight
random moves from the start, kept where a depth-8 search of the engine finds neither side more
than 60 centipawns better.

--option-a and --option-b set UCI options of one side, so that one program can play itself with
other settings, for example Threads=2 against Threads=1:

    python bench/match.py kestrovane-uci kestrovane-uci --option-a Threads=2 --option-a Hash=64
"""

import argparse
import random
import sys

import chess
import chess.engine

import kestrovane_engine as engine
from uci_bench import OPENINGS, elo_interval, play_game, points_for

BALANCED_CP = 60


def random_openings(count: int, seed: int, plies: int = 8) -> list[str]:
    """`count` balanced positions after `plies` random legal moves, the same for the same seed."""
    rng = random.Random(seed)
    found: list[str] = []
    while len(found) < count:
        board = chess.Board()
        for _ in range(plies):
            board.push(rng.choice(list(board.legal_moves)))
            if board.is_game_over():
                break
        if board.is_game_over():
            continue
        engine.reset()
        _, score, _, _ = engine.search_depth(board.fen(), 8)
        if abs(score) <= BALANCED_CP:
            found.append(board.fen())
    return found


def uci_option(text: str) -> tuple[str, str]:
    """NAME=VALUE as given on the command line; the name may contain spaces."""
    name, sep, value = text.partition("=")
    if not sep or not name:
        raise argparse.ArgumentTypeError(f"expected NAME=VALUE, got {text!r}")
    return name, value


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--games", type=int, default=200)
    parser.add_argument("--base", type=float, default=10.0, help="seconds per side")
    parser.add_argument("--increment", type=float, default=0.1)
    parser.add_argument("--overhead", type=int, help="Move Overhead (ms) for both, on a busy host")
    parser.add_argument("--random-openings", type=int, metavar="N",
                        help="N random balanced openings instead of the gauntlet's ten")
    parser.add_argument("--seed", type=int, default=1, help="for --random-openings")
    parser.add_argument("--option-a", type=uci_option, action="append", default=[],
                        metavar="NAME=VALUE", help="a UCI option of A (repeatable)")
    parser.add_argument("--option-b", type=uci_option, action="append", default=[],
                        metavar="NAME=VALUE", help="a UCI option of B (repeatable)")
    args = parser.parse_args()
    openings = (random_openings(args.random_openings, args.seed) if args.random_openings
                else OPENINGS)

    wins = draws = losses = time_losses = 0
    with chess.engine.SimpleEngine.popen_uci([args.a]) as a, \
            chess.engine.SimpleEngine.popen_uci([args.b]) as b:
        for engine, options in ((a, args.option_a), (b, args.option_b)):
            if args.overhead is not None and "Move Overhead" in engine.options:
                engine.configure({"Move Overhead": args.overhead})
            engine.configure(dict(options))
        for number in range(args.games):
            opening = openings[number // 2 % len(openings)]
            a_white = number % 2 == 0
            players = {chess.WHITE: a if a_white else b, chess.BLACK: b if a_white else a}
            result, flagged = play_game(players, opening, args.base, args.increment)
            time_losses += flagged is not None
            a_points = points_for(result, a_white)
            wins += a_points == 1
            draws += a_points == 0.5
            losses += a_points == 0
            print(f"game {number + 1}: A {'white' if a_white else 'black'} {result}"
                  f"{' (on time)' if flagged is not None else ''}  +{wins} ={draws} -{losses}",
                  flush=True)

    n = wins + draws + losses
    score = (wins + draws / 2) / n
    print(f"{n} games at {args.base:g}+{args.increment:g}: A +{wins} ={draws} -{losses}, "
          f"score {score:.3f}, {time_losses} lost on time")
    if estimate := elo_interval(wins, draws, losses):
        print("Elo of A {:+.1f}, 95% interval [{:+.1f}, {:+.1f}]".format(*estimate))
    else:
        print("Elo: no finite estimate when every game has the same result")
    return 0


if __name__ == "__main__":
    sys.exit(main())
