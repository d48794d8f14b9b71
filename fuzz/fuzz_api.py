"""Atheris harness for the module's functions.

Each input drives one call with structure-aware arguments: FEN texts mutated from the seed corpus
of fuzz/corpus/fen, move lists mixing legal, illegal and malformed texts, integers on every
boundary of the argument rules, and values of the wrong type. After the call it checks what the
caller sees: a correct result, or exactly the exception the arguments call for, with a message.
An EnginePanic, any other exception, or a crash is a finding.

Usage: python fuzz/fuzz_api.py [libFuzzer flags] [corpus dir]
"""

import re
import sys
from pathlib import Path

import atheris
import chess

import kestrovane_engine as k

SEEDS = sorted(
    p.read_bytes().decode("utf-8", "surrogateescape")
    for p in (Path(__file__).resolve().parent / "corpus" / "fen").iterdir()
)
UCI = re.compile(r"[a-h][1-8][a-h][1-8][nbrq]?")
FEN_PIECES = list("PNBRQKpnbrqk12345678/9")
FEN_NOISE = [" ", "\t", "\u00a0", "\u3000", "-", "+", "w", "b", "KQkq", "e3", "d6", "i9", "0",
             "É", "\ud800", "\x00", "//", "99999", "\n"]
FILES, RANKS = list("abcdefgh"), list("12345678")
MALFORMED_MOVES = ["", "e2", "e2e4 ", " e2e4", "E2E4", "e7e8Q", "e2e4q", "a1a1", "i2i4",
                   "e2e9", "e1g1x", "0000", "é2é4", "\ud800", "e2e4e2e4"]

# Integers on every edge of the three integer rules, and values the rules refuse by type.
EDGE_INTS = [-(2**64), -(2**63) - 1, -(2**63), -(2**31) - 1, -(2**31), -1, 0, 1, 2, 3,
             2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**63 - 1, 2**63, 2**64 - 1, 2**64, 2**100]


class Index:
    """An integer only through __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Text(str):
    pass


class Moves:
    """A sequence whose iteration breaks after a number of items."""

    def __init__(self, items, fail_after):
        self.items, self.fail_after = items, fail_after

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        for i, item in enumerate(self.items):
            if i == self.fail_after:
                raise RuntimeError("iteration broke")
            yield item


class Expect(Exception):
    """The exception a call must raise: its type and, when known, its exact message."""

    def __init__(self, kind, message=None):
        super().__init__(kind, message)
        self.kind, self.message = kind, message


# --- Generated arguments ---------------------------------------------------------------------


@atheris.instrument_func
def mutate_fen(fdp):
    text = SEEDS[fdp.ConsumeIntInRange(0, len(SEEDS) - 1)]
    # Half the texts stay as they are, so that most calls reach the engine with a real position.
    for _ in range(max(0, fdp.ConsumeIntInRange(-4, 4))):
        if not fdp.remaining_bytes():
            break
        at = fdp.ConsumeIntInRange(0, len(text))
        op = fdp.ConsumeIntInRange(0, 5)
        if op == 0:
            text = text[:at] + fdp.PickValueInList(FEN_PIECES) + text[at + 1:]
        elif op == 1:
            text = text[:at] + fdp.PickValueInList(FEN_NOISE) + text[at:]
        elif op == 2:
            text = text[:at] + text[at + fdp.ConsumeIntInRange(1, 8):]
        elif op == 3:
            noise = fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(1, 4))
            text = text[:at] + noise + text[at:]
        elif op == 4:
            fields = text.split(" ")
            i, j = (fdp.ConsumeIntInRange(0, len(fields) - 1) for _ in range(2))
            fields[i], fields[j] = fields[j], fields[i]
            text = " ".join(fields)
        else:
            text = text[:at]
    return text


def make_fen(fdp):
    choice = fdp.ConsumeIntInRange(0, 15)
    if choice < 12:
        return mutate_fen(fdp)
    if choice == 12:
        return Text(mutate_fen(fdp))
    return fdp.PickValueInList([None, 12, b"8/8/8/8/8/8/8/8 w - -", ["x"], 1.0, Index(3)])


def make_integer(fdp, small):
    """Mostly a value from `small`; otherwise an edge, an __index__ object or a wrong type."""
    choice = fdp.ConsumeIntInRange(0, 9)
    if choice < 6:
        return fdp.PickValueInList(small)
    if choice < 8:
        return fdp.PickValueInList(EDGE_INTS)
    if choice == 8:
        return Index(fdp.PickValueInList(EDGE_INTS + small))
    return fdp.PickValueInList([True, False, 1.5, "3", None, b"1", Index("x")])


def fen_verdict(fen):
    """The engine's own verdict on a FEN, asked through legal_moves: (moves, None) or (None, the
    ValueError's text); (None, None) when the value never reaches the FEN reader."""
    if not isinstance(fen, str):
        return None, None
    try:
        fen.encode("utf-8")
    except UnicodeEncodeError:
        return None, None
    try:
        return k.legal_moves(fen), None
    except ValueError as error:
        return None, str(error)


