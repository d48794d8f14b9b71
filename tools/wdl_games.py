"""The games the win/draw/loss model is fitted to: the UCI program against itself at a fixed node
count per move, from random balanced openings, every position it searched written down with its
score, the game phase and how the game ended.

    python tools/wdl_games.py [--program build/uci/kestrovane-uci] [--games 3200] [--nodes 2000]
                              [--seed 1] [--output build/wdl/games.csv]

Each game starts from its own opening (the random balanced openings of tools/match.py): at a fixed
node count, after `ucinewgame`, the engine plays the same game from the same opening with either
colour, so a second colour would only repeat it. Games that both sides score beyond 10 pawns for
three moves each, or within 0.1 pawn for eight moves each from move 40, are scored there, as engine
matches do; the rest are played to their end (400 plies at most, then a draw).

One CSV row per searched position: `game`, `ply`, `fullmove`, `material` (both sides' pieces at
1/3/3/5/9, so 78 at the start), `cp` (the engine's score for the side to move, empty for a mate),
`mate` (moves to mate, negative when mated, empty otherwise), `points` (what the side to move
scored in the game: 1, 0.5 or 0) and `fen`. Rows are written game by game, so a stopped run
leaves whole games. The fit is tools/wdl_fit.py.
"""

import argparse
import csv
import sys
import time
from pathlib import Path

import chess
import chess.engine

from kvtools.games import Adjudication, Player, play_game
from kvtools.openings import random_openings
from kvtools.results import points_for

# The usual piece values, for the material column: one of the phases the fit tries.
PIECE_VALUES = {chess.PAWN: 1, chess.KNIGHT: 3, chess.BISHOP: 3, chess.ROOK: 5, chess.QUEEN: 9}
# Thousands of openings are wanted, so they are balanced by a shallower search than a match's.
OPENING_DEPTH = 6
COLUMNS = ["game", "ply", "fullmove", "material", "cp", "mate", "points", "fen"]


def material(board: chess.Board) -> int:
    return sum(value * len(board.pieces(kind, colour)) for kind, value in PIECE_VALUES.items()
               for colour in chess.COLORS)


def game_rows(number: int, opening: str, players: dict[bool, Player],
              nodes: int) -> tuple[str, list[list[object]]]:
    """Game `number` played from `opening` at `nodes` a move: its result, and one row for each
    position searched, the points of its side to move filled in from the result."""
    rows: list[list[object]] = []
    movers: list[bool] = []

    def observe(board: chess.Board, result: chess.engine.PlayResult) -> None:
        score = result.info["score"].relative
        movers.append(board.turn)
        rows.append([number, board.ply(), board.fullmove_number, material(board),
                     "" if score.is_mate() else score.score(),
                     score.mate() if score.is_mate() else "", None, board.fen()])

    game = play_game(players, opening, float("inf"), 0.0, Adjudication(), nodes=nodes,
                     observe=observe)
    for row, mover in zip(rows, movers):
        row[COLUMNS.index("points")] = points_for(game.result, mover)
    return game.result, rows


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default="build/uci/kestrovane-uci")
    parser.add_argument("--games", type=int, default=3200)
    parser.add_argument("--nodes", type=int, default=2000, help="nodes searched per move")
    parser.add_argument("--seed", type=int, default=1, help="of the random openings")
    parser.add_argument("--output", type=Path, default=Path("build/wdl/games.csv"))
    args = parser.parse_args()

    started = time.monotonic()
    openings = random_openings(args.games, args.seed, depth=OPENING_DEPTH)
    print(f"{len(openings)} openings in {time.monotonic() - started:.0f} s", flush=True)
    args.output.parent.mkdir(parents=True, exist_ok=True)
    tally = {"1-0": 0, "1/2-1/2": 0, "0-1": 0}
    positions = 0
    started = time.monotonic()
    with args.output.open("w", newline="") as out, \
            chess.engine.SimpleEngine.popen_uci([args.program]) as white, \
            chess.engine.SimpleEngine.popen_uci([args.program]) as black:
        writer = csv.writer(out)
        writer.writerow(COLUMNS)
        for number, opening in enumerate(openings, 1):
            result, rows = game_rows(number, opening, {chess.WHITE: white, chess.BLACK: black},
                                     args.nodes)
            writer.writerows(rows)
            out.flush()
            tally[result] += 1
            positions += len(rows)
            if number % 100 == 0 or number == len(openings):
                elapsed = time.monotonic() - started
                print(f"{number} games, {positions} positions, {elapsed:.0f} s "
                      f"({elapsed / number:.2f} s a game): +{tally['1-0']} "
                      f"={tally['1/2-1/2']} -{tally['0-1']}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
