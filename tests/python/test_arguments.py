"""Argument binding and conversion: exact exception types, messages and causes for every rule,
and no reference leaked on the way out."""

import gc
import sys
from dataclasses import dataclass

import pytest

import kestrovane_engine as k

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
# White is checkmated: perft is 0 at every depth of 1 or more without walking anything.
MATED = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"
# Conversion comes before parsing, so a call that gets this far reports the FEN.
BAD = "x w - -"
BAD_FEN = "bad fen: bad piece 'x'"


@dataclass
class Fails:
    error: type
    message: str
    cause: type | None = None


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class IndexError_(TypeError):
    pass


class ChainedIndex:
    def __index__(self):
        raise TypeError("no index here") from KeyError("why")


class SubclassIndex:
    def __index__(self):
        raise IndexError_("not an index either")


class Text(str):
    pass


class Moves:
    """A sequence whose length and iteration can be made to misbehave."""

    def __init__(self, items, length=None, fail_after=None):
        self.items, self.length, self.fail_after = items, length, fail_after

    def __len__(self):
        if self.length is None:
            raise RuntimeError("no length")
        return self.length

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        for i, item in enumerate(self.items):
            if i == self.fail_after:
                raise RuntimeError("iteration broke")
            yield item


def case(function, args, kwargs, expected, id):
    return pytest.param(function, args, kwargs, expected, id=id)


NOT_INT = "object cannot be interpreted as an integer"

