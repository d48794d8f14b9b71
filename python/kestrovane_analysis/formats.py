"""The three output formats, one unit's text at a time: EPD lines with the standard analysis
opcodes, PGN games with an [%eval] comment after every analysed move, JSON Lines records."""

from __future__ import annotations

import dataclasses
import json

import chess
import chess.engine
import chess.pgn

from .review import GameReview, mark_game
from .units import Analysis, Format

# Keys a JSON record leaves out when they do not apply (a FEN line has no game or ply, a line
# that sets no test is neither solved nor unsolved).
_OMITTED_WHEN_NONE = ("fen", "game", "ply", "name", "loss", "cp_loss", "judgement", "error",
                      "solved")
# Marks a record leaves out unless they are set.
_OMITTED_WHEN_FALSE = ("null_move", "retry")
_FIELDS = dataclasses.fields(Analysis)
# What an error record says of where it comes from.
_SOURCE_KEYS = ("line", "game", "ply", "name", "fen")
# The EPD opcode and the PGN tag that mark a unit a lost worker left undone, so that resuming
# redoes it; the value says what happened.
RETRY_OPCODE = "retry"
RETRY_TAG = "Retry"
# The comment on a null move in an annotated game.
NULL_MOVE_NOTE = "null move: searched from here without the moves before it"


def format_for_path(path: str) -> Format | None:
    """The format a file name announces, from its extension."""
    suffix = path.lower().rsplit(".", 1)[-1]
    for fmt in Format:
        if suffix == fmt.value:
            return fmt
    return Format.JSONL if suffix == "json" else None


def epd_line(board: chess.Board, operations: dict[str, object], analysis: Analysis) -> str:
    """The position with the input's opcodes as they were and the analysis added under every
    opcode the input does not hold: the move in SAN as bm, or as pm with the line as pv where
    the input has its own answer (bm or am); ce in centipawns from the side to move's view (a
    mate as the engine scores it); acd, acn, acs."""
    found: dict[str, object] = {}
    if analysis.move is not None:
        move = chess.Move.from_uci(analysis.move)
        if "bm" in operations or "am" in operations:
            found["pm"] = move
            found["pv"] = [chess.Move.from_uci(step) for step in analysis.pv]
        else:
            found["bm"] = [move]
    if analysis.score is not None:
        found["ce"] = analysis.score
    found |= {"acd": analysis.depth, "acn": analysis.nodes, "acs": round(analysis.time)}
    added = {key: value for key, value in found.items() if key not in operations}
    return board.epd(operations | added) + "\n"  # type: ignore[arg-type]


def retry_epd_line(board: chess.Board, operations: dict[str, object], message: str) -> str:
    """The line of a position a lost worker left undone: as it was, with the retry opcode."""
    return board.epd(operations | {RETRY_OPCODE: message}) + "\n"  # type: ignore[arg-type]


def retry_game(text: str, message: str) -> str:
    """The text of a game a lost worker left undone: as it was, with the retry tag first."""
    return f'[{RETRY_TAG} "{message}"]\n' + text.rstrip("\n") + "\n\n"


def pov_score(analysis: Analysis, turn: chess.Color) -> chess.engine.PovScore | None:
    """The analysis's score as python-chess sees it, or None where there is no score to give
    (a checkmated side has no eval: the game's result says it)."""
    if analysis.mate is not None and analysis.mate != 0:
        return chess.engine.PovScore(chess.engine.Mate(analysis.mate), turn)
    if analysis.score is not None:
        return chess.engine.PovScore(chess.engine.Cp(analysis.score), turn)
    return None


def annotated_game(game: chess.pgn.Game, analyses: list[Analysis],
                   review: GameReview | None = None) -> str:
    """The game with every mainline move followed by [%eval ...] (White's view) for the position
    it reached, and the review's marks when there is one; headers, moves, comments and
    variations as they were."""
    turn = game.board().turn
    for node, analysis in zip(game.mainline(), analyses):
        turn = not turn
        if analysis.null_move:
            node.comments.append(NULL_MOVE_NOTE)
        score = pov_score(analysis, turn)
        if score is not None:
            node.set_eval(score)
    if review is not None:
        mark_game(game, review)
    return game.accept(chess.pgn.StringExporter()) + "\n\n"


def jsonl_records(analyses: list[Analysis], review: GameReview | None = None) -> str:
    """One JSON object per line, analyses and errors alike, then the review's figures."""
    records = [_record(analysis) for analysis in analyses]
    if review is not None:
        records.append(review.as_record())
    return "".join(json.dumps(record) + "\n" for record in records)


def _record(analysis: Analysis) -> dict[str, object]:
    # Field by field: dataclasses.asdict copies deeply and costs more than a depth-1 search.
    record = {field.name: getattr(analysis, field.name) for field in _FIELDS}
    if analysis.error is not None:
        keys = (*_SOURCE_KEYS, "error", "retry") if analysis.retry else (*_SOURCE_KEYS, "error")
        return {key: record[key] for key in keys if record[key] is not None}
    for key in _OMITTED_WHEN_NONE:
        if record[key] is None:
            del record[key]
    for key in _OMITTED_WHEN_FALSE:
        if not record[key]:
            del record[key]
    record["time"] = round(analysis.time, 4)
    return record
