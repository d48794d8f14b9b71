"""Two UCI programs against each other, as the gauntlet of bench/uci_bench.py plays them (its
openings, each with both colours, its clocks kept as a GUI keeps them): A's wins, draws and losses,
score and Elo difference with its 95% interval, and each side's clock: the median left at the end
of its games, its time losses, and the closest any of its moves came to the flag. Used to check
that a faster build, or a better time rule, is a stronger one at the same time control.

    python tools/match.py PROGRAM_A PROGRAM_B [--games 200] [--base 10] [--increment 0.1]
                          [--random-openings N | --endgame-openings N | --chess960] [--seed S]
                          [--nodes N] [--concurrency N] [--adjudicate]
                          [--option-a NAME=VALUE ...] [--option-b NAME=VALUE ...]
                          [--write-openings EPD]

The gauntlet's ten openings repeat every twenty games; a long match between two builds of one
engine learns more from many openings, which --random-openings draws: N positions after eight
random moves from the start, kept where a depth-8 search of the engine finds neither side more
than 60 centipawns better. --endgame-openings N draws endings instead, for matches where the
endgame decides (tablebases on against off): each side a king, one rook, bishop or knight and
one to three pawns, placed at random and kept when legal, not in check and balanced as above.

--chess960 plays Chess960: each pair of games starts from one of the 960 starting positions,
drawn at random (--seed), and both programs are told UCI_Chess960. Against Debian's glaurung,
which knows the option (and would search on 7 threads in each game):

    python tools/match.py kestrovane-uci glaurung --chess960 --games 100 --concurrency 4 \
        --option-b Threads=1 --option-b Hash=96 --option-b OwnBook=false

--nodes N searches every move to N nodes instead of on the clock (go nodes N): an equal-nodes
match, where an evaluation's worth shows apart from its speed:

    python tools/match.py kestrovane-uci kestrovane-uci --nodes 20000 --random-openings 100 \
        --option-b "Use NNUE=false"

--concurrency N plays N games at once, each between its own pair of processes: with
single-threaded engines, one game per core. --adjudicate scores a game early once both engines
agree that it is won (beyond 10 pawns for three moves each) or dead drawn (within 0.1 pawn for
eight moves each, from move 40), as testing frameworks do: it saves about a third of the time,
and the clock figures then describe the games as far as they were played.

A program that dies, breaks the protocol or plays an illegal move is a fault: the game is said
with its moves, so that it can be replayed, and left out of the score; both programs of that pair
are started again and the match goes on. The exit status is 1 after any fault, which makes the
script a soak test of the stop path and the time rule too:

    python tools/match.py kestrovane-uci kestrovane-uci --games 1000 --base 1 --increment 0.01 \
        --option-a Threads=2 --option-b Threads=2

--write-openings EPD writes the openings the match would play to an EPD file and plays no game,
so that a tournament manager plays the same ones; with fastchess, for example, the network
against the classical evaluation:

    python tools/match.py kestrovane-uci kestrovane-uci --random-openings 200 --seed 7 \
        --write-openings book.epd
    fastchess -engine cmd=kestrovane-uci name=network \
        -engine cmd=kestrovane-uci name=classical "option.Use NNUE=false" \
        -each tc=10+0.1 option.Hash=16 -openings file=book.epd format=epd order=sequential \
        -rounds 200 -games 2 -repeat -concurrency 7

--option-a and --option-b set UCI options of one side, so that one program can play itself with
other settings, for example Threads=2 against Threads=1:

    python tools/match.py kestrovane-uci kestrovane-uci --option-a Threads=2 --option-a Hash=64
"""

import argparse
import math
import statistics
import sys
import threading
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path

import chess
import chess.engine

from kvtools.games import (OPENINGS, Adjudication, GameFault, GameRecord, Player, opening_of,
                           play_game)
from kvtools.openings import chess960_starts, endgame_openings, random_openings
from kvtools.results import Results


def uci_option(text: str) -> tuple[str, str]:
    """NAME=VALUE as given on the command line; the name may contain spaces."""
    name, sep, value = text.partition("=")
    if not sep or not name:
        raise argparse.ArgumentTypeError(f"expected NAME=VALUE, got {text!r}")
    return name, value


def sides() -> dict[str, list[float]]:
    return {"A": [], "B": []}


@dataclass
class Tally:
    """A's results so far, and each side's clock figures, in seconds."""
    results: Results = field(default_factory=Results)
    adjudicated: int = 0
    time_losses: dict[str, int] = field(default_factory=lambda: {"A": 0, "B": 0})
    clock_left: dict[str, list[float]] = field(default_factory=sides)
    clock_left_played_out: dict[str, list[float]] = field(default_factory=sides)
    closest: dict[str, float] = field(default_factory=lambda: {"A": math.inf, "B": math.inf})
    faults: dict[str, list[str]] = field(default_factory=lambda: {"A": [], "B": []})

    def add(self, game: GameRecord, a_white: bool) -> None:
        self.results.add(game.result, a_white)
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


def arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--games", type=int, default=200)
    parser.add_argument("--base", type=float, default=10.0, help="seconds per side")
    parser.add_argument("--increment", type=float, default=0.1)
    parser.add_argument("--nodes", type=int, metavar="N",
                        help="every move searched to N nodes, instead of on the clock")
    parser.add_argument("--overhead", type=int, help="Move Overhead (ms) for both, on a busy host")
    parser.add_argument("--random-openings", type=int, metavar="N",
                        help="N random balanced openings instead of the gauntlet's ten")
    parser.add_argument("--endgame-openings", type=int, metavar="N",
                        help="N random balanced endings of a piece and pawns a side instead")
    parser.add_argument("--chess960", action="store_true",
                        help="Chess960 from random starting positions, each with both colours")
    parser.add_argument("--seed", type=int, default=1,
                        help="for --random-openings, --endgame-openings and --chess960")
    parser.add_argument("--concurrency", type=int, default=1, metavar="N",
                        help="games played at once, each by its own pair of processes")
    parser.add_argument("--adjudicate", action="store_true",
                        help="score agreed wins and dead draws early")
    parser.add_argument("--option-a", type=uci_option, action="append", default=[],
                        metavar="NAME=VALUE", help="a UCI option of A (repeatable)")
    parser.add_argument("--option-b", type=uci_option, action="append", default=[],
                        metavar="NAME=VALUE", help="a UCI option of B (repeatable)")
    parser.add_argument("--write-openings", type=Path, metavar="EPD",
                        help="write the match's openings to this EPD file and play no game")
    args = parser.parse_args()
    if sum(map(bool, (args.random_openings, args.endgame_openings, args.chess960))) > 1:
        parser.error("--random-openings, --endgame-openings and --chess960 each draw the "
                     "openings: give one of them")
    return args


def openings_for(args: argparse.Namespace) -> list[str]:
    """The openings the match plays, each with both colours."""
    if args.chess960:
        return chess960_starts((args.games + 1) // 2, args.seed)
    if args.random_openings:
        return random_openings(args.random_openings, args.seed)
    if args.endgame_openings:
        return endgame_openings(args.endgame_openings, args.seed)
    return OPENINGS


def play_match(args: argparse.Namespace, openings: list[str]) -> Tally:
    """The match's games, args.concurrency at once, each pair of processes playing games until
    none is left; after a fault a new pair plays on."""
    adjudication = Adjudication() if args.adjudicate else None
    tally = Tally()
    numbers = iter(range(args.games))
    base = math.inf if args.nodes else args.base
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
                opening = opening_of(number, openings)
                a_white = number % 2 == 0
                players: dict[bool, Player] = {chess.WHITE: a if a_white else b,
                                               chess.BLACK: b if a_white else a}
                try:
                    game = play_game(players, opening, base, args.increment, adjudication,
                                     nodes=args.nodes, chess960=args.chess960)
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
                          f"  {tally.results}"
                          f"{'  from ' + opening if args.chess960 else ''}", flush=True)

    def play_games() -> None:
        while not play_pair():
            pass  # after a fault a new pair plays on

    with ThreadPoolExecutor(args.concurrency) as pool:
        for done in [pool.submit(play_games) for _ in range(args.concurrency)]:
            done.result()
    return tally


def print_summary(tally: Tally, base: float, increment: float, nodes: int | None) -> None:
    """A's score and Elo, then each side's clock figures (in a match on the clock) and faults."""
    results = tally.results
    limit = f"{nodes} nodes a move" if nodes else f"{base:g}+{increment:g}"
    print(f"{results.games} games at {limit}: A {results}, score "
          f"{results.score:.3f}, {tally.adjudicated} adjudicated")
    print(results.elo_line("Elo of A", digits=1))
    for side in ("A", "B"):
        faults = f"{len(tally.faults[side])} faults"
        if nodes:
            print(f"{side}: {faults}")
        else:
            played_out = tally.clock_left_played_out[side]
            median = statistics.median(tally.clock_left[side])
            played = (f" ({statistics.median(played_out):.2f} s in the {len(played_out)} games "
                      f"played to their end)" if played_out and tally.adjudicated else "")
            print(f"{side}: clock left at the end, median {median:.2f} s{played}; "
                  f"{tally.time_losses[side]} lost on time; closest move "
                  f"{tally.closest[side] * 1000:.0f} ms from the flag; {faults}")
        for fault in tally.faults[side]:
            print(f"  fault of {side}: {fault}")


def main() -> int:
    args = arguments()
    openings = openings_for(args)
    if args.write_openings:
        epd = [chess.Board(fen, chess960=args.chess960).epd() for fen in openings]
        args.write_openings.write_text("".join(f"{line}\n" for line in epd), encoding="utf-8")
        return 0
    tally = play_match(args, openings)
    if tally.results.games == 0:
        print(f"no game played to a result; {len(tally.faults['A'])} faults of A, "
              f"{len(tally.faults['B'])} of B")
        return 1
    print_summary(tally, args.base, args.increment, args.nodes)
    return 1 if tally.faults["A"] or tally.faults["B"] else 0


if __name__ == "__main__":
    sys.exit(main())
