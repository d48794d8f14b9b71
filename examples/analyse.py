"""The engine's main job from the command line: search a position for a given time and print the
move it chooses, with the score, depth and node count of each finished depth.

    python examples/analyse.py [FEN] [MILLISECONDS]
"""

import sys
import time

import kestrovane_engine as engine

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def main(argv: list[str]) -> int:
    fen = argv[1] if len(argv) > 1 and argv[1].strip() else START
    budget_ms = int(argv[2]) if len(argv) > 2 else 1000
    try:
        moves = engine.legal_moves(fen)
    except ValueError as error:
        print(error, file=sys.stderr)
        return 2
    print(f"position  {fen}")
    print(f"legal     {len(moves)} moves: {' '.join(moves)}")
    if not moves:
        print("no legal move: the side to move is checkmated or stalemated")
        return 0

    engine.init()
    engine.reset()
    print(f"{'depth':>5} {'score':>7} {'nodes':>12} {'ms':>7}  move")
    started = time.perf_counter()
    # Each deeper search finds the previous ones' results in the table, so it costs about one
    # iteration more; the next depth starts only while less than half the budget is spent.
    depth, result = 1, None
    while depth <= 120:
        result = engine.search_depth(fen, depth)
        elapsed_ms = (time.perf_counter() - started) * 1000
        move, score, reached, nodes = result
        print(f"{reached:>5} {score:>7} {nodes:>12,d} {elapsed_ms:>7.0f}  {move}")
        if elapsed_ms * 2 > budget_ms:
            break
        depth += 1
    move, score, reached, nodes = result
    print(f"chosen    {move} (score {score} cp, depth {reached}, {nodes:,d} nodes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
