"""A match between two UCI engines, one game at a time, each opening of the bench played with
both colours; prints the score and the Elo difference of the first engine with its 95% interval.

    python bench/match.py NEW_ENGINE BASE_ENGINE [--games 200] [--time 10] [--increment 0.1]

Used to check that a faster build is also a stronger one at the same time control.
"""

import argparse
import math
import sys
import time
from pathlib import Path

import chess
import chess.engine

OPENINGS = Path(__file__).with_name("positions.fen")


def openings() -> list[str]:
    """The bench positions that are not over already."""
    fens = []
    for line in OPENINGS.read_text().splitlines():
        if line and not line.startswith(("#", "depth ")):
            if not chess.Board(line).is_game_over():
                fens.append(line)
    return fens


def play(white: chess.engine.SimpleEngine, black: chess.engine.SimpleEngine, fen: str,
         seconds: float, increment: float) -> str:
    """One game with Fischer clocks kept here; the result from White's view ("1-0", "0-1",
    "1/2-1/2"). A side whose clock runs out, or that returns no move, loses."""
    board = chess.Board(fen)
    clock = {chess.WHITE: seconds, chess.BLACK: seconds}
    while not board.is_game_over(claim_draw=True):
        mover = board.turn
        engine = white if mover == chess.WHITE else black
        limit = chess.engine.Limit(white_clock=clock[chess.WHITE], black_clock=clock[chess.BLACK],
                                   white_inc=increment, black_inc=increment)
        started = time.monotonic()
        result = engine.play(board, limit)
        clock[mover] -= time.monotonic() - started
        if result.move is None or clock[mover] < 0:
            return "0-1" if mover == chess.WHITE else "1-0"
        clock[mover] += increment
        board.push(result.move)
    return board.result(claim_draw=True)


def elo(score: float) -> float:
    """The Elo difference that a score (0 to 1, exclusive) stands for."""
    return -400 * math.log10(1 / score - 1)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("first")
    parser.add_argument("second")
    parser.add_argument("--games", type=int, default=200)
    parser.add_argument("--time", type=float, default=10.0, help="seconds per side")
    parser.add_argument("--increment", type=float, default=0.1)
    args = parser.parse_args()

    fens = openings()
    first = chess.engine.SimpleEngine.popen_uci(args.first)
    second = chess.engine.SimpleEngine.popen_uci(args.second)
    points = {"win": 0, "draw": 0, "loss": 0}
    try:
        for game in range(args.games):
            fen = fens[(game // 2) % len(fens)]
            first_is_white = game % 2 == 0
            white, black = (first, second) if first_is_white else (second, first)
            result = play(white, black, fen, args.time, args.increment)
            if result == "1/2-1/2":
                points["draw"] += 1
            elif (result == "1-0") == first_is_white:
                points["win"] += 1
            else:
                points["loss"] += 1
            print(f"game {game + 1}: {result} ({'first' if first_is_white else 'second'} white) "
                  f"+{points['win']} ={points['draw']} -{points['loss']}", flush=True)
    finally:
        first.quit()
        second.quit()

    n = sum(points.values())
    score = (points["win"] + points["draw"] / 2) / n
    variance = (points["win"] * (1 - score) ** 2 + points["draw"] * (0.5 - score) ** 2 +
                points["loss"] * score ** 2) / n
    margin = 1.96 * math.sqrt(variance / n)
    def bounded(s: float) -> float:
        # A clean sweep has no finite Elo: scores are kept half a game inside the ends.
        return elo(min(max(s, 0.5 / n), 1 - 0.5 / n))

    print(f"{n} games: +{points['win']} ={points['draw']} -{points['loss']}, score {score:.3f}, "
          f"Elo {bounded(score):+.1f} (95% interval {bounded(score - margin):+.1f} to "
          f"{bounded(score + margin):+.1f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