def chess_board(fen, ours):
    """A python-chess board that agrees with the engine about the legal moves, or None."""
    try:
        board = chess.Board(fen)
    except ValueError:
        return None
    if set(ours) != {m.uci() for m in board.legal_moves}:
        return None
    return board


@atheris.instrument_func
def make_history(fdp, root_moves, board):
    """A list of move texts: mostly legal ones while python-chess can follow the game (only the
    first otherwise), with illegal, malformed and wrongly typed items mixed in."""
    history = []
    legal = root_moves or []
    for _ in range(fdp.ConsumeIntInRange(0, 12)):
        choice = fdp.ConsumeIntInRange(0, 19)
        if choice < 15:
            if board is not None:
                legal = [m.uci() for m in board.legal_moves]
            if legal:
                move = fdp.PickValueInList(legal)
                history.append(move)
                if board is not None:
                    board.push_uci(move)
                legal = []
        elif choice < 17:
            history.append(fdp.PickValueInList(MALFORMED_MOVES))
        elif choice < 19:
            history.append("".join(
                fdp.PickValueInList(FILES) + fdp.PickValueInList(RANKS)
                for _ in range(2)
            ))
        else:
            history.append(fdp.PickValueInList([None, 7, b"e2e4", Text("e2e4")]))
    return history


def make_moves_argument(fdp, root_moves, board):
    history = make_history(fdp, root_moves, board)
    choice = fdp.ConsumeIntInRange(0, 15)
    if choice < 10:
        return history
    if choice < 13:
        return tuple(history)
    if choice == 13:
        return Moves(history, fdp.ConsumeIntInRange(0, len(history) + 1))
    return fdp.PickValueInList(["e2e4", Text(""), None, 5, {"e2e4"}, {"e2e4": 1},
                                iter(history), b"e2e4"])


# --- What the arguments call for ----------------------------------------------------------


def encode(text):
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        raise Expect(UnicodeEncodeError)


def text_rule(name, value):
    if not isinstance(value, str):
        qualname = type(value).__qualname__
        message = f"argument '{name}': '{qualname}' object cannot be converted to 'str'"
        raise Expect(TypeError, message)
    encode(value)


def integer_of(name, value):
    if isinstance(value, int):
        return int(value)
    if isinstance(value, Index) and isinstance(value.value, int):
        return value.value
    raise Expect(TypeError)


def unsigned_rule(name, value, limit=2**64):
    number = integer_of(name, value)
    if number < 0 or number >= 2**64:
        raise Expect(OverflowError)
    if number >= limit:
        raise Expect(OverflowError, "out of range integral type conversion attempted")
    return number


def signed32_rule(name, value):
    number = integer_of(name, value)
    if not -(2**31) <= number < 2**31:
        raise Expect(OverflowError)
    return number


def move_list_rule(value):
    if isinstance(value, str):
        raise Expect(TypeError)
    if isinstance(value, (set, dict, int, bytes, type(None), type(iter([])))):
        raise Expect(TypeError)
    items = value.items if isinstance(value, Moves) else value
    for i, item in enumerate(items):
        if isinstance(value, Moves) and i == value.fail_after:
            raise Expect(RuntimeError, "iteration broke")
        text_rule("moves", item)
    return list(items)


def first_illegal(fen, history):
    """The first history text that is not a legal move, found with python-chess, or None."""
    board = chess.Board(fen)
    for text in history:
        if text not in {m.uci() for m in board.legal_moves}:
            return text
        board.push_uci(text)
    return None


# --- Checks ----------------------------------------------------------------------------------


