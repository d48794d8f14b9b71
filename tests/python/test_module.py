"""The module object: attributes, registration, doc strings, EnginePanic and re-import."""

import importlib
import sys
import types

import pytest

import kestrovane_engine as k

FUNCTION_NAMES = [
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
]
# The Chess960 forms in the namespace kestrovane_engine.chess960, in registration order.
CHESS960_NAMES = ["legal_moves", "perft", "best_move", "search_depth", "evaluate_fen"]
# The engine's facts Python front ends read instead of keeping copies, with their values.
CONSTANTS = {
    "MATE_SCORE": 30000,
    "MATE_THRESHOLD": 29488,
    "TB_WIN_SCORE": 20000,
    "TB_WIN_THRESHOLD": 19488,
    "MAX_DEPTH": 120,
    "DEFAULT_MAX_DEPTH": 64,
    "NO_LIMIT": 2**64 - 1,
    "NO_MOVE": "a1a1",
    "MIN_ELO": 326,
    "MAX_ELO": 2552,
    # magic "KVRECS\0\1", version 1, record size 32
    "TRAINING_HEADER": b"KVRECS\x00\x01\x01\x00\x00\x00\x20\x00\x00\x00",
}


def test_module_object_and_version():
    assert isinstance(k, types.ModuleType)
    assert k.__name__ == "kestrovane_engine"
    assert k.__doc__ == ""
    assert k.__version__ == "0.1.0"
    assert k.version() == "kestrovane-engine 0.1.0"


def test_all_lists_version_functions_and_constants_in_registration_order():
    assert k.__all__ == ["__version__", *FUNCTION_NAMES, *CONSTANTS]


def test_constants_are_the_engines_own():
    assert {name: getattr(k, name) for name in CONSTANTS} == CONSTANTS


@pytest.mark.parametrize(
    "name, signature, doc",
    [
        ("version", "()", None),
        ("init", "()", "Warm the attack tables and TT. Call once at import."),
        (
            "best_move",
            "(fen, budget_ms, hard_ms, moves=..., max_depth=64)",
            "Pick a move. `budget_ms` is the soft target, `hard_ms` the absolute cap.\n"
            "`moves` are UCI moves already played from `fen` to reach the position to search.",
        ),
        (
            "search_depth",
            "(fen, depth)",
            "Search to a fixed depth (for tests / analysis). "
            "Returns (uci, score_cp, depth, nodes).",
        ),
        (
            "search_timed",
            "(fen, budget_ms, hard_ms, moves=..., max_depth=64, *, chess960=False, "
            "evaluation='network')",
            "Search like best_move, for analysis, by the network ('network', the default) or the"
            "\nclassical evaluation ('classical'). Returns (uci, score_cp, depth, nodes).",
        ),
        (
            "search_line",
            "(fen, budget_ms, hard_ms, moves=..., max_depth=64, *, chess960=False, "
            "evaluation='network')",
            "Search like search_timed. Returns (uci, score_cp, depth, nodes, pv), pv the "
            "principal\nvariation as UCI moves, starting with uci.",
        ),
        (
            "play_move",
            "(fen, budget_ms, hard_ms, moves=..., max_depth=64, *, elo=None, skill=None, "
            "seed=None, root_moves=None, chess960=False, evaluation='network')",
            "Pick a move as best_move does, at a playing strength: `elo` (which governs when both "
            "are\ngiven) or `skill` 0 to 20 (20 = full strength, the default). A weakened search "
            "ends on its\nown node budget. `seed` makes the choice repeatable (None: a new one "
            "each call);\n`root_moves` limits the moves it may play. At full strength it searches "
            "by `evaluation`;\na weakened level by the classical evaluation, with which it was "
            "calibrated.",
        ),
        ("evaluate_fen", "(fen)", None),
        ("perft", "(fen, depth)", None),
        ("legal_moves", "(fen)", None),
        ("reset", "()", "Clear the transposition table (call between games)."),
        (
            "moves_to_mate",
            "(score)",
            "The moves to the mate a search score announces, as UCI's \"score mate N\" counts "
            "them:\npositive when the side to move mates, negative when it is mated; None for no "
            "mate.",
        ),
        (
            "tablebases",
            "(path)",
            "Open the Syzygy tables in `path` (directories separated by ':'; '' closes them).\n"
            "Returns (wdl_tables, dtz_tables, largest), largest the most pieces of a table.",
        ),
        (
            "probe_wdl",
            "(fen, *, chess960=False)",
            "The tables' result for the side to move: 2 win, 1 cursed win, 0 draw, -1 blessed "
            "loss,\n-2 loss.",
        ),
        (
            "probe_dtz",
            "(fen, *, chess960=False)",
            "The tables' distance to zeroing (capture or pawn move) in plies, signed as the result.",
        ),
        (
            "tablebase_moves",
            "(fen, moves=..., *, chess960=False)",
            "The legal moves after `moves` as the searches rank them by the tables, with the "
            "game's\nfifty-move counter and repetitions: [(uci, result, rank), ...], the best "
            "first, result the\nmover's after the move as probe_wdl gives it, a higher rank a "
            "better move.",
        ),
        (
            "fen_after",
            "(fen, moves=..., *, chess960=False, shredder=False)",
            "The FEN after `moves`, castling written as X-FEN writes it (KQkq for the outermost "
            "rooks)\nor, with `shredder`, by the rooks' files (HAha).",
        ),
        (
            "network_score",
            "(fen, *, chess960=False)",
            "The network's static score of the position: the side to move's, in centipawns.",
        ),
        (
            "load_network",
            "(path)",
            "Put the network file at `path` in use for the searches from the next one on, in the"
            "\nwhole process. Returns its name; a file that cannot be loaded raises OSError and "
            "leaves\nthe network in use as it was.",
        ),
        (
            "use_embedded_network",
            "()",
            "Put the network embedded in the module back in use. Returns its name.",
        ),
        ("network_name", "()", "The name of the network in use."),
        (
            "wdl",
            "(fen, score, *, chess960=False, evaluation='network')",
            "The chances of winning, drawing and losing that a search's score gives the side to "
            "move\nin this position, as (win, draw, loss) in per mille, summing to 1000, by the "
            "model of the\nevaluation ('network' or 'classical') whose search gave the score.",
        ),
        (
            "play_training_games",
            "(seed, first_game, games, *, nodes=5000, max_nodes=None, random_plies=8, "
            "evaluation='network')",
            "Play self-play games first_game .. first_game + games - 1 of the run `seed` for "
            "training\ndata: each move searched until `nodes` nodes are spent after a finished "
            "depth, and\nstopped at `max_nodes` (None: 8 times `nodes`), after `random_plies` or "
            "one more random\nplies. Returns (records, stats): the kept positions as 32-byte "
            "training records, and the\ncounts of games, positions, plies, results and endings. "
            "Every search evaluates with\n`evaluation`: the network in use ('network') or the "
            "classical evaluation ('classical').\nThe same arguments (and network) give the same "
            "bytes; open tablebases adjudicate the\npositions they hold.",
        ),
    ],
)
def test_function_registration(name, signature, doc):
    function = getattr(k, name)
    assert isinstance(function, types.BuiltinFunctionType)
    assert function.__name__ == name
    assert function.__text_signature__ == signature
    assert function.__doc__ == doc
    assert function.__module__ == "kestrovane_engine"
    assert function.__self__ is k


