"""Two UCI programs against each other, as the gauntlet of uci_bench.py plays (its openings, each
with both colours, its clocks kept here as a GUI keeps them): A's wins, draws and losses, score
and Elo difference with its 95% interval, and each side's clock: the median left at the end of
its games, its time losses, and the closest any of its moves came to the flag. Used to check
that a faster build, or a better time rule, is a stronger one at the same time control.

    python bench/match.py PROGRAM_A PROGRAM_B [--games 200] [--base 10] [--increment 0.1]
                          [--random-openings N [--seed S]] [--concurrency N] [--adjudicate]
                          [--option-a NAME=VALUE ...] [--option-b NAME=VALUE ...]

The gauntlet's ten openings repeat every twenty games; a long match between two builds of one
engine learns more from many openings, which --random-openings draws: N positions after eight
random moves from the start, kept where a depth-8 search of the engine finds neither side more
than 60 centipawns better.

--concurrency N plays N games at once, each between its own pair of processes: with
single-threaded engines, one game per core. --adjudicate scores a game early once both engines
agree that it is won (beyond 10 pawns for three moves each) or dead drawn (within 0.1 pawn for
eight moves each, from move 40), as testing frameworks do: it saves about a third of the time,
and the clock figures then describe the games as far as they were played.

A program that dies, breaks the protocol or plays an illegal move is a fault: the game is said
with its moves, so that it can be replayed, and left out of the score; both programs of that pair
are started again and the match goes on. The exit status is 1 after any fault, which makes the
script a soak test of the stop path and the time rule too:

    python bench/match.py kestrovane-uci kestrovane-uci --games 1000 --base 1 --increment 0.01 \
        --option-a Threads=2 --option-b Threads=2

--option-a and --option-b set UCI options of one side, so that one program can play itself with
other settings, for example Threads=2 against Threads=1:

    python bench/match.py kestrovane-uci kestrovane-uci --option-a Threads=2 --option-a Hash=64
"""

import argparse
import math
import random
import statistics
import sys
import threading
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

import chess
import chess.engine

import kestrovane_engine as engine
from uci_bench import (OPENINGS, Adjudication, GameFault, GameRecord, elo_interval, play_game,
                       points_for)

BALANCED_CP = 60


def random_openings(count: int, seed: int, plies: int = 8, depth: int = 8) -> list[str]:
    """`count` balanced positions after `plies` random legal moves, the same for the same seed,
    balanced by a search to `depth`."""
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
        _, score, _, _ = engine.search_depth(board.fen(), depth)
        if abs(score) <= BALANCED_CP:
            found.append(board.fen())
    return found


def uci_option(text: str) -> tuple[str, str]:
    """NAME=VALUE as given on the command line; the name may contain spaces."""
    name, sep, value = text.partition("=")
    if not sep or not name:
        raise argparse.ArgumentTypeError(f"expected NAME=VALUE, got {text!r}")
    return name, value


@dataclass
class Tally:
    """A's results so far, and each side's clock figures, in seconds."""
    wins: int = 0
    draws: int = 0
    losses: int = 0
    adjudicated: int = 0
    time_losses: dict[str, int] = field(default_factory=lambda: {"A": 0, "B": 0})
    clock_left: dict[str, list[float]] = field(default_factory=lambda: {"A": [], "B": []})
    clock_left_played_out: dict[str, list[float]] = field(
        default_factory=lambda: {"A": [], "B": []})
    closest: dict[str, float] = field(default_factory=lambda: {"A": math.inf, "B": math.inf})
    faults: dict[str, list[str]] = field(default_factory=lambda: {"A": [], "B": []})

    def add(self, game: GameRecord, a_white: bool) -> None:
        a_points = points_for(game.result, a_white)
        self.wins += a_points == 1
        self.draws += a_points == 0.5
        self.losses += a_points == 0
        self.adjudicated += game.adjudicated
        for side, colour in (("A", a_white), ("B", not a_white)):
            self.time_losses[side] += game.flagged == colour
            self.clock_left[side].append(game.clock_left[colour])
            if not game.adjudicated:
                self.clock_left_played_out[side].append(game.clock_left[colour])
            self.closest[side] = min(self.closest[side], game.closest[colour])


