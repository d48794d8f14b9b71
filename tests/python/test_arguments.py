"""Argument binding and conversion: exact exception types, messages and causes for every rule,
and no reference leaked on the way out."""

import functools
import gc
import sys
from dataclasses import dataclass

import pytest

import kestrovane_engine as k
from support import arguments_of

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


class NotAnIndex(TypeError):
    pass


class ChainedIndex:
    def __index__(self):
        raise TypeError("no index here") from KeyError("why")


class SubclassIndex:
    def __index__(self):
        raise NotAnIndex("not an index either")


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


def case(id, function, args, kwargs, expected):
    return pytest.param(function, args, kwargs, expected, id=id)


NOT_INT = "object cannot be interpreted as an integer"
NOT_MOVES = "object cannot be converted to 'Sequence' (a str is not a list of moves)"
SURROGATE = "'utf-8' codec can't encode character '{}' in position 0: surrogates not allowed"

CASES = [
    # Positional overflow, always "arguments", "were" for more than one.
    case("too-many", "perft", (START, 1, 2), {},
         Fails(TypeError, "perft() takes 2 positional arguments but 3 were given")),
    case("too-many-one-parameter", "legal_moves", (START, 1), {},
         Fails(TypeError, "legal_moves() takes 1 positional arguments but 2 were given")),
    case("too-many-with-defaults", "best_move", (BAD, 1, 2, [], 5, 6), {},
         Fails(TypeError, "best_move() takes from 3 to 5 positional arguments but 6 were given")),
    case("too-many-before-keywords", "perft", (START, 1, 2), {"deep": 1},
         Fails(TypeError, "perft() takes 2 positional arguments but 3 were given")),
    # Keywords: exact names only, each slot once.
    case("unexpected-keyword", "perft", (START, 1), {"deep": 2},
         Fails(TypeError, "perft() got an unexpected keyword argument 'deep'")),
    case("keyword-case-sensitive", "legal_moves", (), {"FEN": START},
         Fails(TypeError, "legal_moves() got an unexpected keyword argument 'FEN'")),
    case("unexpected-before-missing", "perft", (), {"deep": 2},
         Fails(TypeError, "perft() got an unexpected keyword argument 'deep'")),
    case("multiple-values", "perft", (START, 1), {"depth": 2},
         Fails(TypeError, "perft() got multiple values for argument 'depth'")),
    case("multiple-values-first", "best_move", (BAD, 1, 2), {"fen": BAD},
         Fails(TypeError, "best_move() got multiple values for argument 'fen'")),
    case("all-by-keyword", "perft", (), {"depth": 1, "fen": START},
         20),
    case("best-move-by-keyword", "best_move", (),
         {"max_depth": 3, "moves": [], "hard_ms": 2, "budget_ms": 1, "fen": BAD},
         Fails(ValueError, BAD_FEN)),
    # Missing required arguments: 'a'; 'a' and 'b'; 'a', 'b', and 'c'.
    case("missing-three", "best_move", (), {},
         Fails(TypeError, "best_move() missing 3 required positional arguments: "
                          "'fen', 'budget_ms', and 'hard_ms'")),
    case("missing-two", "perft", (), {},
         Fails(TypeError, "perft() missing 2 required positional arguments: 'fen' and 'depth'")),
    case("missing-two-of-three", "best_move", (BAD,), {},
         Fails(TypeError, "best_move() missing 2 required positional arguments: "
                          "'budget_ms' and 'hard_ms'")),
    case("missing-around-keyword", "best_move", (), {"budget_ms": 1},
         Fails(TypeError, "best_move() missing 2 required positional arguments: "
                          "'fen' and 'hard_ms'")),
    case("missing-one", "perft", ("x",), {},
         Fails(TypeError, "perft() missing 1 required positional argument: 'depth'")),
    case("missing-first", "perft", (), {"depth": 1},
         Fails(TypeError, "perft() missing 1 required positional argument: 'fen'")),
    case("defaults-fill-optionals", "best_move", (BAD, 1, 2), {},
         Fails(ValueError, BAD_FEN)),
    # String rule.
    case("fen-bytes", "legal_moves", (b"8/8/8/8/8/8/8/8 w - -",), {},
         Fails(TypeError, "argument 'fen': 'bytes' object cannot be converted to 'str'")),
    case("fen-int", "evaluate_fen", (123,), {},
         Fails(TypeError, "argument 'fen': 'int' object cannot be converted to 'str'")),
    case("fen-none", "perft", (None, 1), {},
         Fails(TypeError, "argument 'fen': 'NoneType' object cannot be converted to 'str'")),
    case("fen-qualified-type-name", "search_depth", (Index(1), 1), {},
         Fails(TypeError, "argument 'fen': 'Index' object cannot be converted to 'str'")),
    case("fen-str-subclass", "perft", (Text(START), 1), {},
         20),
    case("fen-lone-surrogate", "legal_moves", ("\ud800",), {},
         Fails(UnicodeEncodeError, SURROGATE.format("\\ud800"))),
    # Unsigned 64-bit rule.
    case("budget-negative", "best_move", (BAD, -1, 200), {},
         Fails(OverflowError, "can't convert negative int to unsigned")),
    case("hard-negative", "best_move", (BAD, 100, -1), {},
         Fails(OverflowError, "can't convert negative int to unsigned")),
    case("budget-2-64", "best_move", (BAD, 2**64, 200), {},
         Fails(OverflowError, "int too big to convert")),
    case("budget-max", "best_move", (BAD, 2**64 - 1, 2**64 - 1), {},
         Fails(ValueError, BAD_FEN)),
    case("budget-float", "best_move", (BAD, 1.5, 200), {},
         Fails(TypeError, f"argument 'budget_ms': 'float' {NOT_INT}")),
    case("hard-str", "best_move", (BAD, 100, "200"), {},
         Fails(TypeError, f"argument 'hard_ms': 'str' {NOT_INT}")),
    case("budget-index", "best_move", (BAD, Index(100), Index(200)), {},
         Fails(ValueError, BAD_FEN)),
    case("budget-index-negative", "best_move", (BAD, Index(-1), 200), {},
         Fails(OverflowError, "can't convert negative int to unsigned")),
    case("budget-cause-kept", "best_move", (BAD, ChainedIndex(), 200), {},
         Fails(TypeError, "argument 'budget_ms': no index here", KeyError)),
    case("typeerror-subclass-unwrapped", "best_move", (BAD, SubclassIndex(), 200), {},
         Fails(NotAnIndex, "not an index either")),
    case("budget-bool", "best_move", (BAD, True, False), {},
         Fails(ValueError, BAD_FEN)),
    # perft's depth: unsigned, then 32 bits.
    case("depth-true", "perft", (START, True), {},
         20),
    case("depth-false", "perft", (START, False), {},
         1),
    case("depth-max", "perft", (MATED, 2**32 - 1), {},
         0),
    case("depth-2-32", "perft", (MATED, 2**32), {},
         Fails(OverflowError, "out of range integral type conversion attempted")),
    case("depth-index-2-32", "perft", (MATED, Index(2**32)), {},
         Fails(OverflowError, "out of range integral type conversion attempted")),
    case("depth-2-64", "perft", (MATED, 2**64), {},
         Fails(OverflowError, "int too big to convert")),
    case("depth-negative", "perft", (MATED, -1), {},
         Fails(OverflowError, "can't convert negative int to unsigned")),
    case("depth-float", "perft", (MATED, 2.0), {},
         Fails(TypeError, f"argument 'depth': 'float' {NOT_INT}")),
    case("depth-before-fen", "perft", (BAD, -1), {},
         Fails(OverflowError, "can't convert negative int to unsigned")),
    # Signed 32-bit rule.
    case("signed-2-31", "search_depth", (BAD, 2**31), {},
         Fails(OverflowError, "signed integer is greater than maximum")),
    case("signed-below-min", "search_depth", (BAD, -(2**31) - 1), {},
         Fails(OverflowError, "signed integer is less than minimum")),
    case("signed-max", "search_depth", (BAD, 2**31 - 1), {},
         Fails(ValueError, BAD_FEN)),
    case("signed-min", "search_depth", (BAD, -(2**31)), {},
         Fails(ValueError, BAD_FEN)),
    case("signed-zero", "search_depth", (BAD, 0), {},
         Fails(ValueError, BAD_FEN)),
    case("signed-beyond-long", "search_depth", (BAD, 2**63), {},
         Fails(OverflowError, "Python int too large to convert to C long")),
    case("signed-index", "search_depth", (BAD, Index(7)), {},
         Fails(ValueError, BAD_FEN)),
    case("signed-index-2-31", "search_depth", (BAD, Index(2**31)), {},
         Fails(OverflowError, "signed integer is greater than maximum")),
    case("signed-str", "search_depth", (BAD, "3"), {},
         Fails(TypeError, f"argument 'depth': 'str' {NOT_INT}")),
    case("max-depth-none", "best_move", (BAD, 1, 2), {"max_depth": None},
         Fails(TypeError, f"argument 'max_depth': 'NoneType' {NOT_INT}")),
    case("max-depth-large", "best_move", (BAD, 1, 2), {"max_depth": 500},
         Fails(ValueError, BAD_FEN)),
    # Move-list rule.
    case("moves-none", "best_move", (BAD, 1, 2), {"moves": None},
         Fails(TypeError, "argument 'moves': 'NoneType' object cannot be converted to 'Sequence'")),
    case("moves-str", "best_move", (BAD, 1, 2, "e2e4"), {},
         Fails(TypeError, f"argument 'moves': 'str' {NOT_MOVES}")),
    case("moves-str-subclass", "best_move", (BAD, 1, 2, Text("e2e4")), {},
         Fails(TypeError, f"argument 'moves': 'Text' {NOT_MOVES}")),
    case("moves-tuple", "best_move", (BAD, 1, 2, ("e2e4", "e7e5")), {},
         Fails(ValueError, BAD_FEN)),
    case("moves-list", "best_move", (BAD, 1, 2, ["e2e4", Text("e7e5")]), {},
         Fails(ValueError, BAD_FEN)),
    case("moves-int-item", "best_move", (BAD, 1, 2, ["e2e4", 5]), {},
         Fails(TypeError, "argument 'moves': 'int' object cannot be converted to 'str'")),
    case("moves-bytes-item", "best_move", (BAD, 1, 2, [b"e2e4"]), {},
         Fails(TypeError, "argument 'moves': 'bytes' object cannot be converted to 'str'")),
    case("moves-bytes", "best_move", (BAD, 1, 2, b"e2e4"), {},
         Fails(TypeError, "argument 'moves': 'int' object cannot be converted to 'str'")),
    case("moves-surrogate-item", "best_move", (BAD, 1, 2, ["e2e4", "\udc80"]), {},
         Fails(UnicodeEncodeError, SURROGATE.format("\\udc80"))),
    case("moves-iterator", "best_move", (BAD, 1, 2, iter(["e2e4"])), {},
         Fails(TypeError,
               "argument 'moves': 'list_iterator' object cannot be converted to 'Sequence'")),
    case("moves-dict", "best_move", (BAD, 1, 2, {"e2e4": 1}), {},
         Fails(TypeError, "argument 'moves': 'dict' object cannot be converted to 'Sequence'")),
    case("moves-set", "best_move", (BAD, 1, 2, {"e2e4"}), {},
         Fails(TypeError, "argument 'moves': 'set' object cannot be converted to 'Sequence'")),
    case("moves-length-fails", "best_move", (BAD, 1, 2, Moves(["e2e4"])), {},
         Fails(ValueError, BAD_FEN)),
    case("moves-length-lies", "best_move", (BAD, 1, 2, Moves(["e2e4"], length=10**18)), {},
         Fails(ValueError, BAD_FEN)),
    case("moves-iteration-fails", "best_move",
         (BAD, 1, 2, Moves(["e2e4", "e7e5"], length=2, fail_after=1)), {},
         Fails(RuntimeError, "iteration broke")),
    # Conversion order: fen, budget_ms, hard_ms, moves, max_depth, then the FEN is read.
    case("order-fen-first", "best_move", (123, "x", 5), {},
         Fails(TypeError, "argument 'fen': 'int' object cannot be converted to 'str'")),
    case("order-budget-before-hard", "best_move", (BAD, "x", -1), {},
         Fails(TypeError, f"argument 'budget_ms': 'str' {NOT_INT}")),
    case("order-hard-before-moves", "best_move", (BAD, 1, -1, "e2e4"), {},
         Fails(OverflowError, "can't convert negative int to unsigned")),
    case("order-moves-before-depth", "best_move", (BAD, 1, 2, "e2e4", None), {},
         Fails(TypeError, f"argument 'moves': 'str' {NOT_MOVES}")),
    case("order-depth-before-fen", "search_depth", (BAD, None), {},
         Fails(TypeError, f"argument 'depth': 'NoneType' {NOT_INT}")),
    # search_timed binds and converts as best_move does, under its own name.
    case("timed-too-many", "search_timed", (BAD, 1, 2, [], 5, 6), {},
         Fails(TypeError,
               "search_timed() takes from 3 to 5 positional arguments but 6 were given")),
    case("timed-missing", "search_timed", (BAD,), {},
         Fails(TypeError, "search_timed() missing 2 required positional arguments: "
                          "'budget_ms' and 'hard_ms'")),
    case("timed-unexpected-keyword", "search_timed", (BAD, 1, 2), {"depth": 3},
         Fails(TypeError, "search_timed() got an unexpected keyword argument 'depth'")),
    case("timed-by-keyword", "search_timed", (),
         {"max_depth": 3, "moves": [], "hard_ms": 2, "budget_ms": 1, "fen": BAD},
         Fails(ValueError, BAD_FEN)),
    case("timed-budget-negative", "search_timed", (BAD, -1, 200), {},
         Fails(OverflowError, "can't convert negative int to unsigned")),
    case("timed-hard-float", "search_timed", (BAD, 1, 2.5), {},
         Fails(TypeError, f"argument 'hard_ms': 'float' {NOT_INT}")),
    case("timed-moves-str", "search_timed", (BAD, 1, 2, "e2e4"), {},
         Fails(TypeError, f"argument 'moves': 'str' {NOT_MOVES}")),
    case("timed-max-depth-2-31", "search_timed", (BAD, 1, 2, []), {"max_depth": 2**31},
         Fails(OverflowError, "signed integer is greater than maximum")),
    case("timed-illegal-history", "search_timed", (START, 1, 2, ["e2e5"]), {},
         Fails(ValueError, "illegal history move e2e5")),
    case("timed-no-legal-move", "search_timed", (MATED, 2**64 - 1, 2**64 - 1), {},
         ("a1a1", 0, 0, 0)),
    # search_line too, with the line as a fifth value.
    case("line-too-many", "search_line", (BAD, 1, 2, [], 5, 6), {},
         Fails(TypeError,
               "search_line() takes from 3 to 5 positional arguments but 6 were given")),
    case("line-by-keyword", "search_line", (),
         {"max_depth": 3, "moves": [], "hard_ms": 2, "budget_ms": 1, "fen": BAD},
         Fails(ValueError, BAD_FEN)),
    case("line-moves-str", "search_line", (BAD, 1, 2, "e2e4"), {},
         Fails(TypeError, f"argument 'moves': 'str' {NOT_MOVES}")),
    case("line-illegal-history", "search_line", (START, 1, 2, ["e2e5"]), {},
         Fails(ValueError, "illegal history move e2e5")),
    case("line-no-legal-move", "search_line", (MATED, 2**64 - 1, 2**64 - 1), {},
         ("a1a1", 0, 0, 0, [])),
    # moves_to_mate: a signed 32-bit score, no further than the mate score either way.
    case("mate-by-keyword", "moves_to_mate", (), {"score": 29997},
         2),
    case("mate-index", "moves_to_mate", (Index(-29998),), {},
         -1),
    case("mate-no-mate", "moves_to_mate", (29487,), {},
         None),
    case("mate-missing", "moves_to_mate", (), {},
         Fails(TypeError, "moves_to_mate() missing 1 required positional argument: 'score'")),
    case("mate-too-many", "moves_to_mate", (1, 2), {},
         Fails(TypeError, "moves_to_mate() takes 1 positional arguments but 2 were given")),
    case("mate-unexpected-keyword", "moves_to_mate", (1,), {"cp": 1},
         Fails(TypeError, "moves_to_mate() got an unexpected keyword argument 'cp'")),
    case("mate-float", "moves_to_mate", (29999.0,), {},
         Fails(TypeError, f"argument 'score': 'float' {NOT_INT}")),
    case("mate-none", "moves_to_mate", (None,), {},
         Fails(TypeError, f"argument 'score': 'NoneType' {NOT_INT}")),
    case("mate-2-31", "moves_to_mate", (2**31,), {},
         Fails(OverflowError, "signed integer is greater than maximum")),
    case("mate-beyond-mate-score", "moves_to_mate", (30001,), {},
         Fails(ValueError, "score out of range: 30001")),
    case("mate-beyond-mated-score", "moves_to_mate", (Index(-30001),), {},
         Fails(ValueError, "score out of range: -30001")),
    # wdl: a FEN by the string rule, then a score by the signed rule, then the FEN is read.
    case("wdl-too-many", "wdl", (START, 1, 2), {},
         Fails(TypeError, "wdl() takes 2 positional arguments but 3 were given")),
    case("wdl-missing", "wdl", (START,), {},
         Fails(TypeError, "wdl() missing 1 required positional argument: 'score'")),
    case("wdl-unexpected-keyword", "wdl", (START,), {"cp": 1},
         Fails(TypeError, "wdl() got an unexpected keyword argument 'cp'")),
    case("wdl-multiple-values", "wdl", (START, 1), {"score": 2},
         Fails(TypeError, "wdl() got multiple values for argument 'score'")),
    case("wdl-by-keyword", "wdl", (), {"score": 29999, "fen": START},
         (1000, 0, 0)),
    case("wdl-fen-bytes", "wdl", (START.encode(), 0), {},
         Fails(TypeError, "argument 'fen': 'bytes' object cannot be converted to 'str'")),
    case("wdl-score-float", "wdl", (START, 0.5), {},
         Fails(TypeError, f"argument 'score': 'float' {NOT_INT}")),
    case("wdl-score-none", "wdl", (BAD, None), {},
         Fails(TypeError, f"argument 'score': 'NoneType' {NOT_INT}")),
    case("wdl-score-2-31", "wdl", (BAD, 2**31), {},
         Fails(OverflowError, "signed integer is greater than maximum")),
    case("wdl-score-index", "wdl", (START, Index(-29998)), {},
         (0, 0, 1000)),
    case("wdl-score-before-fen", "wdl", (123, None), {},
         Fails(TypeError, "argument 'fen': 'int' object cannot be converted to 'str'")),
    case("wdl-bad-fen", "wdl", (BAD, 0), {},
         Fails(ValueError, BAD_FEN)),
    # play_move: best_move's five parameters, then the strength's, by keyword only.
    case("play-too-many", "play_move", (BAD, 1, 2, [], 5, 1500), {},
         Fails(TypeError, "play_move() takes from 3 to 5 positional arguments but 6 were given")),
    case("play-missing", "play_move", (), {"elo": 1500},
         Fails(TypeError, "play_move() missing 3 required positional arguments: 'fen', "
                          "'budget_ms', and 'hard_ms'")),
    case("play-unknown-keyword", "play_move", (BAD, 1, 2), {"level": 3},
         Fails(TypeError, "play_move() got an unexpected keyword argument 'level'")),
    case("play-elo-float", "play_move", (BAD, 1, 2), {"elo": 1500.0},
         Fails(TypeError, "argument 'elo': 'float' object cannot be interpreted as an integer")),
    case("play-skill-str", "play_move", (BAD, 1, 2), {"skill": "3"},
         Fails(TypeError, "argument 'skill': 'str' object cannot be interpreted as an integer")),
    case("play-seed-negative", "play_move", (BAD, 1, 2), {"seed": -1},
         Fails(OverflowError, "can't convert negative int to unsigned")),
    case("play-root-moves-str", "play_move", (BAD, 1, 2), {"root_moves": "e2e4"},
         Fails(TypeError, f"argument 'root_moves': 'str' {NOT_MOVES}")),
    case("play-none-is-the-default", "play_move", (BAD, 1, 2),
         {"elo": None, "skill": None, "seed": None, "root_moves": None},
         Fails(ValueError, BAD_FEN)),
    # The ranges are checked once every argument is converted, before the FEN is read.
    case("play-elo-low", "play_move", (BAD, 1, 2), {"elo": k.MIN_ELO - 1},
         Fails(ValueError, f"elo must be from {k.MIN_ELO} to {k.MAX_ELO}")),
    case("play-elo-high", "play_move", (BAD, 1, 2), {"elo": k.MAX_ELO + 1, "skill": 3},
         Fails(ValueError, f"elo must be from {k.MIN_ELO} to {k.MAX_ELO}")),
    case("play-skill-low", "play_move", (BAD, 1, 2), {"skill": -1},
         Fails(ValueError, "skill must be from 0 to 20")),
    case("play-skill-high-beside-elo", "play_move", (BAD, 1, 2), {"elo": 1500, "skill": 21},
         Fails(ValueError, "skill must be from 0 to 20")),
    case("play-illegal-history", "play_move", (START, 1, 2, ["e2e5"]), {"skill": 0},
         Fails(ValueError, "illegal history move e2e5")),
    case("play-illegal-root-move", "play_move", (START, 1, 2, ["e2e4"]),
         {"skill": 0, "root_moves": ["e7e5", "e2e4"]},
         Fails(ValueError, "illegal root move e2e4")),
    case("play-no-legal-move", "play_move", (MATED, 1, 2), {"skill": 0},
         Fails(ValueError, "no legal move")),
    # The rules of the game: a keyword-only bool where they matter, but never for the eight
    # functions whose parameter lists are fixed.
    case("chess960-not-a-bool", "search_line", (BAD, 1, 2), {"chess960": 1},
         Fails(TypeError, "argument 'chess960': 'int' object cannot be converted to 'bool'")),
    case("chess960-keyword-only", "search_timed", (BAD, 1, 2, [], 5, True), {},
         Fails(TypeError, "search_timed() takes from 3 to 5 positional arguments but 6 were "
                          "given")),
    case("chess960-converted-before-the-fen", "play_move", (BAD, 1, 2), {"chess960": True},
         Fails(ValueError, BAD_FEN)),
    case("chess960-last-of-play", "play_move", (BAD, 1, 2), {"seed": 1, "chess960": None},
         Fails(TypeError, "argument 'chess960': 'NoneType' object cannot be converted to "
                          "'bool'")),
    case("chess960-not-for-perft", "perft", (START, 1), {"chess960": True},
         Fails(TypeError, "perft() got an unexpected keyword argument 'chess960'")),
    case("chess960-not-for-best-move", "best_move", (BAD, 1, 2), {"chess960": False},
         Fails(TypeError, "best_move() got an unexpected keyword argument 'chess960'")),
    # The evaluation: a keyword-only str of two values for the searches beyond the eight, read
    # before the FEN; never for the eight themselves.
    case("evaluation-unknown", "search_timed", (BAD, 1, 2), {"evaluation": "nnue"},
         Fails(ValueError, "evaluation must be 'network' or 'classical'")),
    case("evaluation-case", "search_line", (BAD, 1, 2), {"evaluation": "Network"},
         Fails(ValueError, "evaluation must be 'network' or 'classical'")),
    case("evaluation-not-a-str", "play_move", (BAD, 1, 2), {"evaluation": 1},
         Fails(TypeError, "argument 'evaluation': 'int' object cannot be converted to 'str'")),
    case("evaluation-none", "search_line", (BAD, 1, 2), {"evaluation": None},
         Fails(TypeError, "argument 'evaluation': 'NoneType' object cannot be converted to "
                          "'str'")),
    case("evaluation-converted-before-the-fen", "play_move", (BAD, 1, 2),
         {"evaluation": "classical"}, Fails(ValueError, BAD_FEN)),
    case("evaluation-keyword-only", "search_line", (BAD, 1, 2, [], 5, False, "network"), {},
         Fails(TypeError, "search_line() takes from 3 to 5 positional arguments but 7 were "
                          "given")),
    case("evaluation-wdl-unknown", "wdl", (START, 0), {"evaluation": "nnue"},
         Fails(ValueError, "evaluation must be 'network' or 'classical'")),
    case("evaluation-wdl-keyword-only", "wdl", (START, 0, False, "classical"), {},
         Fails(TypeError, "wdl() takes 2 positional arguments but 4 were given")),
    case("evaluation-wdl-converted-before-the-fen", "wdl", (BAD, 0), {"evaluation": 1},
         Fails(TypeError, "argument 'evaluation': 'int' object cannot be converted to 'str'")),
    case("evaluation-training-unknown", "play_training_games", (1, 0, 1),
         {"evaluation": "classic"}, Fails(ValueError, "evaluation must be 'network' or "
                                                      "'classical'")),
    case("evaluation-not-for-best-move", "best_move", (BAD, 1, 2), {"evaluation": "network"},
         Fails(TypeError, "best_move() got an unexpected keyword argument 'evaluation'")),
    case("evaluation-not-for-search-depth", "search_depth", (START, 1),
         {"evaluation": "classical"},
         Fails(TypeError, "search_depth() got an unexpected keyword argument 'evaluation'")),
    case("network-score-bad-fen", "network_score", (BAD,), {}, Fails(ValueError, BAD_FEN)),
    case("network-score-chess960-positional", "network_score", (START, True), {},
         Fails(TypeError, "network_score() takes 1 positional arguments but 2 were given")),
    case("network-score-chess960-not-a-bool", "network_score", (START,), {"chess960": 0},
         Fails(TypeError, "argument 'chess960': 'int' object cannot be converted to 'bool'")),
    case("load-network-not-a-str", "load_network", (b"net.nnue",), {},
         Fails(TypeError, "argument 'path': 'bytes' object cannot be converted to 'str'")),
    case("load-network-missing", "load_network", (), {},
         Fails(TypeError, "load_network() missing 1 required positional argument: 'path'")),
    case("fen-after-by-keyword", "fen_after", (), {"shredder": True, "fen": START,
                                                     "chess960": True, "moves": ["e2e4"]},
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b HAha e3 0 1"),
    case("fen-after-shredder-not-a-bool", "fen_after", (START,), {"shredder": 0},
         Fails(TypeError, "argument 'shredder': 'int' object cannot be converted to 'bool'")),
    case("tablebase-moves-str-moves", "tablebase_moves", (START, "e2e4"), {},
         Fails(TypeError, f"argument 'moves': 'str' {NOT_MOVES}")),
    case("probe-chess960-positional", "probe_dtz", (START, True), {},
         Fails(TypeError, "probe_dtz() takes 1 positional arguments but 2 were given")),
    # play_training_games: the run and its games by position, the rest by keyword only; the
    # ranges are checked once every argument is converted.
    case("training-too-many", "play_training_games", (1, 0, 1, 5000), {},
         Fails(TypeError, "play_training_games() takes 3 positional arguments but 4 were given")),
    case("training-missing", "play_training_games", (), {"nodes": 100},
         Fails(TypeError, "play_training_games() missing 3 required positional arguments: "
                          "'seed', 'first_game', and 'games'")),
    case("training-seed-negative", "play_training_games", (-1, 0, 1), {},
         Fails(OverflowError, "can't convert negative int to unsigned")),
    case("training-first-game-str", "play_training_games", (1, "0", 1), {},
         Fails(TypeError, f"argument 'first_game': 'str' {NOT_INT}")),
    case("training-max-nodes-float", "play_training_games", (1, 0, 1), {"max_nodes": 1e4},
         Fails(TypeError, f"argument 'max_nodes': 'float' {NOT_INT}")),
    case("training-no-games", "play_training_games", (1, 0, 0), {},
         Fails(ValueError, "games must be from 1 to 1048576")),
    case("training-too-many-games", "play_training_games", (1, 0, 2**20 + 1), {"nodes": 0},
         Fails(ValueError, "games must be from 1 to 1048576")),
    case("training-no-nodes", "play_training_games", (1, 0, 1), {"nodes": 0},
         Fails(ValueError, "nodes must be from 1 to 100000000")),
    case("training-too-many-nodes", "play_training_games", (1, 0, 1), {"nodes": 10**8 + 1},
         Fails(ValueError, "nodes must be from 1 to 100000000")),
    case("training-random-plies", "play_training_games", (1, 0, 1), {"random_plies": 65},
         Fails(ValueError, "random_plies must be from 0 to 64")),
    case("training-random-plies-huge", "play_training_games", (1, 0, 1),
         {"random_plies": 2**32},
         Fails(OverflowError, "out of range integral type conversion attempted")),
    # The Chess960 namespace binds as the standard functions do, under their names.
    case("namespace-too-many", "chess960.perft", (START, 1, 2), {},
         Fails(TypeError, "perft() takes 2 positional arguments but 3 were given")),
    case("namespace-missing", "chess960.best_move", (BAD,), {},
         Fails(TypeError, "best_move() missing 2 required positional arguments: "
                          "'budget_ms' and 'hard_ms'")),
    case("namespace-by-keyword", "chess960.perft", (), {"depth": 1, "fen": START}, 20),
    case("namespace-no-chess960-keyword", "chess960.legal_moves", (START,), {"chess960": True},
         Fails(TypeError, "legal_moves() got an unexpected keyword argument 'chess960'")),
    case("namespace-depth-float", "chess960.search_depth", (BAD, 1.5), {},
         Fails(TypeError, f"argument 'depth': 'float' {NOT_INT}")),
]


def function_named(name):
    """A module function by its name, "chess960.perft" for one of the namespace's."""
    return functools.reduce(getattr, name.split("."), k)


@pytest.mark.parametrize("function, args, kwargs, expected", CASES)
def test_binding_and_conversion(function, args, kwargs, expected):
    received = arguments_of(args, kwargs)
    gc.collect()
    before = [sys.getrefcount(value) for value in received]

    try:
        result, error = function_named(function)(*args, **kwargs), None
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
