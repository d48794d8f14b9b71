"""The engine's main job from the command line: the legal moves and perft counts of a position.

    python bench/show.py [FEN] [DEPTH]
"""

import sys
import time

import kestrovane_engine as engine

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def main(argv: list[str]) -> int:
    fen = argv[1] if len(argv) > 1 and argv[1].strip() else START
    depth = int(argv[2]) if len(argv) > 2 else 5
    try:
        moves = engine.legal_moves(fen)
    except ValueError as error:
        print(error, file=sys.stderr)
        return 2
    print(f"position    {fen}")
    print(f"legal moves ({len(moves)}): {' '.join(moves)}")
    for d in range(1, depth + 1):
        started = time.perf_counter()
        count = engine.perft(fen, d)
        seconds = time.perf_counter() - started
        print(f"perft {d:2d}    {count:>14,d}   {seconds:8.3f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