@atheris.instrument_func
def check_call(call, expected):
    """Runs the call; returns its result, or checks its exception against `expected`."""
    try:
        result = call()
    except k.EnginePanic:
        raise
    except Exception as error:
        if expected is None:
            raise AssertionError(f"unexpected {type(error).__name__}: {error}") from error
        if type(error) is not expected.kind:
            raise AssertionError(f"expected {expected.kind.__name__}, got {error!r}") from error
        if not str(error):
            raise AssertionError(f"{type(error).__name__} without a message")
        if expected.message is not None and str(error) != expected.message:
            raise AssertionError(f"message {str(error)!r}, expected {expected.message!r}")
        return None
    if expected is not None:
        raise AssertionError(f"expected {expected.kind.__name__}, got the result {result!r}")
    return result


def refused(fen_error):
    """The bad-FEN ValueError every function raises for a FEN that legal_moves refused."""
    return None if fen_error is None else Expect(ValueError, fen_error)


def check_move_legal(fen, history, move):
    """The answer is legal after the history: the engine's replay accepts it as the next move,
    and python-chess does too when it can follow the game."""
    if not (isinstance(move, str) and UCI.fullmatch(move)):
        raise AssertionError(f"not a UCI move: {move!r}")
    try:
        k.best_move(fen, 0, 0, [*history, move], 1)
    except ValueError as error:
        if str(error) != "no legal move":
            raise AssertionError(f"{move} is not legal after {history}: {error}") from error


@atheris.instrument_func
def fuzz_legal_moves(fdp):
    fen = make_fen(fdp)
    try:
        text_rule("fen", fen)
    except Expect as expected:
        check_call(lambda: k.legal_moves(fen), expected)
        return
    _, fen_error = fen_verdict(fen)
    moves = check_call(lambda: k.legal_moves(fen=fen), refused(fen_error))
    if moves is None:
        return
    assert type(moves) is list and all(type(m) is str and UCI.fullmatch(m) for m in moves)
    assert len(set(moves)) == len(moves), moves
    assert k.perft(fen, 1) == len(moves)
    try:
        board = chess.Board(fen)
    except ValueError:
        return
    if board.is_valid():
        assert set(moves) == {m.uci() for m in board.legal_moves}, fen


@atheris.instrument_func
def fuzz_perft(fdp):
    fen = make_fen(fdp)
    depth = make_integer(fdp, [0, 1, 2])
    try:
        text_rule("fen", fen)
        number = unsigned_rule("depth", depth, 2**32)
    except Expect as expected:
        check_call(lambda: k.perft(fen, depth), expected)
        return
    moves, fen_error = fen_verdict(fen)
    if moves and number > 2:
        return  # a deep count of a live position is not a quick call
    count = check_call(lambda: k.perft(depth=depth, fen=fen), refused(fen_error))
    if count is None:
        return
    assert type(count) is int
    if number == 0:
        assert count == 1
    elif number == 1 or not moves:
        assert count == len(moves), (fen, count)


@atheris.instrument_func
def fuzz_evaluate_fen(fdp):
    fen = make_fen(fdp)
    try:
        text_rule("fen", fen)
    except Expect as expected:
        check_call(lambda: k.evaluate_fen(fen), expected)
        return
    _, fen_error = fen_verdict(fen)
    score = check_call(lambda: k.evaluate_fen(fen), refused(fen_error))
    assert score is None or type(score) is int


@atheris.instrument_func
def fuzz_search_depth(fdp):
    fen = make_fen(fdp)
    depth = make_integer(fdp, [-1, 0, 1, 2, 3])
    try:
        text_rule("fen", fen)
        number = signed32_rule("depth", depth)
    except Expect as expected:
        check_call(lambda: k.search_depth(fen, depth), expected)
        return
    moves, fen_error = fen_verdict(fen)
    if moves and number > 3:
        return  # deeper searches are not a quick call
    result = check_call(lambda: k.search_depth(fen, depth), refused(fen_error))
    if result is None:
        return
    assert type(result) is tuple and len(result) == 4, result
    assert [type(v) for v in result] == [str, int, int, int], result
    move, score, reached, nodes = result
    if not moves:
        assert result == ("a1a1", 0, 0, 0), (fen, result)
        return
    assert move in moves, (fen, result)
    assert reached == max(1, number) and nodes > 0 and abs(score) <= 30000, (fen, result)
    if fdp.ConsumeIntInRange(0, 7) == 0:
        # The table is all a search inherits: after a reset the same search repeats exactly.
        k.reset()
        first = k.search_depth(fen, depth)
        k.reset()
        assert k.search_depth(fen, depth) == first, fen


