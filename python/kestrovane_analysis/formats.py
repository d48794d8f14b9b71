"""Every text the analyser writes, one unit at a time: EPD lines with the standard analysis
opcodes, PGN games with an [%eval] comment after every analysed move and the review's marks,
JSON Lines records; and the review's own texts (evaluations, moves with their marks, the better
move's comment, each side's figures), which the HTML report and the summary show too."""

from __future__ import annotations

import dataclasses
import json

import chess
import chess.engine
import chess.pgn

from .units import Analysis, Format, TablebaseResult, Unit
from .verdicts import GameReview, Judgement, MoveReview, SideFigures

# Keys a JSON record leaves out when they do not apply (a FEN line has no game or ply, a line
# that sets no test is neither solved nor unsolved).
_OMITTED_WHEN_NONE = ("fen", "game", "ply", "name", "wdl", "tablebase", "evaluation", "network",
                      "loss", "cp_loss", "judgement", "error", "solved")
# Marks a record leaves out unless they are set.
_OMITTED_WHEN_FALSE = ("null_move", "retry")
_FIELDS = dataclasses.fields(Analysis)
# What an error record says of where it comes from.
_SOURCE_KEYS = ("line", "game", "ply", "name", "fen")
# The EPD opcode and the PGN tag that mark a unit a lost worker left undone, so that resuming
# redoes it; the value says what happened.
RETRY_OPCODE = "retry"
RETRY_TAG = "Retry"
# The tag pair of an annotated game that names the evaluation its [%eval]s come from.
EVALUATION_TAG = "Evaluation"
# The comment on a null move in an annotated game.
NULL_MOVE_NOTE = "null move: searched from here without the moves before it"
# The words of a result of the endgame tables in a PGN comment, by its value for the winner.
_TABLEBASE_WORDS = {2: "wins", 1: "has a cursed win (a draw by the fifty-move rule)"}
# The tag pairs of a reviewed game's figures, each after the side's name: WhiteAccuracy, ...
FIGURE_TAG_NAMES = ("Accuracy", "ACPL", "Inaccuracies", "Mistakes", "Blunders")
FIGURE_TAGS = frozenset(f"{side}{name}" for side in ("White", "Black") for name in FIGURE_TAG_NAMES)
# The move-assessment NAGs ($1 to $6): an annotator's own judgement of a move stays.
_ASSESSMENTS = frozenset(range(chess.pgn.NAG_GOOD_MOVE, chess.pgn.NAG_DUBIOUS_MOVE + 1))


def format_for_path(path: str) -> Format | None:
    """The format a file name announces, from its extension."""
    suffix = path.lower().rsplit(".", 1)[-1]
    for fmt in Format:
        if suffix == fmt.value:
            return fmt
    return Format.JSONL if suffix == "json" else None


def epd_line(board: chess.Board, operations: dict[str, object], analysis: Analysis,
             shredder: bool = False) -> str:
    """The position with the input's opcodes as they were and the analysis added under every
    opcode the input does not hold: the move in SAN as bm, or as pm with the line as pv where
    the input has its own answer (bm or am); ce in centipawns from the side to move's view (a
    mate as the engine scores it); acd, acn, acs; and for a position in the endgame tables, its
    wdl and dtz there, as python-chess's chess.syzygy gives them. A Chess960 position's castling
    field is written in Shredder-FEN when `shredder`, else in X-FEN."""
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
    if analysis.tablebase is not None:
        found |= {"wdl": analysis.tablebase.wdl, "dtz": analysis.tablebase.dtz}
    added = {key: value for key, value in found.items() if key not in operations}
    return board.epd(operations | added, shredder=shredder) + "\n"  # type: ignore[arg-type]


def retry_epd_line(board: chess.Board, operations: dict[str, object], message: str,
                   shredder: bool = False) -> str:
    """The line of a position a lost worker left undone: as it was, with the retry opcode."""
    return board.epd(operations | {RETRY_OPCODE: message},  # type: ignore[arg-type]
                     shredder=shredder) + "\n"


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
    it reached, a comment with the result of a position in the endgame tables, the review's
    marks when there is one, and the evaluation that scored it as the Evaluation tag pair
    ("network kv-....nnue" or "classical"); headers, moves, comments and variations as they
    were."""
    evaluation = evaluation_text(analyses)
    if evaluation is not None:
        game.headers[EVALUATION_TAG] = evaluation
    turn = game.board().turn
    for node, analysis in zip(game.mainline(), analyses):
        turn = not turn
        if analysis.null_move:
            node.comments.append(NULL_MOVE_NOTE)
        score = pov_score(analysis, turn)
        if score is not None:
            node.set_eval(score)
        if analysis.tablebase is not None:
            node.comments.append(tablebase_note(analysis.tablebase, turn))
    if review is not None:
        mark_game(game, review)
    return game.accept(chess.pgn.StringExporter()) + "\n\n"


def evaluation_text(analyses: list[Analysis]) -> str | None:
    """The evaluation that scored the analyses, as the Evaluation tag says it; None when no
    search scored any."""
    for analysis in analyses:
        if analysis.evaluation is not None:
            return " ".join(filter(None, (analysis.evaluation, analysis.network)))
    return None


def tablebase_note(result: TablebaseResult, turn: chess.Color) -> str:
    """A result of the endgame tables as a game's comment says it, for the side that wins:
    "tablebase: White wins, DTZ 13", "tablebase: draw", "tablebase: Black has a cursed win (a
    draw by the fifty-move rule), DTZ 107"; DTZ counts the plies to the next capture or pawn
    move, as the tables store it."""
    if result.wdl == 0:
        return "tablebase: draw"
    winner = turn if result.wdl > 0 else not turn
    name = "White" if winner == chess.WHITE else "Black"
    return f"tablebase: {name} {_TABLEBASE_WORDS[abs(result.wdl)]}, DTZ {abs(result.dtz)}"


def jsonl_records(analyses: list[Analysis], review: GameReview | None = None) -> str:
    """One JSON object per line, analyses and errors alike, then the review's figures."""
    records = [_record(analysis) for analysis in analyses]
    if review is not None:
        records.append(_review_record(review))
    return "".join(json.dumps(record) + "\n" for record in records)


