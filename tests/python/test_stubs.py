"""The stub package as a type checker meets it: stubtest compares it with the installed module,
and mypy --strict accepts typed use of every function, `from ... import *` included, while it
still reports a wrong call."""

import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("mypy", reason="the stub checks need mypy (make test installs it)")

EXAMPLE = textwrap.dedent(
    """
    from collections.abc import Sequence

    import kestrovane_engine
    import kestrovane_engine.chess960 as chess960
    from kestrovane_engine import *

    start: str = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
    moves: Sequence[str] = ["e2e4"]
    name: str = version() + kestrovane_engine.__version__
    ready: bool = init()
    move: str = best_move(start, 100, 200, moves, max_depth=3)
    found: tuple[str, int, int, int] = search_depth(start, 3)
    line: list[str] = search_line(start, 100, 200, moves, max_depth=3)[4]
    played: str = play_move(start, 100, 200, moves, skill=3, seed=1, root_moves=["e7e5"])
    score: int = evaluate_fen(start)
    leaves: int = perft(fen=start, depth=2)
    texts: list[str] = legal_moves(start)
    texts = kestrovane_engine.chess960.legal_moves(start)
    leaves = chess960.perft(start, 2)
    move = chess960.best_move(start, 100, 200, moves, max_depth=3)
    found = chess960.search_depth(start, 3)
    score = chess960.evaluate_fen(start)
    shredder: str = fen_after(start, ["e2e4"], chess960=True, shredder=True)
    line = search_line(start, 100, 200, moves, max_depth=3, chess960=True)[4]
    found = search_timed(start, 100, 200, chess960=False)
    played = play_move(start, 100, 200, skill=3, chess960=True)
    ranked: list[tuple[str, int, int]] = tablebase_moves(start, moves, chess960=True)
    chances: tuple[int, int, int] = wdl(start, 35, chess960=True)
    records: bytes = play_training_games(1, 0, 1, nodes=100, max_nodes=None, random_plies=8)[0]
    stats: dict[str, int] = play_training_games(1, 0, 1, nodes=100)[1]
    reset()
    mate: int | None = moves_to_mate(found[1])
    limits: list[int] = [MATE_SCORE, MATE_THRESHOLD, TB_WIN_SCORE, TB_WIN_THRESHOLD, MAX_DEPTH,
                         DEFAULT_MAX_DEPTH, NO_LIMIT]
    ratings: list[int] = [MIN_ELO, MAX_ELO]
    header: bytes = TRAINING_HEADER
    no_move: str = NO_MOVE
    counts: tuple[int, int, int] = tablebases("")
    outcome: int = probe_wdl(start) + probe_dtz(start, chess960=True)
    panic: type[BaseException] = kestrovane_engine.EnginePanic
    """
)


def run_mypy(source, tmp_path):
    example = tmp_path / "example.py"
    example.write_text(source)
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", str(example)],
        capture_output=True, text=True, cwd=tmp_path, timeout=300,
    )


def test_stubtest_finds_the_stubs_exact():
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "kestrovane_engine"],
        capture_output=True, text=True, timeout=300,
    )
    assert result.returncode == 0, result.stdout + result.stderr


def test_mypy_strict_accepts_typed_use_and_reports_a_wrong_call(tmp_path):
    wrong = 'wrong: int = best_move(start, "soon", 200)\n'
    result = run_mypy(EXAMPLE + wrong, tmp_path)
    errors = [line for line in result.stdout.splitlines() if ": error:" in line]
    # Exactly the two faults of the last line: a str budget and a str result bound to an int.
    assert len(errors) == 2, result.stdout
    last_line = len((EXAMPLE + wrong).splitlines())
    assert all(line.startswith(f"example.py:{last_line}:") for line in errors), result.stdout
    assert 'Argument 2 to "best_move" has incompatible type "str"; expected "int"' in result.stdout