@atheris.instrument_func
def fuzz_timed_search(fdp):
    """best_move, search_timed and search_line: one binding, three kinds of answer."""
    function = fdp.PickValueInList([k.best_move, k.search_timed, k.search_line])
    fen = make_fen(fdp)
    root_moves, fen_error = fen_verdict(fen)
    board = None if root_moves is None else chess_board(fen, root_moves)
    followed = board is not None
    keywords = {}
    if fdp.ConsumeBool():
        keywords["moves"] = make_moves_argument(fdp, root_moves, board)
    if fdp.ConsumeBool():
        keywords["max_depth"] = make_integer(fdp, [-1, 0, 1, 2, 3])
    arguments = (fen, make_integer(fdp, [0, 1, 2, 3]), make_integer(fdp, [0, 1, 2, 5]))
    call = lambda: function(*arguments, **keywords)  # noqa: E731
    try:
        text_rule("fen", fen)
        budget_ms = unsigned_rule("budget_ms", arguments[1])
        unsigned_rule("hard_ms", arguments[2])
        history = move_list_rule(keywords["moves"]) if "moves" in keywords else []
        max_depth = signed32_rule("max_depth", keywords.get("max_depth", 64))
    except Expect as expected:
        check_call(call, expected)
        return
    if fen_error is not None:
        check_call(call, refused(fen_error))
        return
    if budget_ms > 3 and max_depth > 3:
        return  # only quick searches: a small budget or a small depth
    if followed:
        illegal = first_illegal(fen, history)
        if illegal is not None:
            check_call(call, Expect(ValueError, f"illegal history move {illegal}"))
            return
    try:
        result = call()
    except ValueError as error:
        message = str(error)
        if message == "no legal move" and function is k.best_move:
            check_no_legal_move(fen, history, followed)
            return
        prefix = "illegal history move "
        if followed or not message.startswith(prefix) or message[len(prefix):] not in history:
            raise
        return
    if function is k.best_move:
        check_move_legal(fen, history, result)
        return
    check_search_result(fen, history, followed, result, function is k.search_line)


def check_no_legal_move(fen, history, followed):
    if followed:
        final = chess.Board(fen)
        for text in history:
            final.push_uci(text)
        assert not any(final.legal_moves), (fen, history)


def check_search_result(fen, history, followed, result, with_line):
    """(uci, score_cp, depth, nodes) and, with the line, pv: a legal line from the move on, or
    the answer for a position without moves."""
    size = 5 if with_line else 4
    assert type(result) is tuple and len(result) == size, result
    assert [type(v) for v in result] == [str, int, int, int, list][:size], result
    if result[0] == "a1a1":
        assert result == ("a1a1", 0, 0, 0, [])[:size], result
        check_no_legal_move(fen, history, followed)
        return
    check_move_legal(fen, history, result[0])
    if with_line:
        pv = result[4]
        assert pv and pv[0] == result[0] and len(pv) <= 32, result
        assert all(type(move) is str and UCI.fullmatch(move) for move in pv), result
        # The engine's own replay accepts the whole line after the history.
        k.search_timed(fen, 0, 0, [*history, *pv], 1)


@atheris.instrument_func
def fuzz_no_argument_functions(fdp):
    choice = fdp.ConsumeIntInRange(0, 3)
    if choice == 0:
        assert k.init() is True
    elif choice == 1:
        assert k.reset() is None
    elif choice == 2:
        assert k.version() == "kestrovane-engine 0.1.0"
    else:
        function = fdp.PickValueInList([k.init, k.reset, k.version])
        check_call(lambda: function(fdp.ConsumeInt(2)), Expect(TypeError))


TARGETS = [fuzz_legal_moves, fuzz_perft, fuzz_evaluate_fen, fuzz_search_depth, fuzz_timed_search,
           fuzz_timed_search, fuzz_no_argument_functions]


def test_one_input(data):
    fdp = atheris.FuzzedDataProvider(data)
    fdp.PickValueInList(TARGETS)(fdp)


def main():
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