def position_text(fmt: Format | None, board: chess.Board, operations: dict[str, object],
                  analysis: Analysis, shredder: bool = False) -> str:
    """The output text of one searched EPD or FEN line (see epd_line for `shredder`)."""
    if fmt is Format.EPD:
        return epd_line(board, operations, analysis, shredder)
    if fmt is Format.JSONL:
        return jsonl_records([analysis])
    return ""


def game_text(fmt: Format | None, game: chess.pgn.Game, analyses: list[Analysis],
              records: list[Analysis], review: GameReview | None) -> str:
    """The output text of one searched game: the game annotated with `analyses`, or the JSON
    Lines `records` (a reviewed game's start and judged moves)."""
    if fmt is Format.PGN:
        return annotated_game(game, analyses, review)
    if fmt is Format.JSONL:
        return jsonl_records(records, review)
    return ""


def failed_text(unit: Unit, fmt: Format | None, failures: list[Analysis]) -> str:
    """What the output holds for a unit that could not be searched: an error record in JSON
    Lines, the input as it was in EPD and PGN (their readers meet it as they met the input)."""
    if fmt is Format.JSONL:
        return jsonl_records(failures)
    if fmt is Format.PGN:
        return unit.text.rstrip("\n") + "\n\n"
    if fmt is Format.EPD:
        return unit.text + "\n"
    return ""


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
    if analysis.tablebase is not None:
        record["tablebase"] = {"wdl": analysis.tablebase.wdl, "dtz": analysis.tablebase.dtz}
    return record


def eval_text(analysis: Analysis, white_to_move: bool) -> str:
    """The evaluation from White's view as [%eval] writes it ("0.35", "-1.20", "#3", "#-2"),
    or "checkmate"."""
    sign = 1 if white_to_move else -1
    if analysis.mate == 0:
        return "checkmate"
    if analysis.mate is not None:
        return f"#{sign * analysis.mate}"
    return f"{sign * (analysis.score or 0) / 100:.2f}"


def move_label(move: MoveReview, numbered: bool = True) -> str:
    """The move in SAN with its mark, after its number ("12." or "12...") if `numbered` or
    White played it, as a game score writes it."""
    mark = move.judgement.symbol if move.judgement else ""
    if move.white:
        return f"{move.number}. {move.san}{mark}"
    return f"{move.number}... {move.san}{mark}" if numbered else f"{move.san}{mark}"


def was_best(move: MoveReview) -> str:
    """What a judged move should have been: "Nf3 was best"."""
    return f"{move.better} was best"


def verdict(move: MoveReview, judgement: Judgement) -> str:
    """A judged move's judgement and its better move, before that move's line: "Mistake. Nf3
    was best:"."""
    return f"{judgement.value.capitalize()}. {was_best(move)}:"


def review_comment(move: MoveReview) -> str | None:
    """The comment a judged move gets: its verdict and the better move's line; None for a
    move that is not judged."""
    if move.judgement is None:
        return None
    return f"{verdict(move, move.judgement)} {move.line}"


def mark_game(game: chess.pgn.Game, review: GameReview) -> None:
    """Adds the review to the game: a judged move's NAG (unless the move already has an
    assessment) and a comment naming the better move and its line, after the comments it
    has; each side's figures as tag pairs."""
    for node, move in zip(game.mainline(), review.moves):
        comment = review_comment(move)
        if move.judgement is None or comment is None:
            continue
        if not node.nags & _ASSESSMENTS:
            node.nags.add(move.judgement.nag)
        if comment not in node.comments:
            node.comments.append(comment)
    for side, figures in (("White", review.white), ("Black", review.black)):
        if figures.accuracy is None:
            continue
        values = (f"{figures.accuracy:.1f}", str(figures.acpl), str(figures.inaccuracies),
                  str(figures.mistakes), str(figures.blunders))
        for name, value in zip(FIGURE_TAG_NAMES, values):
            game.headers[f"{side}{name}"] = value


def _review_record(review: GameReview) -> dict[str, object]:
    """The JSON Lines record of a game's figures."""
    return {"line": review.line, "game": review.game,
            "review": {"white": dataclasses.asdict(review.white),
                       "black": dataclasses.asdict(review.black)}}


def describe_review(review: GameReview) -> str:
    """The game's figures on one line, for the run's summary."""
    names = (review.headers.get("White", "?"), review.headers.get("Black", "?"))
    where = f"game {review.game} (line {review.line})"
    return (f"{where}: White {names[0]}: {_describe_side(review.white)}; "
            f"Black {names[1]}: {_describe_side(review.black)}")


def _describe_side(figures: SideFigures) -> str:
    if figures.accuracy is None:
        return "no moves"
    counts = ", ".join(_count(n, word) for n, word in (
        (figures.inaccuracies, "inaccuracy"), (figures.mistakes, "mistake"),
        (figures.blunders, "blunder")))
    return f"accuracy {figures.accuracy:.1f}, average loss {figures.acpl} cp, {counts}"


def _count(n: int, word: str) -> str:
    plural = "inaccuracies" if word == "inaccuracy" else word + "s"
    return f"{n} {word if n == 1 else plural}"
