"""The unit of work, as every worker runs it: clear the table, search each position of the unit
in order, turn the results into analyses and have formats.py write the unit's output text."""

from __future__ import annotations

import dataclasses
import io
import threading
import time
from collections.abc import Callable

import chess
import chess.pgn

import kestrovane_engine as engine

from .formats import (failed_text, game_text, jsonl_records, position_text, retry_epd_line,
                      retry_game)
from .notation import PlainFen, in_check, read_plain_fen, san
from .review import judged, review_game
from .suite import solves
from .tablebase import TablebaseError, chances, probe, use_tables
from .units import Analysis, Evaluation, Format, Job, Kind, Outcome, TablebaseResult, Unit
from .variants import UnknownVariant, game_board, is_shredder
from .verdicts import GameReview

START = chess.STARTING_FEN

# One unit at a time per process, whatever the number of threads a scheduler gives it: a unit
# clears the table and its searches share it, so another unit's searches must not interleave.
_UNIT_LOCK = threading.Lock()


class _QuietGameBuilder(chess.pgn.GameBuilder[chess.pgn.Game]):
    """Keeps a game's errors for its error record instead of logging them."""

    def handle_error(self, error: Exception) -> None:
        self.game.errors.append(error)


class _BadInput(Exception):
    """An input the engine cannot search; the message is the record's error."""


def perform(unit: Unit, job: Job) -> Outcome:
    """Searches one unit from an empty table; bad input becomes error analyses."""
    with _UNIT_LOCK:
        try:
            use_tables(job.syzygy)
        except TablebaseError as error:
            return failed(unit, job, f"syzygy: {error}")
        engine.reset()
        if unit.kind is Kind.POSITION:
            return _perform_position(unit, job)
        return _perform_game(unit, job)


@dataclasses.dataclass(frozen=True)
class Analyse:
    """The analyser's work for the runners: every unit searched as `job` says."""

    job: Job

    def perform_batch(self, units: list[Unit]) -> list[Outcome]:
        return perform_batch(units, self.job)

    def lost(self, unit: Unit, reason: str) -> Outcome:
        return lost(unit, self.job, reason)


def perform_batch(units: list[Unit], job: Job) -> list[Outcome]:
    """Several units in one round trip; each still starts from an empty table. A unit that
    fails unexpectedly is that unit's error, not the end of its worker and batch."""
    outcomes = []
    for unit in units:
        try:
            outcomes.append(perform(unit, job))
        except Exception as error:
            outcomes.append(failed(unit, job, f"internal error: {error!r}"))
    return outcomes


# What one search found: (uci, score, depth, nodes, pv, seconds).
Found = tuple[str, int, int, int, list[str], float]


def _search(job: Job, fen: str, moves: list[str], chess960: bool = False) -> Found:
    """What one search of the position after `moves` found, and how long it took; Chess960's
    moves are written as the king taking its rook."""
    budget = engine.NO_LIMIT if job.movetime is None else job.movetime
    depth = engine.DEFAULT_MAX_DEPTH if job.depth is None else job.depth
    started = time.perf_counter()
    try:
        move, score, reached, nodes, pv = engine.search_line(
            fen, budget, budget, moves, depth, chess960=chess960, evaluation=job.evaluation.value)
    except ValueError as error:
        raise _BadInput(str(error)) from None
    return move, score, reached, nodes, pv, time.perf_counter() - started


def _provenance(job: Job) -> dict[str, str | None]:
    """What a searched position's record says produced its score: the evaluation, and the
    network's name when it was the network."""
    network = engine.network_name() if job.evaluation is Evaluation.NETWORK else None
    return {"evaluation": job.evaluation.value, "network": network}


