from collections.abc import Sequence
from typing import Final, Literal

from . import chess960 as chess960

__version__: str
__all__ = [
    "__version__",
    "version",
    "init",
    "best_move",
    "search_depth",
    "search_timed",
    "search_line",
    "play_move",
    "evaluate_fen",
    "perft",
    "legal_moves",
    "reset",
    "moves_to_mate",
    "tablebases",
    "probe_wdl",
    "probe_dtz",
    "tablebase_moves",
    "fen_after",
    "network_score",
    "load_network",
    "use_embedded_network",
    "network_name",
    "wdl",
    "play_training_games",
    "MATE_SCORE",
    "MATE_THRESHOLD",
    "TB_WIN_SCORE",
    "TB_WIN_THRESHOLD",
    "MAX_DEPTH",
    "DEFAULT_MAX_DEPTH",
    "NO_LIMIT",
    "NO_MOVE",
    "MIN_ELO",
    "MAX_ELO",
    "TRAINING_HEADER",
]

MATE_SCORE: Final[int]
MATE_THRESHOLD: Final[int]
TB_WIN_SCORE: Final[int]
TB_WIN_THRESHOLD: Final[int]
MAX_DEPTH: Final[int]
DEFAULT_MAX_DEPTH: Final[int]
NO_LIMIT: Final[int]
NO_MOVE: Final[str]
MIN_ELO: Final[int]
MAX_ELO: Final[int]
TRAINING_HEADER: Final[bytes]

class EnginePanic(BaseException): ...

def version() -> str: ...
def init() -> bool: ...
def best_move(
    fen: str,
    budget_ms: int,
    hard_ms: int,
    moves: Sequence[str] = ...,
    max_depth: int = 64,
) -> str: ...
def search_depth(fen: str, depth: int) -> tuple[str, int, int, int]: ...
def search_timed(
    fen: str,
    budget_ms: int,
    hard_ms: int,
    moves: Sequence[str] = ...,
    max_depth: int = 64,
    *,
    chess960: bool = False,
    evaluation: Literal["network", "classical"] = "network",
) -> tuple[str, int, int, int]: ...
def search_line(
    fen: str,
    budget_ms: int,
    hard_ms: int,
    moves: Sequence[str] = ...,
    max_depth: int = 64,
    *,
    chess960: bool = False,
    evaluation: Literal["network", "classical"] = "network",
) -> tuple[str, int, int, int, list[str]]: ...
def play_move(
    fen: str,
    budget_ms: int,
    hard_ms: int,
    moves: Sequence[str] = ...,
    max_depth: int = 64,
    *,
    elo: int | None = None,
    skill: int | None = None,
    seed: int | None = None,
    root_moves: Sequence[str] | None = None,
    chess960: bool = False,
    evaluation: Literal["network", "classical"] = "network",
) -> str: ...
def evaluate_fen(fen: str) -> int: ...
def perft(fen: str, depth: int) -> int: ...
def legal_moves(fen: str) -> list[str]: ...
def reset() -> None: ...
def moves_to_mate(score: int) -> int | None: ...
def tablebases(path: str) -> tuple[int, int, int]: ...
def probe_wdl(fen: str, *, chess960: bool = False) -> int: ...
def probe_dtz(fen: str, *, chess960: bool = False) -> int: ...
def tablebase_moves(
    fen: str, moves: Sequence[str] = ..., *, chess960: bool = False
) -> list[tuple[str, int, int]]: ...
def fen_after(
    fen: str, moves: Sequence[str] = ..., *, chess960: bool = False, shredder: bool = False
) -> str: ...
def network_score(fen: str, *, chess960: bool = False) -> int: ...
def load_network(path: str) -> str: ...
def use_embedded_network() -> str: ...
def network_name() -> str: ...
def wdl(
    fen: str,
    score: int,
    *,
    chess960: bool = False,
    evaluation: Literal["network", "classical"] = "network",
) -> tuple[int, int, int]: ...
def play_training_games(
    seed: int,
    first_game: int,
    games: int,
    *,
    nodes: int = 5000,
    max_nodes: int | None = None,
    random_plies: int = 8,
    evaluation: Literal["network", "classical"] = "network",
) -> tuple[bytes, dict[str, int]]: ...
