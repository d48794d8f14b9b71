"""Game review throughput, and the cost of the HTML report.

    python bench/review_bench.py [--games 12] [--depth 8] [--runs 3] [--report-games 1000]

Prints, in one run:
- games per minute reviewed at a fixed depth (annotated PGN output) with 1 and 2 workers, each
  against the same games analysed without a review (the review's overhead: one more search per
  game, the judgements, the marks), both run in turn --runs times, as medians;
- the time to write the HTML report of --report-games reviewed games, against writing the JSON
  Lines records of the same games, and the report's size with and without the boards.
The games are the engine's own at depth 2 after seeded random openings, so every run reviews the
same ones, with their share of mistakes. Worker start-up is excluded: each rate is measured from
the first game's result to the last.
"""

import argparse
import dataclasses
import io
import os
import random
import statistics
import sys
import tempfile
import time

import chess
import chess.pgn

import kestrovane_engine as engine
from kestrovane_analysis import Format, Job, Kind, Outcome, Unit, run
from kestrovane_analysis.formats import jsonl_records
from kestrovane_analysis.report import ReportWriter


def self_play(count: int, seed: int = 17, plies: int = 120) -> tuple[list[str], int]:
    """PGN texts of games the engine plays against itself at depth 2 after 4 to 9 random
    plies, and their plies in all."""
    rng = random.Random(seed)
    texts = []
    played = 0
    for number in range(1, count + 1):
        board = chess.Board()
        engine.reset()
        for _ in range(rng.randrange(4, 10)):
            board.push(rng.choice(list(board.legal_moves)))
        while not board.is_game_over(claim_draw=True) and len(board.move_stack) < plies:
            moves = [move.uci() for move in board.move_stack]
            move = engine.search_timed(chess.STARTING_FEN, engine.NO_LIMIT, engine.NO_LIMIT,
                                        moves, 2)[0]
            board.push_uci(move)
        game = chess.pgn.Game.from_board(board)
        game.headers.update(Event="Self-play", White=f"Engine {number}a",
                            Black=f"Engine {number}b", Round=str(number))
        texts.append(str(game))
        played += len(board.move_stack)
    return texts, played


def games_per_minute(texts: list[str], depth: int, workers: int,
                     review: bool) -> tuple[float, list[Outcome]]:
    units = (Unit(i, 1, Kind.GAME, text, game=i + 1) for i, text in enumerate(texts))
    outcomes = run(units, Job(depth=depth, format=Format.PGN, review=review), workers=workers)
    done = [next(outcomes)]
    started = time.perf_counter()
    done.extend(outcomes)
    return (len(done) - 1) / (time.perf_counter() - started) * 60, done


def report_seconds(outcomes: list[Outcome], games: int,
                   boards: bool = True) -> tuple[float, float, int]:
    """Seconds to write the HTML report (with or without the boards) and the JSON Lines
    records of `games` reviewed games (the outcomes repeated, renumbered), and the report's
    size in bytes."""
    reviewed = [(outcome, outcome.review) for outcome in outcomes if outcome.review is not None]
    many = []
    for i in range(games):
        outcome, review = reviewed[i % len(reviewed)]
        many.append(dataclasses.replace(outcome, review=dataclasses.replace(review, game=i + 1)))
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "report.html")
        started = time.perf_counter()
        with ReportWriter(path, "bench", boards=boards) as report:
            for outcome in many:
                report.add(outcome)
        html = time.perf_counter() - started
        size = os.path.getsize(path)
    started = time.perf_counter()
    with io.StringIO() as sink:
        for outcome in many:
            sink.write(jsonl_records(outcome.analyses, outcome.review))
    return html, time.perf_counter() - started, size


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", help="unused: the review runs on the installed module")
    parser.add_argument("--games", type=int, default=12)
    parser.add_argument("--depth", type=int, default=8)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--report-games", type=int, default=1000)
    args = parser.parse_args()
    print(f"machine: {len(os.sched_getaffinity(0))} cores, load average "
          f"{os.getloadavg()[0]:.2f} at the start")
    engine.init()
    texts, plies = self_play(args.games)
    print(f"{len(texts)} self-play games, {plies / len(texts):.0f} plies on average")

    rates = {}
    reviewed: list[Outcome] = []
    for workers in (1, 2):
        pairs = []
        for _ in range(args.runs):
            plain, _ = games_per_minute(texts, args.depth, workers, review=False)
            rate, reviewed = games_per_minute(texts, args.depth, workers, review=True)
            pairs.append((rate, plain))
        rates[workers] = statistics.median(rate for rate, _ in pairs)
        print(f"review depth {args.depth}, {workers} worker{'s' if workers > 1 else ''}: "
              f"{rates[workers]:.1f} games/min, "
              f"{statistics.median(plain for _, plain in pairs):.1f} without the review "
              f"({statistics.median(rate / plain for rate, plain in pairs):.2f}x, "
              f"median of {args.runs})")
    print(f"review scaling 1 -> 2 workers: {rates[2] / rates[1]:.2f}x")

    html, jsonl, size = report_seconds(reviewed, args.report_games)
    print(f"HTML report of {args.report_games} games: {html:.2f} s "
          f"({html / args.report_games * 1000:.2f} ms per game, {size / 1e6:.1f} MB); "
          f"their JSON Lines records: {jsonl:.2f} s ({html / jsonl:.2f}x)")
    bare, _, bare_size = report_seconds(reviewed, args.report_games, boards=False)
    print(f"the same without the boards (--no-boards): {bare:.2f} s, {bare_size / 1e6:.1f} MB "
          f"({size / bare_size:.1f}x smaller)")
    print(f"machine: load average {os.getloadavg()[0]:.2f} at the end")
    return 0


if __name__ == "__main__":
    sys.exit(main())