def configured(program: str, options: list[tuple[str, str]],
               overhead: int | None) -> chess.engine.SimpleEngine:
    engine = chess.engine.SimpleEngine.popen_uci([program])
    if overhead is not None and "Move Overhead" in engine.options:
        engine.configure({"Move Overhead": overhead})
    engine.configure(dict(options))
    return engine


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
    parser.add_argument("--concurrency", type=int, default=1, metavar="N",
                        help="games played at once, each by its own pair of processes")
    parser.add_argument("--adjudicate", action="store_true",
                        help="score agreed wins and dead draws early")
    parser.add_argument("--option-a", type=uci_option, action="append", default=[],
                        metavar="NAME=VALUE", help="a UCI option of A (repeatable)")
    parser.add_argument("--option-b", type=uci_option, action="append", default=[],
                        metavar="NAME=VALUE", help="a UCI option of B (repeatable)")
    args = parser.parse_args()
    openings = (random_openings(args.random_openings, args.seed) if args.random_openings
                else OPENINGS)
    adjudication = Adjudication() if args.adjudicate else None

    tally = Tally()
    numbers = iter(range(args.games))
    lock = threading.Lock()

    def play_pair() -> bool:
        """Games between one pair of processes until none is left (True) or a fault (False)."""
        with configured(args.a, args.option_a, args.overhead) as a, \
                configured(args.b, args.option_b, args.overhead) as b:
            while True:
                with lock:
                    number = next(numbers, None)
                if number is None:
                    return True
                opening = openings[number // 2 % len(openings)]
                a_white = number % 2 == 0
                players = {chess.WHITE: a if a_white else b, chess.BLACK: b if a_white else a}
                try:
                    game = play_game(players, opening, args.base, args.increment, adjudication)
                except GameFault as fault:
                    side = "A" if fault.colour == a_white else "B"
                    with lock:
                        tally.faults[side].append(str(fault))
                        print(f"game {number + 1}: FAULT of {side}: {fault}", flush=True)
                    return False
                with lock:
                    tally.add(game, a_white)
                    print(f"game {number + 1}: A {'white' if a_white else 'black'} {game.result}"
                          f"{' (on time)' if game.flagged is not None else ''}"
                          f"{' (adjudicated)' if game.adjudicated else ''}"
                          f"  +{tally.wins} ={tally.draws} -{tally.losses}", flush=True)

    def play_games() -> None:
        while not play_pair():
            pass  # after a fault a new pair plays on

    with ThreadPoolExecutor(args.concurrency) as pool:
        for done in [pool.submit(play_games) for _ in range(args.concurrency)]:
            done.result()

    n = tally.wins + tally.draws + tally.losses
    if n == 0:
        print(f"no game played to a result; {len(tally.faults['A'])} faults of A, "
              f"{len(tally.faults['B'])} of B")
        return 1
    score = (tally.wins + tally.draws / 2) / n
    print(f"{n} games at {args.base:g}+{args.increment:g}: A +{tally.wins} ={tally.draws} "
          f"-{tally.losses}, score {score:.3f}, {tally.adjudicated} adjudicated")
    if estimate := elo_interval(tally.wins, tally.draws, tally.losses):
        print("Elo of A {:+.1f}, 95% interval [{:+.1f}, {:+.1f}]".format(*estimate))
    else:
        print("Elo: no finite estimate when every game has the same result")
    for side in ("A", "B"):
        played_out = tally.clock_left_played_out[side]
        median = statistics.median(tally.clock_left[side])
        played = (f" ({statistics.median(played_out):.2f} s in the {len(played_out)} games played"
                  f" to their end)" if played_out and tally.adjudicated else "")
        print(f"{side}: clock left at the end, median {median:.2f} s{played}; "
              f"{tally.time_losses[side]} lost on time; closest move "
              f"{tally.closest[side] * 1000:.0f} ms from the flag; "
              f"{len(tally.faults[side])} faults")
        for fault in tally.faults[side]:
            print(f"  fault of {side}: {fault}")
    return 1 if tally.faults["A"] or tally.faults["B"] else 0


if __name__ == "__main__":
    sys.exit(main())
