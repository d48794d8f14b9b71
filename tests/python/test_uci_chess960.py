"""kestrovane-uci with UCI_Chess960: python-chess playing a Chess960 game, the exact lines a
tournament manager sends in a game against glaurung, standard chess in Chess960 mode (the same
search, castling written as the king taking its rook), go perft and d in both modes, and what
becomes of the position set up when the option changes."""

import re
import shutil
import time

import chess
import chess.engine
import pytest

import kestrovane_engine as k
from uci_pipe import RELEASE_PROGRAM_ONLY, UciPipe

pytestmark = RELEASE_PROGRAM_ONLY

ON = "setoption name UCI_Chess960 value true"
OFF = "setoption name UCI_Chess960 value false"
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
# Chess960 start 0, written both ways, and a book line in which each side castles king side:
# the king stays on g1 (g8) and the rook comes to f1 (f8).
BBQNNRKR = "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1"
BBQNNRKR_SHREDDER = "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1"
BOOK = ["e2e4", "h7h5", "e1d3", "e8f6", "f1e1", "d7d6", "g1h1", "f8e8", "e4e5", "g8h8"]
# White mates by castling: the king stays on g1 and the rook lands on f1.
MATE_BY_CASTLING = "4rkr1/4p1p1/8/8/8/8/8/6KR w H - 0 1"
KING_TAKES_ROOK = {"e1g1": "e1h1", "e1c1": "e1a1", "e8g8": "e8h8", "e8c8": "e8a8"}


def bestmove(lines: list[str]) -> list[str]:
    return lines[-1].split()[1:]


def without_clock(line: str) -> str:
    """An info line without what depends on the machine's speed."""
    return re.sub(r" (nps|time) \d+", "", line)


def in_chess960_notation(line: str, fen: str) -> str:
    """A standard-mode line as Chess960 mode writes it: each castling among its moves (those after
    "pv", or the bestmove and its ponder) as the king taking its rook; a rook's e1c1 stays."""
    words = line.split()
    first = words.index("pv") + 1 if "pv" in words else 1 if words[0] == "bestmove" else len(words)
    board = chess.Board(fen)
    for at in range(first, len(words)):
        if words[at] == "ponder":
            continue
        move = chess.Move.from_uci(words[at])
        if board.is_castling(move):
            words[at] = KING_TAKES_ROOK[words[at]]
        board.push(move)
    return " ".join(words)


def fen_and_key(lines: list[str]) -> list[str]:
    return [line for line in lines if line.startswith(("Fen: ", "Key: "))]


def test_the_option_is_a_check_that_is_off(pipe):
    lines = pipe.answers("uci")
    assert "option name UCI_Chess960 type check default false" in lines
    assert pipe.answers("setoption name UCI_Chess960 value yes") == [
        "info string setoption: UCI_Chess960 takes true or false, got 'yes'"]


# Both sides castle in the lines of the first; the others castle in their move lists only.
ITALIAN = "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"


@pytest.mark.parametrize("use_nnue", ["true", "false"])
@pytest.mark.parametrize("fen, depth", [(ITALIAN, 7), (KIWIPETE, 7),
                                        ("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", 6)])
def test_standard_chess_in_chess960_mode_searches_the_same(pipe, fen, depth, use_nnue):
    """The same lines, nodes and bestmove as in standard mode, by either evaluation; only
    castling is written as the king taking its rook. GUIs that always turn the option on play
    standard games this way."""
    outputs = []
    for mode in (OFF, ON):
        pipe.answers(mode, f"setoption name Use NNUE value {use_nnue}", "ucinewgame")
        pipe.send(f"position fen {fen}", f"go depth {depth}")
        outputs.append([without_clock(line) for line in pipe.until("bestmove")
                        if not line.startswith("info string")])
    standard, chess960 = outputs
    assert chess960 == [in_chess960_notation(line, fen) for line in standard]
    # The classical evaluation's lines in the Italian castle both sides.
    if fen == ITALIAN and use_nnue == "false":
        assert all(" e8h8 e1h1 " in line for line in chess960[3:-1]), chess960


def test_go_depth_in_chess960_mode_is_the_modules_chess960_search(pipe):
    fen = "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9"
    k.reset()
    move, score, depth, nodes, pv = k.search_line(fen, k.NO_LIMIT, k.NO_LIMIT, [], 6, chess960=True)
    pipe.answers(ON, "ucinewgame")
    pipe.send(f"position fen {fen}", "go depth 6")
    lines = pipe.until("bestmove")
    assert lines[-2].split()[lines[-2].split().index("pv") + 1:] == pv
    assert f" depth {depth} " in lines[-2] and f" nodes {nodes} " in lines[-2]
    assert bestmove(lines)[0] == move