def _analysis(job: Job, fen: str, found: Found, san_of: Callable[[str], str],
              is_check: Callable[[], bool], chess960: bool = False,
              **source: object) -> Analysis:
    move, score, depth, nodes, pv, seconds = found
    if move == engine.NO_MOVE:
        # The engine has nothing to search here; the rules say what the position is worth.
        mated = is_check()
        return Analysis(fen=fen, score=None if mated else 0, mate=0 if mated else None,
                        time=seconds, wdl=(0, 0, 1000) if mated else (0, 1000, 0),
                        **source)  # type: ignore[arg-type]
    result = _probe(fen, chess960)
    # The chances by the model of the evaluation that gave the score.
    model = engine.wdl(fen, score, chess960=chess960, evaluation=job.evaluation.value)
    return Analysis(fen=fen, move=move, san=san_of(move), score=score,
                    mate=engine.moves_to_mate(score), pv=pv, depth=depth, nodes=nodes,
                    time=seconds, wdl=model if result is None else chances(result),
                    tablebase=result, **_provenance(job), **source)  # type: ignore[arg-type]


def _probe(fen: str, chess960: bool) -> TablebaseResult | None:
    try:
        return probe(fen, chess960=chess960)
    except OSError as error:  # a corrupt table: the position's error, not the worker's
        raise _BadInput(str(error)) from None


def _board_analysis(job: Job, board: chess.Board, fen: str, found: Found,
                    **source: object) -> Analysis:
    return _analysis(job, fen, found, lambda move: board.san(chess.Move.from_uci(move)),
                     board.is_check, board.chess960, **source)


def _read_position(text: str, chess960: bool) -> tuple[str, chess.Board, dict[str, object]]:
    """The FEN the engine searches, the board and the EPD opcodes of one input line: a FEN with
    its two counters, or an EPD position with opcodes (hmvc and fmvn give the counters)."""
    fields = text.split()
    if len(fields) == 6 and fields[4].isdigit() and fields[5].isdigit():
        try:
            board = chess.Board(text, chess960=chess960)
        except ValueError as error:
            raise _BadInput(_engine_reason(text, error, chess960)) from None
        # EPD keeps a FEN's two counters as opcodes.
        return text, board, {"hmvc": int(fields[4]), "fmvn": int(fields[5])}
    board = chess.Board(None, chess960=chess960)
    try:
        operations: dict[str, object] = dict(board.set_epd(text))
    except ValueError as error:
        raise _BadInput(_engine_reason(" ".join(fields[:4]), error, chess960)) from None
    fen = " ".join([*fields[:4], str(board.halfmove_clock), str(board.fullmove_number)])
    return fen, board, operations


def _engine_reason(fen: str, error: ValueError, chess960: bool) -> str:
    """The engine's own "bad fen: ..." where it rejects the position too, else the reader's."""
    try:
        engine.fen_after(fen, chess960=chess960)
    except ValueError as rejected:
        return str(rejected)
    return f"bad epd: {error}"


def _perform_position(unit: Unit, job: Job) -> Outcome:
    # EPD output rewrites the position as python-chess writes it, so it needs the board anyway;
    # so does Chess960's castling, which the plain reader does not know.
    plain = (read_plain_fen(unit.text) if job.format is not Format.EPD and not job.chess960
             else None)
    if plain is not None:
        return _perform_plain(unit, job, plain)
    try:
        fen, board, operations = _read_position(unit.text, job.chess960)
        name = operations.get("id")
        analysis = _board_analysis(job, board, fen, _search(job, fen, [], job.chess960),
                                   line=unit.line, name=name if isinstance(name, str) else None)
    except _BadInput as error:
        return failed(unit, job, str(error))
    solved = solves(operations, analysis.move, analysis.mate)
    if solved is not None:
        analysis = dataclasses.replace(analysis, solved=solved)
    return Outcome(unit, [analysis], position_text(job.format, board, operations, analysis,
                                                   shredder=is_shredder(fen)))