@pytest.mark.parametrize("name", CHESS960_NAMES)
def test_the_chess960_forms_have_the_parameters_of_the_standard_ones(name):
    function = getattr(k.chess960, name)
    assert isinstance(function, types.BuiltinFunctionType)
    assert function.__name__ == name
    assert function.__text_signature__ == getattr(k, name).__text_signature__
    assert function.__doc__ == f"{name} for Chess960."
    assert function.__module__ == "kestrovane_engine.chess960"
    assert function.__self__ is k.chess960


def test_the_chess960_namespace_is_a_submodule_outside_import_star():
    namespace = k.chess960
    assert isinstance(namespace, types.ModuleType)
    assert namespace.__name__ == "kestrovane_engine.chess960"
    assert namespace.__all__ == CHESS960_NAMES
    assert sys.modules["kestrovane_engine.chess960"] is namespace
    assert importlib.import_module("kestrovane_engine.chess960") is namespace
    from kestrovane_engine.chess960 import perft

    assert perft is namespace.perft
    assert "chess960" not in k.__all__


@pytest.mark.parametrize("name", ["version", "init", "reset", "use_embedded_network",
                                  "network_name"])
def test_no_argument_functions_reject_arguments_as_the_interpreter_does(name):
    # The interpreter's own message for a no-argument built-in, taken from one of its own.
    with pytest.raises(TypeError) as reference:
        sys.getrecursionlimit(1)
    expected = str(reference.value).replace("sys.getrecursionlimit", f"kestrovane_engine.{name}")
    with pytest.raises(TypeError) as info:
        getattr(k, name)(1)
    assert str(info.value) == expected


def test_engine_panic_escapes_except_exception():
    panic = k.EnginePanic
    assert panic.__bases__ == (BaseException,)
    assert not issubclass(panic, Exception)
    assert panic.__module__ == "kestrovane_engine"
    assert panic.__qualname__ == "EnginePanic"
    assert "EnginePanic" not in k.__all__
    with pytest.raises(panic) as info:
        try:
            raise panic("broken invariant")
        except Exception:
            pytest.fail("EnginePanic was caught as an Exception")
    assert info.value.args == ("broken invariant",)


def test_reimport_returns_the_same_module_without_rerunning_its_body():
    exported = k.__all__
    del sys.modules["kestrovane_engine"]
    try:
        again = importlib.import_module("kestrovane_engine")
    finally:
        sys.modules["kestrovane_engine"] = k
    assert again is k
    assert again.__all__ is exported
    assert exported == ["__version__", *FUNCTION_NAMES, *CONSTANTS]


def test_import_from_a_second_interpreter_fails(capfd):
    testcapi = pytest.importorskip("_testcapi")
    capfd.readouterr()
    assert testcapi.run_in_subinterp("import kestrovane_engine") == -1
    report = capfd.readouterr().err
    assert report.splitlines()[-1] == (
        "ImportError: kestrovane_engine does not support sub-interpreters: "
        "it is already loaded by another interpreter of this process"
    )
