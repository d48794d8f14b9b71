from collections.abc import Sequence

__all__ = [
    "legal_moves",
    "perft",
    "best_move",
    "search_depth",
    "evaluate_fen",
]

def legal_moves(fen: str) -> list[str]: ...
def perft(fen: str, depth: int) -> int: ...
def best_move(
    fen: str,
    budget_ms: int,
    hard_ms: int,
    moves: Sequence[str] = ...,
    max_depth: int = 64,
) -> str: ...
def search_depth(fen: str, depth: int) -> tuple[str, int, int, int]: ...
def evaluate_fen(fen: str) -> int: ...
