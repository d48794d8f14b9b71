from collections.abc import Sequence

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
]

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
) -> tuple[str, int, int, int]: ...
def search_line(
    fen: str,
    budget_ms: int,
    hard_ms: int,
    moves: Sequence[str] = ...,
    max_depth: int = 64,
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
) -> str: ...
def evaluate_fen(fen: str) -> int: ...
def perft(fen: str, depth: int) -> int: ...
def legal_moves(fen: str) -> list[str]: ...
def reset() -> None: ...
