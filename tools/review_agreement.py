"""How far the game review agrees with a strong reference, at each depth and time per move.

    python tools/review_agreement.py [--reference-depth 18] [--reference-at 8,16]
        [--depths 8-16] [--movetimes 100,250,500,1000] [--evals network,classical]
        [--workers 3] [PGN ...]

Debian's `stockfish` (installed when missing) searches every position of the games to
--reference-depth, one thread and a 64 MiB table each, cleared before each game; its scores go
through the review's own rule (the same chances, losses and judgements: review.review_game), so
the two reviews differ only in the scores they judge by. The reference's analyses are kept in
build/review_agreement/ and reused while the games and the depth stay the same. Then the
analyser reviews the same games (kestrovane_analysis.run with review=True, --workers processes)
at each depth and each time per move, with each evaluation of --evals, and prints for each:

- found: of the moves the reference calls mistakes or blunders (a loss of 0.10 or more), how
  many this review calls so too; noticed: how many it marks at all (an inaccuracy included);
- false: the mistakes and blunders of this review that the reference does not call so, and of
  its marks of any kind, those on moves the reference finds sound (a loss under 0.05);
- the mean difference of the two reviews' losses per move; the mean size of the two engines'
  scores, in pawns, after the moves where both are within 5 pawns (|score|, this review's and
  the reference's); and the search time per game (the sum of its searches, as one worker
  spends it) with the whole run's wall time.

The reference reviews the games at a few lower depths as well (--reference-at), with the same
figures against its own deeper review: how far a review can agree with a stronger one at all.

Games: the six of the 1997 match (tools/data/), a world championship game of 2023, a game by
correspondence and an engine game of 2019 at 15 minutes (tools/data/more-games.pgn; all from
python-chess's test data), and the test suite's games (tests/data/analysis/opera.pgn, the legal
games of games.pgn). Games with null moves are left out: the reference cannot search after one.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import hashlib
import io
import json
import statistics
import sys
import time
from dataclasses import dataclass
from pathlib import Path

import chess
import chess.engine
import chess.pgn

from kestrovane_analysis import Job, Kind, Unit, run
from kestrovane_analysis.review import model_chances, review_game
from kestrovane_analysis.units import Analysis, Evaluation
from kestrovane_analysis.verdicts import GameReview, Judgement
from kvtools.programs import needed_engine

ROOT = Path(__file__).resolve().parents[1]
DEFAULT_GAMES = [ROOT / "tools/data/kasparov-deep-blue-1997.pgn",
                 ROOT / "tools/data/more-games.pgn",
                 ROOT / "tests/data/analysis/opera.pgn",
                 ROOT / "tests/data/analysis/games.pgn"]
CACHE = ROOT / "build/review_agreement"
REFERENCE_HASH_MIB = 64
SERIOUS = (Judgement.MISTAKE, Judgement.BLUNDER)
# A move the reference finds sound loses less than an inaccuracy's threshold.
SOUND = 0.05
# The sizes of the two engines' scores are compared where both are within this many pawns.
SIZE_LIMIT = 5.0


def read_games(paths: list[Path]) -> list[str]:
    """The PGN texts of the games that the reference can review: legal, without null moves."""
    texts = []
    for path in paths:
        with open(path, encoding="utf-8") as source:
            while (game := chess.pgn.read_game(source)) is not None:
                moves = list(game.mainline_moves())
                if game.errors or not moves or any(not move for move in moves):
                    continue
                texts.append(str(game))
    return texts


def reference_program() -> str:
    return needed_engine("stockfish", "the reference review")


def reference_analyses(text: str, depth: int) -> list[dict[str, object]]:
    """The reference's analysis of every position of a game, its start first."""
    game = chess.pgn.read_game(io.StringIO(text))
    assert game is not None
    board = game.board()
    found = []
    with chess.engine.SimpleEngine.popen_uci(reference_program()) as reference:
        reference.configure({"Threads": 1, "Hash": REFERENCE_HASH_MIB})
        marker = object()
        for ply, move in enumerate([None, *game.mainline_moves()]):
            if move is not None:
                board.push(move)
            entry: dict[str, object] = {"ply": ply, "fen": board.fen()}
            if not board.is_game_over():
                started = time.perf_counter()
                info = reference.analyse(board, chess.engine.Limit(depth=depth), game=marker)
                score = info["score"].pov(board.turn)
                entry |= {"pv": [step.uci() for step in info.get("pv", [])],
                          "score": score.score(), "mate": score.mate(),
                          "time": time.perf_counter() - started}
            found.append(entry)
    return found