def perft_counts(pipe: UciPipe, mode: str, fen: str) -> dict[str, int]:
    pipe.answers(mode, f"position fen {fen}")
    pipe.send("go perft 2")
    lines = pipe.until("Nodes searched")
    pairs = (line.split(": ") for line in lines if ": " in line)
    return {move: int(count) for move, count in pairs}


def test_go_perft_divides_a_standard_position_alike_in_both_modes(pipe):
    standard = perft_counts(pipe, OFF, KIWIPETE)
    assert perft_counts(pipe, ON, KIWIPETE) == {
        KING_TAKES_ROOK.get(move, move): count for move, count in standard.items()}


@pytest.mark.parametrize("fen", [KIWIPETE, BBQNNRKR_SHREDDER, BBQNNRKR])
def test_go_perft_in_chess960_mode_names_python_chess_moves(pipe, fen):
    counts = perft_counts(pipe, ON, fen)
    assert counts.pop("Nodes searched") == sum(counts.values()) == k.chess960.perft(fen, 2)
    board = chess.Board(fen, chess960=True)
    assert sorted(counts) == sorted(move.uci() for move in board.legal_moves)


def test_d_shows_the_position_read_in_either_form(pipe):
    after_book = chess.Board(BBQNNRKR, chess960=True)
    for move in BOOK:
        after_book.push_uci(move)
    x_fen = fen_and_key(pipe.answers(ON, f"position fen {BBQNNRKR} moves {' '.join(BOOK)}", "d"))
    shredder = fen_and_key(
        pipe.answers(f"position fen {BBQNNRKR_SHREDDER} moves {' '.join(BOOK)}", "d"))
    assert x_fen == shredder and x_fen[0] == f"Fen: {after_book.fen()}"
    # A standard game shows the same in both modes.
    standard = [fen_and_key(pipe.answers(mode, "position startpos moves e2e4", "d"))
                for mode in (ON, OFF)]
    assert standard[0] == standard[1]


@pytest.mark.parametrize(
    "mode, line, answer",
    [(OFF, f"position fen {BBQNNRKR_SHREDDER}", "info string bad fen: bad castling"),
     (OFF, "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkqX - 0 1",
      "info string bad fen: bad castling"),
     (OFF, "position fen 4k3/8/8/8/8/8/8/R3K2R w A - 0 1", "info string bad fen: bad castling"),
     (OFF, "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1h1",
      "info string illegal move e1h1: the moves from it on are ignored"),
     (ON, "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1",
      "info string illegal move e1g1: the moves from it on are ignored"),
     (ON, "position fen 4k3/8/8/8/8/8/8/R3K2R w G - 0 1",
      "info string bad fen: castling 'G' names no rook on the home rank"),
     (ON, "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkqX - 0 1",
      "info string bad fen: bad castling")],
    ids=["standard-refuses-shredder", "standard-bad-letter", "standard-file-letter",
         "standard-refuses-king-takes-rook", "chess960-refuses-king-step", "chess960-no-rook",
         "chess960-bad-letter"])
def test_each_mode_reads_only_its_own_fen_and_castling(pipe, mode, line, answer):
    assert pipe.answers(mode, line) == [answer]


@pytest.mark.parametrize("depth", [1, 3])
def test_castling_is_written_in_bestmove_and_pv_and_read_in_searchmoves(pipe, depth):
    pipe.answers(ON)
    pipe.send(f"position fen {MATE_BY_CASTLING}", f"go depth {depth}")
    lines = pipe.until("bestmove")
    assert bestmove(lines) == ["g1h1"]
    assert " score mate 1 " in lines[-2] and lines[-2].endswith(" pv g1h1")
    # The castling move alone, named as Chess960 names it; the standard text is no move here.
    pipe.send("position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
              f"go depth {depth} searchmoves e1a1 e1c1")
    lines = pipe.until("bestmove")
    assert lines[0] == "info string searchmoves: e1c1 is not legal here, ignored"
    assert bestmove(lines)[0] == "e1a1"


