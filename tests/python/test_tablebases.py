"""The module's endgame tablebases: opening a set, WDL and DTZ probes against python-chess's
prober as the oracle, and the refusals (positions outside the tables, bad directories, bad
files)."""

import random
import shutil
from pathlib import Path

import chess
import chess.syzygy
import pytest

import kestrovane_engine as k
from support import shared_tables

DATA = Path(__file__).resolve().parents[1] / "data"
TABLES = DATA / "syzygy"
PIECES = {"K": chess.KING, "Q": chess.QUEEN, "R": chess.ROOK, "B": chess.BISHOP,
          "N": chess.KNIGHT, "P": chess.PAWN}


@pytest.fixture
def tables():
    """The repository's tables, open for one test and closed after it."""
    yield k.tablebases(str(TABLES))
    k.tablebases("")


def oracle(directory):
    return chess.syzygy.open_tablebase(str(directory))


def random_board(rng, name, en_passant):
    """A legal position of the table `name`; with `en_passant`, one where the side to move
    can take en passant, when the material allows it."""
    white, black = name.split("v")
    while True:
        board = chess.Board(None)
        squares = rng.sample(range(64), len(white) + len(black))
        for color, part in ((chess.WHITE, white), (chess.BLACK, black)):
            for letter in part:
                board.set_piece_at(squares.pop(), chess.Piece(PIECES[letter], color))
        board.turn = rng.choice([chess.WHITE, chess.BLACK])
        if en_passant:
            board = with_en_passant(board)
            if board is None:
                continue
        if board.is_valid():
            return board


def with_en_passant(board):
    """The board after a double push that the side to move can take, or None."""
    for move in board.legal_moves:
        if board.piece_type_at(move.from_square) == chess.PAWN and \
                abs(move.to_square - move.from_square) == 16:
            after = board.copy(stack=False)
            after.push(move)
            if after.has_legal_en_passant():
                return chess.Board(after.fen())
    return None


def test_opening_counts_the_tables(tables):
    assert tables == (7, 7, 4)


def test_empty_path_closes_the_tables(tables):
    assert k.tablebases("") == (0, 0, 0)
    with pytest.raises(LookupError) as error:
        k.probe_wdl("8/8/8/8/8/2k5/8/KQ6 w - - 0 1")
    assert str(error.value) == "not in the tables: no tables are open"


def test_several_directories_and_the_first_name_wins(tables, tmp_path):
    (tmp_path / "KQvK.rtbw").write_bytes(b"not a table")
    assert k.tablebases(f"{TABLES}:{tmp_path}") == (7, 7, 4)
    assert k.probe_wdl("8/8/8/8/8/2k5/8/KQ6 w - - 0 1") == 2


def test_every_position_of_the_endgame_suite_agrees_with_python_chess(tables):
    """The suite's positions whose tables the repository holds, probed here and by the oracle."""
    probed = 0
    with oracle(TABLES) as reference:
        for line in (DATA / "syzygy-endgame.epd").read_text().splitlines():
            board = chess.Board(" ".join(line.split()[:4]))
            expected = reference.get_wdl(board), reference.get_dtz(board)
            if None in expected:
                continue
            assert (k.probe_wdl(board.fen()), k.probe_dtz(board.fen())) == expected, board.fen()
            probed += 1
    assert probed >= 10


def test_full_set_agrees_on_the_suite_and_on_generated_positions():
    """Every position of the suite, then 30 random positions of every table, both sides to move,
    and 5 more where en passant is possible, wherever pawns allow it."""
    [full_set] = shared_tables("syzygy")
    assert k.tablebases(str(full_set)) == (35, 35, 4)
    try:
        with oracle(full_set) as reference:
            boards = [chess.Board(" ".join(line.split()[:4]))
                      for line in (DATA / "syzygy-endgame.epd").read_text().splitlines()]
            rng = random.Random(2024)
            names = sorted({p.stem for p in full_set.glob("*.rtbw")})
            for name in names:
                boards += [random_board(rng, name, False) for _ in range(30)]
                if name.count("P") >= 2 and name.split("v")[0].count("P") * \
                        name.split("v")[1].count("P") > 0:
                    boards += [random_board(rng, name, True) for _ in range(5)]
            assert len(boards) > 1200
            for board in boards:
                expected = reference.probe_wdl(board), reference.probe_dtz(board)
                assert (k.probe_wdl(board.fen()), k.probe_dtz(board.fen())) == expected, \
                    board.fen()
    finally:
        k.tablebases("")


