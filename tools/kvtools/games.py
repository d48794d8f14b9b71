"""UCI games as a GUI plays them: each move timed here against the player's clock, a game that ends
in a fault said with its moves, and adjudication as engine-testing frameworks do it."""

import time
from collections.abc import Callable
from dataclasses import dataclass, field
from typing import Protocol

import chess
import chess.engine

# Balanced openings after a few moves, each played once with each colour.
OPENINGS = [
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2",
    "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
    "rnbqkb1r/pppppppp/5n2/8/3P4/8/PPP1PPPP/RNBQKBNR w KQkq - 1 2",
    "rnbqkbnr/ppp1pppp/8/3p4/2PP4/8/PP2PPPP/RNBQKBNR b KQkq - 0 2",
    "rnbqkbnr/pppp1ppp/4p3/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
    "rnbqkbnr/pp1ppppp/2p5/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
    "rnbqkbnr/pppppppp/8/8/2P5/8/PP1PPPPP/RNBQKBNR b KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
    "rnbqkb1r/pppp1ppp/4pn2/8/2PP4/8/PP2PPPP/RNBQKBNR w KQkq - 0 3",
    "rnbqkbnr/ppp2ppp/4p3/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq - 0 3",
]
MAX_PLIES = 400  # a game this long is scored as a draw


def opening_of(number: int, openings: list[str]) -> str:
    """The opening of game `number`: each in turn, played twice (once with each colour)."""
    return openings[number // 2 % len(openings)]


class Player(Protocol):
    """What play_game asks of a player: a move for the board on the limit, as SimpleEngine.play
    answers (`game` changes at each new game)."""

    def play(self, board: chess.Board, limit: chess.engine.Limit, *, game: object = None,
             info: chess.engine.Info = chess.engine.INFO_NONE) -> chess.engine.PlayResult: ...


@dataclass(frozen=True)
class Adjudication:
    """When a game may be scored before its end, as engine-testing frameworks do to save time:
    a win once both engines' scores have agreed on it, beyond `resign_cp`, for `resign_moves`
    moves of each side; a draw from move `draw_from` on once both have stayed within
    `draw_cp` of equality for `draw_moves` moves of each side."""
    resign_cp: int = 1000
    resign_moves: int = 3
    draw_cp: int = 10
    draw_moves: int = 8
    draw_from: int = 40

    def verdict(self, white_scores: list[int], fullmove: int) -> str | None:
        """The result these scores decide ("1-0", "1/2-1/2", "0-1"), or None to play on. The
        scores are the engines' own, one a move, from White's view, the latest last."""
        resign = white_scores[-2 * self.resign_moves:]
        if len(resign) == 2 * self.resign_moves:
            if all(score >= self.resign_cp for score in resign):
                return "1-0"
            if all(score <= -self.resign_cp for score in resign):
                return "0-1"
        draw = white_scores[-2 * self.draw_moves:]
        if (fullmove >= self.draw_from and len(draw) == 2 * self.draw_moves
                and all(abs(score) <= self.draw_cp for score in draw)):
            return "1/2-1/2"
        return None


@dataclass
class GameRecord:
    """How a game went, for the tallies: its result from White's view, the colour that lost on
    time (None: neither), whether adjudication ended it, and each colour's clock in seconds at
    the end and at its tightest, the least it had left as one of its moves arrived, and the
    moves played from the opening, as UCI texts."""
    result: str
    flagged: bool | None
    adjudicated: bool
    clock_left: dict[bool, float]
    closest: dict[bool, float]
    moves: list[str] = field(default_factory=list)


class GameFault(Exception):
    """A program that failed a move: it died, broke the protocol or played an illegal move (or
    none). `colour` is the side it played, `moves` the game from the opening up to the fault."""

    def __init__(self, colour: bool, opening: str, moves: list[str], reason: str) -> None:
        super().__init__(f"{'white' if colour else 'black'}: {reason} after "
                         f"position fen {opening} moves {' '.join(moves)}")
        self.colour = colour
        self.opening = opening
        self.moves = moves
        self.reason = reason

    def __reduce__(self) -> tuple[type["GameFault"], tuple[bool, str, list[str], str]]:
        # Rebuilt from its fields, so that a fault in a worker process reaches the parent whole.
        return GameFault, (self.colour, self.opening, self.moves, self.reason)


def play_game(players: dict[bool, Player], opening: str, base: float, increment: float,
              adjudication: Adjudication | None = None, nodes: int | None = None,
              observe: Callable[[chess.Board, chess.engine.PlayResult], None] | None = None,
              chess960: bool = False) -> GameRecord:
    """One game from `opening`, each move timed here as a GUI times it. With `nodes`, every move
    is searched to that node count instead of on the clock (give an infinite `base`); `observe`
    sees each position with the search that answered it, before its move is played. A Chess960
    game turns UCI_Chess960 on in both programs (python-chess does so for a Chess960 board)."""
    board = chess.Board(opening, chess960=chess960)
    clocks = {chess.WHITE: base, chess.BLACK: base}
    closest = dict(clocks)
    white_scores: list[int] = []
    game = object()

    def played() -> list[str]:
        return [move.uci() for move in board.move_stack]

    def record(result: str, flagged: bool | None = None, adjudicated: bool = False) -> GameRecord:
        return GameRecord(result, flagged, adjudicated, dict(clocks), dict(closest), played())

    while not board.is_game_over(claim_draw=True) and board.ply() < MAX_PLIES:
        limit = chess.engine.Limit(nodes=nodes) if nodes is not None else chess.engine.Limit(
            white_clock=clocks[chess.WHITE], black_clock=clocks[chess.BLACK],
            white_inc=increment, black_inc=increment)
        started = time.monotonic()
        try:
            result = players[board.turn].play(board, limit, game=game,
                                              info=chess.engine.INFO_SCORE)
        except chess.engine.EngineError as error:  # a program that died is one of these too
            raise GameFault(board.turn, opening, played(),
                            f"{type(error).__name__}: {error}") from error
        used = time.monotonic() - started
        closest[board.turn] = min(closest[board.turn], clocks[board.turn] - used)
        if used > clocks[board.turn]:
            clocks[board.turn] -= used
            return record("0-1" if board.turn == chess.WHITE else "1-0", board.turn)
        clocks[board.turn] += increment - used
        if result.move is None or not board.is_legal(result.move):
            raise GameFault(board.turn, opening, played(), f"illegal move {result.move}")
        if observe is not None:
            observe(board, result)
        if adjudication is not None and (score := result.info.get("score")) is not None:
            white_scores.append(score.white().score(mate_score=100_000))
        board.push(result.move)
        if adjudication is not None and (verdict := adjudication.verdict(white_scores,
                                                                         board.fullmove_number)):
            return record(verdict, adjudicated=True)
    if not board.is_game_over(claim_draw=True):
        return record("1/2-1/2")
    return record(board.result(claim_draw=True))
