"""The engine's main job from the command line: analyse a position for a given time through the
UCI program, by the network it embeds, and print each finished depth, then the move it chooses.

    python examples/analyse.py [FEN] [MILLISECONDS]

Each line shows the depth and selective depth, the score from the side to move's view (in pawns,
or "mate N" in moves, negative when it is the side to move that gets mated), the nodes, the
speed, the time and the principal variation. The whole time asked for is the search's budget; a
mate that stays the same for five more depths ends the listing, since deeper searches only
repeat it.
"""

import shutil
import sys
from pathlib import Path

import chess
import chess.engine

MATE_CONFIRMATIONS = 5


def uci_program() -> str:
    beside = Path(sys.executable).parent / "kestrovane-uci"
    if beside.exists():
        return str(beside)
    found = shutil.which("kestrovane-uci")
    if found is None:
        raise SystemExit("kestrovane-uci is not installed: run `make install` or `pip install .`")
    return found


def score_text(score: chess.engine.Score) -> str:
    mate = score.mate()
    return f"mate {mate}" if mate is not None else f"{score.score() / 100:+.2f}"


def main(argv: list[str]) -> int:
    fen = argv[1] if len(argv) > 1 and argv[1].strip() else chess.STARTING_FEN
    budget_ms = int(argv[2]) if len(argv) > 2 else 1000
    try:
        board = chess.Board(fen)
    except ValueError as error:
        print(f"bad fen: {error}", file=sys.stderr)
        return 2
    print(f"position  {board.fen()}")
    if board.is_game_over():
        print(f"no legal move: {board.result()} ({board.outcome().termination.name.lower()})")
        return 0

    with chess.engine.SimpleEngine.popen_uci([uci_program()]) as engine:
        # The program's defaults: the network it embeds, named by EvalFile.
        print(f"engine    {engine.id['name']}, network {engine.options['EvalFile'].default}, "
              f"{budget_ms} ms")
        # Analysis from the command line has no GUI to keep time for: the whole budget searches.
        engine.configure({"Move Overhead": 0})
        print(f"{'depth':>8} {'score':>8} {'nodes':>12} {'nps':>10} {'ms':>6}  line")
        mates_seen = 0
        last_score = None
        with engine.analysis(board, chess.engine.Limit(time=budget_ms / 1000)) as analysis:
            for info in analysis:
                if "pv" not in info or "score" not in info:
                    continue
                score = info["score"].relative
                depth = f"{info['depth']}/{info.get('seldepth', info['depth'])}"
                line = board.variation_san(info["pv"])
                print(f"{depth:>8} {score_text(score):>8} {info['nodes']:>12,d} "
                      f"{info.get('nps', 0):>10,d} {info['time'] * 1000:>6.0f}  {line}")
                mates_seen = mates_seen + 1 if score.is_mate() and score == last_score else 0
                last_score = score
                if mates_seen >= MATE_CONFIRMATIONS:
                    break
            analysis.stop()
            best = analysis.wait()
    if best.move is None:
        print("chosen    none")
        return 1
    print(f"chosen    {board.san(best.move)} ({best.move.uci()})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
