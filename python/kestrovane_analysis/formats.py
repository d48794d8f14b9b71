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

# Opcodes this tool writes; an input line's own values for them are replaced.
ANALYSIS_OPCODES = ("bm", "ce", "acd", "acn", "acs")
# Keys a JSON record leaves out when they do not apply (a FEN line has no game or ply).
_OMITTED_WHEN_EMPTY = ("fen", "game", "ply", "name", "loss", "cp_loss", "judgement", "error")
_FIELDS = dataclasses.fields(Analysis)
# What an error record says of where it comes from.
_SOURCE_KEYS = ("line", "game", "ply", "name", "fen")


def format_for_path(path: str) -> Format | None:
    """The format a file name announces, from its extension."""
    suffix = path.lower().rsplit(".", 1)[-1]
    for fmt in Format:
        if suffix == fmt.value:
            return fmt
    return Format.JSONL if suffix == "json" else None


def epd_line(board: chess.Board, operations: dict[str, object], analysis: Analysis) -> str:
    """The position with its input opcodes kept and the analysis opcodes set: bm in SAN, ce in
    centipawns from the side to move's view (a mate as the engine scores it), acd, acn, acs."""
    ops: dict[str, object] = {
        key: value for key, value in operations.items() if key not in ANALYSIS_OPCODES}
    if analysis.move is not None:
        ops["bm"] = [chess.Move.from_uci(analysis.move)]
    if analysis.score is not None:
        ops["ce"] = analysis.score
    ops["acd"] = analysis.depth
    ops["acn"] = analysis.nodes
    ops["acs"] = round(analysis.time)
    return board.epd(ops) + "\n"  # type: ignore[arg-type]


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
        return {key: record[key] for key in (*_SOURCE_KEYS, "error") if record[key] is not None}
    for key in _OMITTED_WHEN_EMPTY:
        if record[key] is None:
            del record[key]
    record["time"] = round(analysis.time, 4)
    return record