def probed_or_none(probe, fen):
    try:
        return probe(fen)
    except LookupError:
        return None


def test_five_piece_tables_agree_with_python_chess():
    """Pawnless (KRBvKR) and pawn (KRPvKR) five-piece tables; where a promotion leads to a
    table the set lacks, both probers fail alike."""
    full_set, five_pieces = shared_tables("syzygy", "syzygy5")
    assert k.tablebases(f"{full_set}:{five_pieces}")[2] == 5
    try:
        with oracle(full_set) as reference:
            reference.add_directory(str(five_pieces))
            rng = random.Random(5)
            answered = 0
            for name in sorted({p.stem for p in five_pieces.glob("*.rtbw")}):
                for _ in range(100):
                    board = random_board(rng, name, False)
                    expected = reference.get_wdl(board), reference.get_dtz(board)
                    found = (probed_or_none(k.probe_wdl, board.fen()),
                             probed_or_none(k.probe_dtz, board.fen()))
                    assert found == expected, board.fen()
                    answered += None not in found
            assert answered > 100
    finally:
        k.tablebases("")


@pytest.mark.parametrize(
    "fen, wdl, dtz",
    [
        ("8/8/8/8/8/2k5/8/KQ6 w - - 0 1", 2, 11),   # pawnless, the side the DTZ table stores
        ("8/8/8/8/8/2k5/8/KQ6 b - - 0 1", -2, -14),  # and the other side, found by search
        ("8/8/8/8/8/3k4/8/KN1N4 w - - 0 1", 0, 0),  # two equal pieces: only the kings lead
        ("8/P7/8/8/8/8/8/1K4k1 w - - 0 1", 2, 1),    # a pawn move that keeps the win zeroes
        ("8/8/8/8/8/8/kP6/2K5 b - - 0 1", 0, 0),     # the pawn falls
        ("8/8/8/8/8/2k5/8/KR5r w - - 0 1", 2, 1),    # a capture wins at once
    ],
)
def test_probes_of_chosen_positions(tables, fen, wdl, dtz):
    board = chess.Board(fen)
    with oracle(TABLES) as reference:
        assert (reference.probe_wdl(board), reference.probe_dtz(board)) == (wdl, dtz)
    assert (k.probe_wdl(fen), k.probe_dtz(fen)) == (wdl, dtz)


@pytest.mark.parametrize(
    "fen, exception, text",
    [
        ("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", LookupError, "not in the tables: castling rights"),
        ("4k3/8/8/8/8/8/8/RNB1K3 w - - 0 1", LookupError, "not in the tables: more than 4 pieces"),
        ("4k1r1/8/8/8/8/8/8/Q3K3 w - - 0 1", LookupError, "not in the tables: a table is missing"),
        ("8/8/8/8/8/8/8/8 w - - 0 1", ValueError, "bad fen: bad king count"),
    ],
)
@pytest.mark.parametrize("probe", [k.probe_wdl, k.probe_dtz])
def test_positions_the_tables_cannot_answer(tables, probe, fen, exception, text):
    with pytest.raises(exception) as error:
        probe(fen)
    assert type(error.value) is exception
    assert str(error.value) == text


def test_arguments_are_checked():
    with pytest.raises(TypeError) as error:
        k.tablebases(1)
    assert str(error.value) == "argument 'path': 'int' object cannot be converted to 'str'"
    with pytest.raises(TypeError) as error:
        k.probe_wdl()
    assert str(error.value) == "probe_wdl() missing 1 required positional argument: 'fen'"


def test_unreadable_directory_opens_nothing(tables, tmp_path):
    missing = tmp_path / "absent"
    with pytest.raises(ValueError) as error:
        k.tablebases(f"{TABLES}:{missing}")
    assert str(error.value) == f"cannot read directory {missing}: No such file or directory"
    with pytest.raises(LookupError):
        k.probe_wdl("8/8/8/8/8/2k5/8/KQ6 w - - 0 1")