CASES = [
    # Positional overflow, always "arguments", "were" for more than one.
    case("perft", (START, 1, 2), {}, Fails(TypeError, "perft() takes 2 positional arguments but 3 were given"), "too-many"),
    case("legal_moves", (START, 1), {}, Fails(TypeError, "legal_moves() takes 1 positional arguments but 2 were given"), "too-many-one-parameter"),
    case("best_move", (BAD, 1, 2, [], 5, 6), {}, Fails(TypeError, "best_move() takes from 3 to 5 positional arguments but 6 were given"), "too-many-with-defaults"),
    case("perft", (START, 1, 2), {"deep": 1}, Fails(TypeError, "perft() takes 2 positional arguments but 3 were given"), "too-many-before-keywords"),
    # Keywords: exact names only, each slot once.
    case("perft", (START, 1), {"deep": 2}, Fails(TypeError, "perft() got an unexpected keyword argument 'deep'"), "unexpected-keyword"),
    case("legal_moves", (), {"FEN": START}, Fails(TypeError, "legal_moves() got an unexpected keyword argument 'FEN'"), "keyword-case-sensitive"),
    case("perft", (), {"deep": 2}, Fails(TypeError, "perft() got an unexpected keyword argument 'deep'"), "unexpected-before-missing"),
    case("perft", (START, 1), {"depth": 2}, Fails(TypeError, "perft() got multiple values for argument 'depth'"), "multiple-values"),
    case("best_move", (BAD, 1, 2), {"fen": BAD}, Fails(TypeError, "best_move() got multiple values for argument 'fen'"), "multiple-values-first"),
    case("perft", (), {"depth": 1, "fen": START}, 20, "all-by-keyword"),
    case("best_move", (), {"max_depth": 3, "moves": [], "hard_ms": 2, "budget_ms": 1, "fen": BAD}, Fails(ValueError, BAD_FEN), "best-move-by-keyword"),
    # Missing required arguments: 'a'; 'a' and 'b'; 'a', 'b', and 'c'.
    case("best_move", (), {}, Fails(TypeError, "best_move() missing 3 required positional arguments: 'fen', 'budget_ms', and 'hard_ms'"), "missing-three"),
    case("perft", (), {}, Fails(TypeError, "perft() missing 2 required positional arguments: 'fen' and 'depth'"), "missing-two"),
    case("best_move", (BAD,), {}, Fails(TypeError, "best_move() missing 2 required positional arguments: 'budget_ms' and 'hard_ms'"), "missing-two-of-three"),
    case("best_move", (), {"budget_ms": 1}, Fails(TypeError, "best_move() missing 2 required positional arguments: 'fen' and 'hard_ms'"), "missing-around-keyword"),
    case("perft", ("x",), {}, Fails(TypeError, "perft() missing 1 required positional argument: 'depth'"), "missing-one"),
    case("perft", (), {"depth": 1}, Fails(TypeError, "perft() missing 1 required positional argument: 'fen'"), "missing-first"),
    case("best_move", (BAD, 1, 2), {}, Fails(ValueError, BAD_FEN), "defaults-fill-optionals"),
    # String rule.
    case("legal_moves", (b"8/8/8/8/8/8/8/8 w - -",), {}, Fails(TypeError, "argument 'fen': 'bytes' object cannot be converted to 'str'"), "fen-bytes"),
    case("evaluate_fen", (123,), {}, Fails(TypeError, "argument 'fen': 'int' object cannot be converted to 'str'"), "fen-int"),
    case("perft", (None, 1), {}, Fails(TypeError, "argument 'fen': 'NoneType' object cannot be converted to 'str'"), "fen-none"),
    case("search_depth", (Index(1), 1), {}, Fails(TypeError, "argument 'fen': 'Index' object cannot be converted to 'str'"), "fen-qualified-type-name"),
    case("perft", (Text(START), 1), {}, 20, "fen-str-subclass"),
    case("legal_moves", ("\ud800",), {}, Fails(UnicodeEncodeError, "'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed"), "fen-lone-surrogate"),
    # Unsigned 64-bit rule.
    case("best_move", (BAD, -1, 200), {}, Fails(OverflowError, "can't convert negative int to unsigned"), "budget-negative"),
    case("best_move", (BAD, 100, -1), {}, Fails(OverflowError, "can't convert negative int to unsigned"), "hard-negative"),
    case("best_move", (BAD, 2**64, 200), {}, Fails(OverflowError, "int too big to convert"), "budget-2-64"),
    case("best_move", (BAD, 2**64 - 1, 2**64 - 1), {}, Fails(ValueError, BAD_FEN), "budget-max"),
    case("best_move", (BAD, 1.5, 200), {}, Fails(TypeError, f"argument 'budget_ms': 'float' {NOT_INT}"), "budget-float"),
    case("best_move", (BAD, 100, "200"), {}, Fails(TypeError, f"argument 'hard_ms': 'str' {NOT_INT}"), "hard-str"),
    case("best_move", (BAD, Index(100), Index(200)), {}, Fails(ValueError, BAD_FEN), "budget-index"),
    case("best_move", (BAD, Index(-1), 200), {}, Fails(OverflowError, "can't convert negative int to unsigned"), "budget-index-negative"),
    case("best_move", (BAD, ChainedIndex(), 200), {}, Fails(TypeError, "argument 'budget_ms': no index here", KeyError), "budget-cause-kept"),
    case("best_move", (BAD, SubclassIndex(), 200), {}, Fails(IndexError_, "not an index either"), "typeerror-subclass-unwrapped"),
    case("best_move", (BAD, True, False), {}, Fails(ValueError, BAD_FEN), "budget-bool"),
    # perft's depth: unsigned, then 32 bits.
    case("perft", (START, True), {}, 20, "depth-true"),
    case("perft", (START, False), {}, 1, "depth-false"),
    case("perft", (MATED, 2**32 - 1), {}, 0, "depth-max"),
    case("perft", (MATED, 2**32), {}, Fails(OverflowError, "out of range integral type conversion attempted"), "depth-2-32"),
    case("perft", (MATED, Index(2**32)), {}, Fails(OverflowError, "out of range integral type conversion attempted"), "depth-index-2-32"),
    case("perft", (MATED, 2**64), {}, Fails(OverflowError, "int too big to convert"), "depth-2-64"),
    case("perft", (MATED, -1), {}, Fails(OverflowError, "can't convert negative int to unsigned"), "depth-negative"),
    case("perft", (MATED, 2.0), {}, Fails(TypeError, f"argument 'depth': 'float' {NOT_INT}"), "depth-float"),
    case("perft", (BAD, -1), {}, Fails(OverflowError, "can't convert negative int to unsigned"), "depth-before-fen"),
    # Signed 32-bit rule.
    case("search_depth", (BAD, 2**31), {}, Fails(OverflowError, "signed integer is greater than maximum"), "signed-2-31"),
    case("search_depth", (BAD, -(2**31) - 1), {}, Fails(OverflowError, "signed integer is less than minimum"), "signed-below-min"),
    case("search_depth", (BAD, 2**31 - 1), {}, Fails(ValueError, BAD_FEN), "signed-max"),
    case("search_depth", (BAD, -(2**31)), {}, Fails(ValueError, BAD_FEN), "signed-min"),
    case("search_depth", (BAD, 0), {}, Fails(ValueError, BAD_FEN), "signed-zero"),
    case("search_depth", (BAD, 2**63), {}, Fails(OverflowError, "Python int too large to convert to C long"), "signed-beyond-long"),
    case("search_depth", (BAD, Index(7)), {}, Fails(ValueError, BAD_FEN), "signed-index"),
    case("search_depth", (BAD, Index(2**31)), {}, Fails(OverflowError, "signed integer is greater than maximum"), "signed-index-2-31"),
    case("search_depth", (BAD, "3"), {}, Fails(TypeError, f"argument 'depth': 'str' {NOT_INT}"), "signed-str"),
    case("best_move", (BAD, 1, 2), {"max_depth": None}, Fails(TypeError, f"argument 'max_depth': 'NoneType' {NOT_INT}"), "max-depth-none"),
    case("best_move", (BAD, 1, 2), {"max_depth": 500}, Fails(ValueError, BAD_FEN), "max-depth-large"),
    # Move-list rule.
    case("best_move", (BAD, 1, 2), {"moves": None}, Fails(TypeError, "argument 'moves': 'NoneType' object cannot be converted to 'Sequence'"), "moves-none"),
    case("best_move", (BAD, 1, 2, "e2e4"), {}, Fails(TypeError, "argument 'moves': 'str' object cannot be converted to 'Sequence' (a str is not a list of moves)"), "moves-str"),
    case("best_move", (BAD, 1, 2, Text("e2e4")), {}, Fails(TypeError, "argument 'moves': 'Text' object cannot be converted to 'Sequence' (a str is not a list of moves)"), "moves-str-subclass"),
    case("best_move", (BAD, 1, 2, ("e2e4", "e7e5")), {}, Fails(ValueError, BAD_FEN), "moves-tuple"),
    case("best_move", (BAD, 1, 2, ["e2e4", Text("e7e5")]), {}, Fails(ValueError, BAD_FEN), "moves-list"),
    case("best_move", (BAD, 1, 2, ["e2e4", 5]), {}, Fails(TypeError, "argument 'moves': 'int' object cannot be converted to 'str'"), "moves-int-item"),
    case("best_move", (BAD, 1, 2, [b"e2e4"]), {}, Fails(TypeError, "argument 'moves': 'bytes' object cannot be converted to 'str'"), "moves-bytes-item"),
    case("best_move", (BAD, 1, 2, b"e2e4"), {}, Fails(TypeError, "argument 'moves': 'int' object cannot be converted to 'str'"), "moves-bytes"),
    case("best_move", (BAD, 1, 2, ["e2e4", "\udc80"]), {}, Fails(UnicodeEncodeError, "'utf-8' codec can't encode character '\\udc80' in position 0: surrogates not allowed"), "moves-surrogate-item"),
    case("best_move", (BAD, 1, 2, iter(["e2e4"])), {}, Fails(TypeError, "argument 'moves': 'list_iterator' object cannot be converted to 'Sequence'"), "moves-iterator"),
    case("best_move", (BAD, 1, 2, {"e2e4": 1}), {}, Fails(TypeError, "argument 'moves': 'dict' object cannot be converted to 'Sequence'"), "moves-dict"),
    case("best_move", (BAD, 1, 2, {"e2e4"}), {}, Fails(TypeError, "argument 'moves': 'set' object cannot be converted to 'Sequence'"), "moves-set"),
    case("best_move", (BAD, 1, 2, Moves(["e2e4"])), {}, Fails(ValueError, BAD_FEN), "moves-length-fails"),
    case("best_move", (BAD, 1, 2, Moves(["e2e4"], length=10**18)), {}, Fails(ValueError, BAD_FEN), "moves-length-lies"),
    case("best_move", (BAD, 1, 2, Moves(["e2e4", "e7e5"], length=2, fail_after=1)), {}, Fails(RuntimeError, "iteration broke"), "moves-iteration-fails"),
    # Conversion order: fen, budget_ms, hard_ms, moves, max_depth, then the FEN is read.
    case("best_move", (123, "x", 5), {}, Fails(TypeError, "argument 'fen': 'int' object cannot be converted to 'str'"), "order-fen-first"),
    case("best_move", (BAD, "x", -1), {}, Fails(TypeError, f"argument 'budget_ms': 'str' {NOT_INT}"), "order-budget-before-hard"),
    case("best_move", (BAD, 1, -1, "e2e4"), {}, Fails(OverflowError, "can't convert negative int to unsigned"), "order-hard-before-moves"),
    case("best_move", (BAD, 1, 2, "e2e4", None), {}, Fails(TypeError, "argument 'moves': 'str' object cannot be converted to 'Sequence' (a str is not a list of moves)"), "order-moves-before-depth"),
    case("search_depth", (BAD, None), {}, Fails(TypeError, f"argument 'depth': 'NoneType' {NOT_INT}"), "order-depth-before-fen"),
]


def arguments_of(args, kwargs):
    """Every object the call receives, with the items of list and tuple arguments."""
    values = [*args, *kwargs.values()]
    for value in list(values):
        if type(value) in (list, tuple):
            values.extend(value)
    return values


@pytest.mark.parametrize("function, args, kwargs, expected", CASES)
def test_binding_and_conversion(function, args, kwargs, expected):
    received = arguments_of(args, kwargs)
    gc.collect()
    before = [sys.getrefcount(value) for value in received]

    try:
        result, error = getattr(k, function)(*args, **kwargs), None
    except BaseException as raised:
        result, error = None, raised

    if isinstance(expected, Fails):
        assert type(error) is expected.error, error
        assert str(error) == expected.message
        if expected.cause is None:
            assert error.__cause__ is None
        else:
            assert type(error.__cause__) is expected.cause
    else:
        assert error is None
        assert result == expected

    del result, error
    gc.collect()
    assert [sys.getrefcount(value) for value in received] == before