def cached_reference(texts: list[str], depth: int, workers: int) -> list[list[dict[str, object]]]:
    """The reference's analyses of the games, from the cache where they are there."""
    CACHE.mkdir(parents=True, exist_ok=True)
    paths = [CACHE / f"{hashlib.sha256(text.encode()).hexdigest()[:16]}-d{depth}.json"
             for text in texts]
    missing = [i for i, path in enumerate(paths) if not path.exists()]
    started = time.perf_counter()
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
        futures = {pool.submit(reference_analyses, texts[i], depth): i for i in missing}
        for future in concurrent.futures.as_completed(futures):
            paths[futures[future]].write_text(json.dumps(future.result()))
    if missing:
        print(f"reference: {len(missing)} games searched to depth {depth} in "
              f"{time.perf_counter() - started:.0f} s", file=sys.stderr)
    return [json.loads(path.read_text()) for path in paths]


def as_analysis(entry: dict[str, object], board: chess.Board, game: int) -> Analysis:
    """A reference analysis as the review reads one, its chances from the engine's model as
    the analyser's are: the same expected-score function for both."""
    fen = str(entry["fen"])
    ply = int(entry["ply"])  # type: ignore[call-overload]
    if "pv" not in entry:
        mated = board.is_checkmate()
        return Analysis(line=1, game=game, ply=ply, fen=fen, score=None if mated else 0,
                        mate=0 if mated else None,
                        wdl=(0, 0, 1000) if mated else (0, 1000, 0))
    pv: list[str] = entry["pv"]  # type: ignore[assignment]
    score: int | None = entry["score"]  # type: ignore[assignment]
    mate: int | None = entry["mate"]  # type: ignore[assignment]
    return Analysis(line=1, game=game, ply=ply, fen=fen, move=pv[0],
                    san=board.san(chess.Move.from_uci(pv[0])), score=score, mate=mate, pv=pv,
                    wdl=model_chances(fen, score, mate))


def reference_review(text: str, entries: list[dict[str, object]], number: int) -> GameReview:
    game = chess.pgn.read_game(io.StringIO(text))
    assert game is not None
    board = game.board()
    analyses = [as_analysis(entries[0], board, number)]
    for move, entry in zip(game.mainline_moves(), entries[1:]):
        board.push(move)
        analyses.append(as_analysis(entry, board, number))
    return review_game(game, analyses[0], analyses[1:], number, 1)


@dataclass
class Agreement:
    setting: str
    reference_serious: int = 0
    found: int = 0
    noticed: int = 0
    false_serious: int = 0
    false_marks: int = 0
    loss_gap: float = 0.0
    score_size: float = 0.0
    reference_size: float = 0.0
    seconds_per_game: float = 0.0
    wall: float = 0.0


def compare(setting: str, ours: list[GameReview], theirs: list[GameReview],
            seconds: list[float], wall: float) -> Agreement:
    agreement = Agreement(setting, wall=wall, seconds_per_game=statistics.mean(seconds))
    gaps = []
    sizes: list[tuple[float, float]] = []
    for mine, reference in zip(ours, theirs):
        for move, truth in zip(mine.moves, reference.moves):
            size = (pawns(move.eval), pawns(truth.eval))
            if all(value is not None and abs(value) < SIZE_LIMIT for value in size):
                sizes.append(size)  # type: ignore[arg-type]
            if move.loss is None or truth.loss is None:
                continue
            gaps.append(abs(move.loss - truth.loss))
            serious = truth.judgement in SERIOUS
            agreement.reference_serious += serious
            agreement.found += serious and move.judgement in SERIOUS
            agreement.noticed += serious and move.judgement is not None
            agreement.false_serious += move.judgement in SERIOUS and not serious
            agreement.false_marks += move.judgement is not None and truth.loss < SOUND
    agreement.loss_gap = statistics.mean(gaps)
    agreement.score_size = statistics.mean(abs(mine) for mine, _ in sizes)
    agreement.reference_size = statistics.mean(abs(truth) for _, truth in sizes)
    return agreement


def pawns(evaluation: str | None) -> float | None:
    """A position's evaluation in pawns ("0.35"), None for a mate or none."""
    try:
        return float(evaluation) if evaluation is not None else None
    except ValueError:
        return None


def our_reviews(texts: list[str], depth: int | None, movetime: int | None,
                evaluation: Evaluation,
                workers: int) -> tuple[list[GameReview], list[float], float]:
    units = [Unit(i, 1, Kind.GAME, text, game=i + 1) for i, text in enumerate(texts)]
    started = time.perf_counter()
    job = Job(depth, movetime, review=True, evaluation=evaluation)
    outcomes = list(run(units, job, workers=workers))
    wall = time.perf_counter() - started
    reviews = []
    for outcome in outcomes:
        if outcome.review is None:
            raise SystemExit(f"game {outcome.unit.game}: {outcome.errors[0].error}")
        reviews.append(outcome.review)
    seconds = [sum(analysis.time for analysis in outcome.analyses) for outcome in outcomes]
    return reviews, seconds, wall