def test_an_empty_directory_holds_no_tables(tmp_path):
    assert k.tablebases(str(tmp_path)) == (0, 0, 0)


@pytest.mark.parametrize(
    "damage, text",
    [
        (lambda data: data[: len(data) // 2], "bad table KQvK.rtbw: not a tablebase file: "
                                               "its size is not 16 more than a multiple of 64"),
        (lambda data: b"\0" * 4 + data[4:],
         "bad table KQvK.rtbw: not a tablebase file of its kind: bad magic"),
        (lambda data: data[:-64], None),
        (lambda data: data[:6] + b"\xff" + data[7:],
         "bad table KQvK.rtbw: corrupt: bad piece code"),
    ],
)
def test_damaged_files_are_refused(tmp_path, damage, text):
    """A damaged table is refused with its name and the fault, whatever probe first reads it;
    the others of the set still answer."""
    for table in TABLES.iterdir():
        shutil.copy(table, tmp_path)
    wdl = tmp_path / "KQvK.rtbw"
    wdl.write_bytes(damage(wdl.read_bytes()))
    try:
        assert k.tablebases(str(tmp_path)) == (7, 7, 4)
        with pytest.raises(OSError) as error:
            k.probe_wdl("8/8/8/8/8/2k5/8/KQ6 w - - 0 1")
        if text is None:
            assert str(error.value).startswith("bad table KQvK.rtbw: truncated")
        else:
            assert str(error.value) == text
        assert k.probe_wdl("8/8/8/8/8/2k5/8/KR6 w - - 0 1") == 2
    finally:
        k.tablebases("")


# The one move that does not lose (a rook check that wins the queen, a rook that stops a mate),
# which a shallow search alone misses.
ONLY_HOLDING = [("8/7R/8/5K2/8/8/3q4/4k3 w - - 0 1", "h7h1"),
                ("8/k7/1q6/8/8/8/5R2/K7 w - - 0 1", "f2a2")]
WITH_ENDINGS = f"{TABLES}:{DATA / 'syzygy-endings'}"


@pytest.mark.parametrize("fen, move", ONLY_HOLDING)
def test_searches_use_the_open_tables_and_are_as_before_once_they_are_closed(fen, move):
    k.reset()
    before = k.search_depth(fen, 3)
    try:
        assert k.tablebases(WITH_ENDINGS) == (9, 9, 4)
        k.reset()
        assert k.search_depth(fen, 3)[:2] == (move, 0)
        assert k.best_move(fen, 20, 40) == move
        assert k.play_move(fen, 20, 40, skill=0, seed=3) == move
    finally:
        k.tablebases("")
    k.reset()
    assert k.search_depth(fen, 3) == before


def test_a_won_ending_scores_in_the_tablebase_band(tables):
    uci, score, _, _ = k.search_depth("8/8/8/8/8/2k5/8/KQ6 w - - 0 1", 4)
    assert score == k.TB_WIN_SCORE - 1
    assert k.TB_WIN_THRESHOLD <= score < k.MATE_THRESHOLD
    assert k.moves_to_mate(score) is None
    # The move keeps the win: the defender to move is lost.
    board = chess.Board("8/8/8/8/8/2k5/8/KQ6 w - - 0 1")
    board.push_uci(uci)
    assert k.probe_wdl(board.fen()) == -2


def plies_to_zeroing(board, move, reference):
    """The plies from the move to the next capture, pawn move or mate, by python-chess."""
    if board.is_zeroing(move):
        return 1
    board.push(move)
    try:
        return 1 if board.is_checkmate() else abs(reference.probe_dtz(board)) + 1
    finally:
        board.pop()


def result_after(board, move, reference):
    """The mover's result after the move, by python-chess."""
    board.push(move)
    try:
        return 2 if board.is_checkmate() else -reference.probe_wdl(board)
    finally:
        board.pop()


@pytest.mark.parametrize(
    "fen",
    [
        "8/8/8/8/8/2k5/8/KQ6 w - - 0 1",  # the winner hurries to mate
        "8/8/8/8/8/2k5/8/KQ6 b - - 0 1",  # the loser holds out longest
        "8/8/8/8/8/2k5/8/KR5r w - - 0 1",  # a capture wins at once
        "8/P7/8/8/8/8/8/1K4k1 w - - 0 1",  # promotions, of which one keeps the win
        "8/8/8/8/3k4/8/3r4/K2R4 w - - 0 1",  # a rook to save
    ],
)
def test_tablebase_moves_rank_as_python_chess_probes(tables, fen):
    board = chess.Board(fen)
    ranked = k.tablebase_moves(fen)
    assert sorted(move for move, _, _ in ranked) == sorted(m.uci() for m in board.legal_moves)
    assert [rank for _, _, rank in ranked] == sorted((rank for _, _, rank in ranked), reverse=True)
    with oracle(TABLES) as reference:
        moves = {m.uci(): m for m in board.legal_moves}
        assert [result for _, result, _ in ranked] == [
            result_after(board, moves[move], reference) for move, _, _ in ranked]
        best_result, best_rank = ranked[0][1:]
        best = [moves[move] for move, result, rank in ranked if result == best_result]
        plies = {m: plies_to_zeroing(board, m, reference) for m in best}
        quickest = min(plies.values()) if best_result > 0 else max(plies.values())
        if best_result != 0:
            assert {move for move, _, rank in ranked if rank == best_rank} == {
                m.uci() for m, n in plies.items() if n == quickest}


KQK = "8/8/8/8/8/2k5/8/KQ6 w - - {clock} 1"
KQK_BLACK = "8/8/8/8/8/2k5/8/KQ6 b - - {clock} 1"
# Queen away and back while the king steps aside and back: the start stands again.
AWAY_AND_BACK = ["b1h1", "c3d3", "h1b1", "d3c3"]


@pytest.mark.parametrize(
    "fen, moves, move, result",
    [
        (KQK.format(clock=0), [], "b1e4", 2),
        # The fifty-move counter leaves no time to convert: the win is cursed, the loss blessed.
        (KQK.format(clock=90), [], "b1e4", 1),
        (KQK_BLACK.format(clock=0), [], "c3c4", -2),
        (KQK_BLACK.format(clock=92), [], "c3c4", -1),
        # A move back into a position of the game is a draw, whatever the tables say.
        (KQK.format(clock=0), [], "b1h1", 2),
        (KQK.format(clock=0), AWAY_AND_BACK, "b1h1", 0),
    ],
)
def test_tablebase_moves_weigh_the_fifty_move_counter_and_repetitions(tables, fen, moves, move,
                                                                      result):
    ranked = {text: (found, rank) for text, found, rank in k.tablebase_moves(fen, moves)}
    assert ranked[move][0] == result
    rank = ranked[move][1]
    assert (rank > 0, rank < 0) == (result > 0, result < 0)


@pytest.mark.parametrize(
    "fen, moves, exception, text",
    [
        ("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", [], LookupError, "not in the tables: castling rights"),
        ("4k3/8/8/8/8/8/8/RNB1K3 w - - 0 1", [], LookupError,
         "not in the tables: more than 4 pieces"),
        ("4k1r1/8/8/8/8/8/8/Q3K3 w - - 0 1", [], LookupError,
         "not in the tables: a table is missing"),
        (KQK.format(clock=0), ["b1b9"], ValueError, "illegal history move b1b9"),
        ("8/8/8/8/8/8/8/8 w - - 0 1", [], ValueError, "bad fen: bad king count"),
    ],
)
def test_tablebase_moves_fail_as_the_probes_do(tables, fen, moves, exception, text):
    with pytest.raises(exception) as error:
        k.tablebase_moves(fen, moves)
    assert type(error.value) is exception
    assert str(error.value) == text


def test_tablebase_moves_without_tables_and_without_moves():
    with pytest.raises(LookupError) as error:
        k.tablebase_moves(KQK.format(clock=0))
    assert str(error.value) == "not in the tables: no tables are open"
    try:
        k.tablebases(str(TABLES))
        assert k.tablebase_moves("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1") == []
    finally:
        k.tablebases("")