def _perform_plain(unit: Unit, job: Job, plain: PlainFen) -> Outcome:
    """A plain FEN line without a python-chess board: the engine checks the position, the
    placement gives the SAN."""
    try:
        analysis = _analysis(job, plain.fen, _search(job, plain.fen, []),
                             lambda move: san(plain, move), lambda: in_check(plain),
                             line=unit.line, name=None)
    except _BadInput as error:
        return failed(unit, job, str(error))
    text = jsonl_records([analysis]) if job.format is Format.JSONL else ""
    return Outcome(unit, [analysis], text)


def _read_game(unit: Unit) -> chess.pgn.Game:
    game: chess.pgn.Game | None = chess.pgn.read_game(io.StringIO(unit.text),
                                                      Visitor=_QuietGameBuilder)
    if game is None:
        raise _BadInput("no game")
    if game.errors:
        raise _BadInput(f"bad game: {game.errors[0]}")
    return game


def _perform_game(unit: Unit, job: Job) -> Outcome:
    source = {"line": unit.line, "game": unit.game}
    try:
        game = _read_game(unit)
        start = game.headers.get("FEN", START)
        board = _board_of(game)
        # A Chess960 game's positions are written in the form of FEN it came in.
        shredder = is_shredder(start)
        history: list[str] = []
        analyses = []
        for ply, move in enumerate(game.mainline_moves(), start=1):
            board.push(move)
            if move:
                history.append(move.uci())
            else:
                # The engine's history holds moves only: after a null move the search starts
                # afresh from the position it leaves.
                start, history = board.fen(), []
            found = _search(job, start, history, board.chess960)
            analyses.append(_board_analysis(job, board, board.fen(shredder=shredder), found,
                                            ply=ply, null_move=not move, **source))
        # The start is searched last, so that the positions after the moves are searched
        # exactly as without a review.
        opening = _search_start(unit, job, game, shredder) if job.review else None
    except _BadInput as error:
        return failed(unit, job, str(error))
    review: GameReview | None = None
    records = analyses
    if opening is not None:
        review = review_game(game, opening, analyses, unit.game, unit.line)
        # The start's record comes first: it holds the better move for the first move.
        records = [opening, *judged(review, analyses)]
    return Outcome(unit, records, game_text(job.format, game, analyses, records, review), review)


def _board_of(game: chess.pgn.Game) -> chess.Board:
    try:
        return game_board(game)
    except UnknownVariant as error:
        raise _BadInput(f"bad game: {error}") from None


def _search_start(unit: Unit, job: Job, game: chess.pgn.Game, shredder: bool) -> Analysis:
    """The analysis of the game's start, ply 0, searched without history."""
    board = _board_of(game)
    fen = board.fen(shredder=shredder)
    return _board_analysis(job, board, fen, _search(job, fen, [], board.chess960), ply=0,
                           line=unit.line, game=unit.game)


def failed(unit: Unit, job: Job, message: str) -> Outcome:
    """A unit that gave no analysis, as one error with `message`, and its output text."""
    failure = Analysis(line=unit.line, game=unit.game, error=message)
    return Outcome(unit, [failure], failed_text(unit, job.format, [failure]))


def lost(unit: Unit, job: Job, message: str) -> Outcome:
    """A unit that lost workers left undone, as one error with `message` marked for a retry,
    and its output text: JSON Lines say so in the record, EPD in an opcode, PGN in a tag."""
    failure = Analysis(line=unit.line, game=unit.game, error=message, retry=True)
    if job.format is Format.EPD:
        try:
            fen, board, operations = _read_position(unit.text, job.chess960)
        except _BadInput:
            # It would fail again however often it is tried.
            return failed(unit, job, message)
        return Outcome(unit, [failure], retry_epd_line(board, operations, message,
                                                       shredder=is_shredder(fen)))
    if job.format is Format.PGN:
        return Outcome(unit, [failure], retry_game(unit.text, message))
    return Outcome(unit, [failure], failed_text(unit, job.format, [failure]))
