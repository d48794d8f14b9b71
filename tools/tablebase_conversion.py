"""Conversion of won endings: random tablebase-won 3- and 4-piece positions played out by
kestrovane-uci on a clock against the defender that plays python-chess's tablebase-best move,
with the tables (SyzygyPath) and without them. Prints, for each, the share of the games mated
within the fifty-move rule with its 95% interval, the games lost on time and the median length
of the mates.

    python tools/tablebase_conversion.py [PROGRAM] [--tables ../shared/data/syzygy]
        [--positions 200] [--base 10] [--increment 0.1] [--concurrency 4] [--seed 1]

PROGRAM defaults to the kestrovane-uci beside the running interpreter (`make install`). Each
position is played once with the tables and once without, so the two shares are of the same
positions. A game ends as soon as the rules end it or a draw can be claimed (fifty moves,
threefold repetition): only a mate counts as converted.
"""

import argparse
import math
import random
import statistics
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

import chess
import chess.engine
import chess.syzygy

from kvtools.openings import random_placement
from kvtools.programs import uci_program

TRIES_PER_TABLE = 400  # random placements before a table is taken to hold no win


def random_board(rng: random.Random, name: str) -> chess.Board | None:
    """A legal position of the table `name`, either side to move, or None for an illegal try."""
    board = random_placement(rng, name)
    if not board.is_valid() or board.is_game_over():
        return None
    return board


def won_positions(tables: chess.syzygy.Tablebase, directory: Path, count: int,
                  seed: int) -> list[str]:
    """`count` positions that the side to move wins within the fifty-move rule, of tables
    drawn at random among the 3- and 4-piece tables that hold wins."""
    rng = random.Random(seed)
    names = sorted(path.stem for path in directory.glob("*.rtbw") if len(path.stem) <= 5)
    found: list[str] = []
    barren: set[str] = set()
    while len(found) < count:
        name = rng.choice([n for n in names if n not in barren])
        for _ in range(TRIES_PER_TABLE):
            board = random_board(rng, name)
            if board is not None and tables.probe_wdl(board) == 2:
                found.append(board.fen())
                break
        else:
            barren.add(name)
    return found


def best_defence(board: chess.Board, tables: chess.syzygy.Tablebase) -> chess.Move:
    """The move the tables rank best for the side that loses: its best result, then the
    longest way to the winner's next zeroing move."""
    def rank(move: chess.Move) -> tuple[int, int, str]:
        board.push(move)
        try:
            return -tables.probe_wdl(board), tables.probe_dtz(board), move.uci()
        finally:
            board.pop()
    return max(board.legal_moves, key=rank)


@dataclass
class Game:
    converted: bool
    on_time: bool
    plies: int


def play(engine: chess.engine.SimpleEngine, tables: chess.syzygy.Tablebase, fen: str,
         base: float, increment: float) -> Game:
    board = chess.Board(fen)
    winner = board.turn
    clock = base
    game = object()
    while not board.is_game_over(claim_draw=True):
        if board.turn == winner:
            limit = chess.engine.Limit(white_clock=clock if winner == chess.WHITE else base,
                                       black_clock=clock if winner == chess.BLACK else base,
                                       white_inc=increment, black_inc=increment)
            started = time.monotonic()
            move = engine.play(board, limit, game=game).move
            clock -= time.monotonic() - started
            if clock < 0:
                return Game(False, True, board.ply())
            clock += increment
            assert move is not None
            board.push(move)
        else:
            board.push(best_defence(board, tables))
    outcome = board.outcome(claim_draw=True)
    converted = outcome is not None and outcome.winner == winner
    return Game(converted, False, len(board.move_stack))


def wilson(successes: int, n: int, z: float = 1.96) -> tuple[float, float]:
    if n == 0:
        return 0.0, 1.0
    p = successes / n
    centre = (p + z * z / (2 * n)) / (1 + z * z / n)
    half = z * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n)
    return max(0.0, centre - half), min(1.0, centre + half)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?", default=uci_program())
    parser.add_argument("--tables", type=Path, default=Path("../shared/data/syzygy"))
    parser.add_argument("--positions", type=int, default=200)
    parser.add_argument("--base", type=float, default=10.0, help="seconds for the winner")
    parser.add_argument("--increment", type=float, default=0.1)
    parser.add_argument("--concurrency", type=int, default=4)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if not args.tables.is_dir():
        print(f"no tables at {args.tables}: nothing to measure")
        return 0

    with chess.syzygy.open_tablebase(str(args.tables)) as tables:
        fens = won_positions(tables, args.tables, args.positions, args.seed)
    # Every position with and without the tables, interleaved so that both see the same load.
    jobs = iter([(fen, with_tables) for fen in fens for with_tables in (True, False)])
    results: dict[bool, list[Game]] = {True: [], False: []}
    lock = threading.Lock()

    def worker() -> None:
        with chess.syzygy.open_tablebase(str(args.tables)) as defender, \
                chess.engine.SimpleEngine.popen_uci([args.program]) as with_tables, \
                chess.engine.SimpleEngine.popen_uci([args.program]) as without:
            with_tables.configure({"SyzygyPath": str(args.tables.resolve())})
            while True:
                with lock:
                    job = next(jobs, None)
                if job is None:
                    return
                fen, tabled = job
                game = play(with_tables if tabled else without, defender, fen, args.base,
                            args.increment)
                with lock:
                    results[tabled].append(game)
                    done = len(results[True]) + len(results[False])
                    print(f"{done}/{2 * len(fens)} {'with' if tabled else 'without'} tables: "
                          f"{'mate' if game.converted else 'not converted'}"
                          f"{' (on time)' if game.on_time else ''} in {game.plies} plies  {fen}",
                          flush=True)

    with ThreadPoolExecutor(args.concurrency) as pool:
        for done in [pool.submit(worker) for _ in range(args.concurrency)]:
            done.result()

    print(f"{len(fens)} tablebase-won 3-4 piece positions at {args.base:g}+{args.increment:g} "
          f"against the tablebase-best defence, {args.concurrency} games at once:")
    for tabled in (True, False):
        games = results[tabled]
        mates = [g.plies for g in games if g.converted]
        low, high = wilson(len(mates), len(games))
        print(f"  {'with' if tabled else 'without'} tables: converted {len(mates)}/{len(games)}"
              f" = {100 * len(mates) / len(games):.1f}% (95% interval {100 * low:.1f}% to "
              f"{100 * high:.1f}%), {sum(g.on_time for g in games)} lost on time, median mate "
              f"in {statistics.median(mates) if mates else 0:g} plies")
    return 0


if __name__ == "__main__":
    sys.exit(main())