def depth_range(text: str) -> list[int]:
    """The depths of "8-16", "15" or "10,15" ('' for none)."""
    depths: list[int] = []
    for item in filter(None, text.split(",")):
        low, _, high = item.partition("-")
        depths += range(int(low), int(high or low) + 1)
    return depths


def print_reference(reviews: list[GameReview]) -> None:
    print("The reference's mistakes and blunders:")
    for review in reviews:
        for move in review.moves:
            if move.judgement in SERIOUS and move.loss is not None:
                names = f"{review.headers.get('White', '?')} - {review.headers.get('Black', '?')}"
                mark = move.judgement.symbol if move.judgement else ""
                print(f"  game {review.game} ({names}): {move.number}{'.' if move.white else '...'}"
                      f" {move.san}{mark} loses {move.loss:.3f}, {move.better} was best")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("games", nargs="*", type=Path, default=DEFAULT_GAMES)
    parser.add_argument("--reference-depth", type=int, default=18)
    parser.add_argument("--depths", default="8-16",
                        help="depths or ranges, comma-separated, e.g. 8-16 or 10,15")
    parser.add_argument("--movetimes", default="100,250,500,1000",
                        help="milliseconds per position, comma-separated ('' for none)")
    parser.add_argument("--reference-at", default="8,16",
                        help="lower depths at which the reference reviews the games too, "
                             "comma-separated: how far a review can agree with its own deeper "
                             "one ('' for none)")
    parser.add_argument("--evals", default="network,classical",
                        help="the evaluations whose reviews are measured, comma-separated")
    parser.add_argument("--workers", type=int, default=3)
    args = parser.parse_args()
    evaluations = [Evaluation(name) for name in args.evals.split(",")]

    reference_program()
    texts = read_games(args.games)
    plies = sum(len(list(chess.pgn.read_game(io.StringIO(t)).mainline_moves()))  # type: ignore
                for t in texts)
    print(f"{len(texts)} games, {plies} moves; reference: stockfish at depth "
          f"{args.reference_depth}, one thread each")
    entries = cached_reference(texts, args.reference_depth, args.workers)
    theirs = [reference_review(text, found, i + 1)
              for i, (text, found) in enumerate(zip(texts, entries))]
    print_reference(theirs)

    print(f"\n{'review':<20} {'found':>7} {'noticed':>8} {'false ?/??':>11} "
          f"{'false marks':>12} {'loss gap':>9} {'|score|':>13} {'s/game':>8} {'wall s':>7}")
    for lower_depth in (int(text) for text in args.reference_at.split(",") if text):
        started = time.perf_counter()
        lower = cached_reference(texts, lower_depth, args.workers)
        spent = time.perf_counter() - started
        reviews = [reference_review(text, found, i + 1)
                   for i, (text, found) in enumerate(zip(texts, lower))]
        per_game = [sum(searched_seconds(entry) for entry in game) for game in lower]
        print_agreement(compare(f"stockfish d{lower_depth}", reviews, theirs, per_game, spent))
    settings: list[tuple[str, int | None, int | None]] = [
        (f"d{depth}", depth, None) for depth in depth_range(args.depths)]
    settings += [(f"{ms} ms", None, int(ms)) for ms in args.movetimes.split(",") if ms]
    for evaluation in evaluations:
        for label, depth, movetime in settings:
            ours, seconds, wall = our_reviews(texts, depth, movetime, evaluation, args.workers)
            print_agreement(compare(f"{evaluation.value} {label}", ours, theirs, seconds, wall))


def searched_seconds(entry: dict[str, object]) -> float:
    seconds = entry.get("time", 0.0)
    return seconds if isinstance(seconds, float) else 0.0


def print_agreement(result: Agreement) -> None:
    print(f"{result.setting:<20} {result.found:>3}/{result.reference_serious:<3} "
          f"{result.noticed:>4}/{result.reference_serious:<3} {result.false_serious:>11} "
          f"{result.false_marks:>12} {result.loss_gap:>9.4f} "
          f"{result.score_size:>6.2f}/{result.reference_size:<6.2f} "
          f"{result.seconds_per_game:>8.2f} {result.wall:>7.1f}", flush=True)


if __name__ == "__main__":
    main()