# What each change of the option does to the position set up before it, shown by d.
OPTION_CHANGES = {
    "on-keeps-a-standard-game": (OFF, "position startpos moves e2e4", ON, None,
                                 "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"),
    "off-keeps-standard-castling": (ON, "position fen r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", OFF,
                                    None, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"),
    "off-keeps-no-castling": (ON, "position fen 4k3/8/8/8/8/8/8/1R4KR w - - 0 1", OFF, None,
                              "4k3/8/8/8/8/8/8/1R4KR w - - 0 1"),
    "off-drops-chess960-castling": (
        ON, f"position fen {BBQNNRKR}", OFF,
        "info string UCI_Chess960 off: the position's castling is not standard chess's, so the "
        "start position replaces it", chess.STARTING_FEN),
}


@pytest.mark.parametrize("before, setup, after, said, shown", OPTION_CHANGES.values(),
                         ids=OPTION_CHANGES.keys())
def test_an_option_change_keeps_the_position_unless_standard_chess_cannot_hold_it(
        pipe, before, setup, after, said, shown):
    pipe.answers(before, setup)
    assert pipe.answers(after) == ([said] if said else [])
    assert f"Fen: {shown}" in pipe.answers("d")


def test_python_chess_plays_a_chess960_game_to_a_result(engine):
    """python-chess turns the option on for a Chess960 board, sends the game's castling as the
    king taking its rook (the book castles both sides) and refuses a bestmove that is not legal
    in that notation; the game goes on to its end by the rules."""
    assert engine.options["UCI_Chess960"].default is False
    board = chess.Board(BBQNNRKR, chess960=True)
    for move in BOOK:
        board.push_uci(move)
    game = object()
    while not board.is_game_over(claim_draw=True) and board.ply() < 300:
        board.push(engine.play(board, chess.engine.Limit(nodes=1500), game=game).move)
    # Searches of a fixed size on one thread: the same game every time, which ends by the rules.
    assert board.outcome(claim_draw=True) is not None, board.fen()
    # The engine castles by itself too: a mate only castling gives.
    mate = engine.play(chess.Board(MATE_BY_CASTLING, chess960=True), chess.engine.Limit(depth=3))
    assert mate.move == chess.Move.from_uci("g1h1")


def glaurung() -> str:
    path = shutil.which("glaurung") or shutil.which("glaurung", path="/usr/games")
    if path is None:
        pytest.fail("glaurung is missing: `make test-python` installs it")
    return path


# The manager's clock: 2 s and 20 ms a move for each side; a game still open after 200 plies
# is adjudicated a draw.
CLOCK_MS, INCREMENT_MS, MAX_PLIES = 2000, 20, 200
OPPONENT_DEPTH = 5


def test_a_tournament_managers_game_against_glaurung_ends_by_the_rules():
    """Exactly the lines a tournament manager sends, with the start in Shredder-FEN and the
    moves, the book's castling included, as the king taking its rook; glaurung plays the other
    side through python-chess, which keeps the board. Every bestmove must be legal in that
    notation and come in time, and the program has nothing to complain of."""
    ours = UciPipe()
    theirs = chess.engine.SimpleEngine.popen_uci([glaurung()])
    try:
        ours.send("uci")
        ours.until("uciok")
        ours.send(ON, "ucinewgame", "isready")
        ours.until("readyok")
        board = chess.Board(BBQNNRKR_SHREDDER, chess960=True)
        for move in BOOK:
            board.push_uci(move)
        clocks = {chess.WHITE: CLOCK_MS, chess.BLACK: CLOCK_MS}
        our_side = board.turn
        while not board.is_game_over(claim_draw=True) and board.ply() < MAX_PLIES:
            if board.turn != our_side:
                # glaurung, which is not under test here, searches to a fixed depth: a few ms.
                board.push(theirs.play(board, chess.engine.Limit(depth=OPPONENT_DEPTH)).move)
                continue
            started = time.monotonic()
            ours.send(f"position fen {BBQNNRKR_SHREDDER} moves "
                      + " ".join(m.uci() for m in board.move_stack),
                      f"go wtime {clocks[chess.WHITE]} btime {clocks[chess.BLACK]} "
                      f"winc {INCREMENT_MS} binc {INCREMENT_MS}")
            lines = ours.until("bestmove")
            used = round((time.monotonic() - started) * 1000)
            assert not [line for line in lines if line.startswith("info string")], lines
            assert used < clocks[our_side], f"lost on time in {board.fen()}"
            clocks[our_side] += INCREMENT_MS - used
            board.push(board.parse_uci(bestmove(lines)[0]))
    finally:
        theirs.quit()
        ours.send("quit")
        assert ours.close() == 0
