"""Chess960 in kestrovane-analyse: games that say so by their Variant tag, in Shredder-FEN and
X-FEN, searched as the module's Chess960 search does on every runner, and written back as they
came (the FEN as it was, castling as O-O and O-O-O, UCI texts as the king taking its rook);
Chess960 EPD lines by --chess960, each written back with its own form of castling field."""

import io
import json
import os
import subprocess
import sys

import chess
import chess.pgn
import pytest

import kestrovane_engine as engine
from analysis_support import DATA, DEPTH, NO_LIMIT, units_of
from kestrovane_analysis import Job, Kind, Unit, analyse, run

pytestmark = pytest.mark.skipif(bool(os.environ.get("KESTROVANE_EXPECT_BUILD")),
                                reason="runs worker processes; the release run covers them")

CLI = [sys.executable, "-m", "kestrovane_analysis"]
GAMES = DATA / "chess960.pgn"
# White mates by castling: the king stays on g1 and the rook comes to f1.
MATE_BY_CASTLING = "4rkr1/4p1p1/8/8/8/8/8/6KR w H - 0 1"
EPD_LINES = [
    f"{MATE_BY_CASTLING}",
    '4rkr1/4p1p1/8/8/8/8/8/6KR w K - bm O-O; id "x-fen";',
    "bnrkqnrb/pppppppp/8/8/8/8/PPPPPPPP/BNRKQNRB w GCgc - hmvc 0; fmvn 1;",
    "4k3/8/8/8/8/8/8/R3K2R w G - 0 1",
]


def analyse_cli(*args):
    return subprocess.run([*CLI, *map(str, args)], capture_output=True, text=True, timeout=300)


def read_games(text):
    source = io.StringIO(text)
    return list(iter(lambda: chess.pgn.read_game(source), None))


def direct_chess960_game(text):
    """The module's Chess960 search after each move of a game, with the game as history, from
    an empty table."""
    game = chess.pgn.read_game(io.StringIO(text))
    start = game.headers["FEN"]
    history, results = [], []
    engine.reset()
    for move in game.mainline_moves():
        history.append(move.uci())
        results.append(engine.search_line(start, NO_LIMIT, NO_LIMIT, history, DEPTH,
                                          chess960=True))
    return results


@pytest.mark.parametrize("runner", ["one-worker", "two-workers", "dask"])
def test_chess960_games_are_the_modules_chess960_search_on_every_runner(runner, request):
    units = units_of(GAMES, Kind.GAME)
    job = Job(depth=DEPTH)
    outcomes = list(run(units, job, client=request.getfixturevalue("cluster"))
                    if runner == "dask" else
                    run(units, job, workers=1 if runner == "one-worker" else 2))
    for unit, outcome in zip(units, outcomes, strict=True):
        expected = direct_chess960_game(unit.text)
        assert [(a.move, a.score, a.depth, a.nodes, a.pv) for a in outcome.analyses] == [
            tuple(found) for found in expected]


def test_a_chess960_pgn_comes_back_in_its_own_form(tmp_path):
    out, report = tmp_path / "out.pgn", tmp_path / "review.html"
    # The classical evaluation, whose review of these games leaves both castlings unmarked.
    done = analyse_cli(GAMES, "--depth", DEPTH, "--eval", "classical", "--report", report,
                       "-o", out)
    assert done.returncode == 0, done.stderr
    sources = read_games(GAMES.read_text())
    written = read_games(out.read_text())
    assert len(written) == len(sources) == 2
    for source, game in zip(sources, written):
        # The tags as they were, the FEN in its own form, the same moves read back.
        assert {key: game.headers[key] for key in source.headers} == dict(source.headers)
        assert not game.errors and game.board().chess960
        assert list(game.mainline_moves()) == list(source.mainline_moves())
        assert all(node.eval() is not None for node in game.mainline())
        assert "WhiteAccuracy" in game.headers
    # Castling in the SAN a Chess960 game is written with.
    assert "4. O-O {" in out.read_text() and "1. O-O-O {" in out.read_text()
    # The report draws the board before each judged move.
    judged = sum(1 for game in written for node in game.mainline() if node.nags)
    assert judged > 0 and report.read_text().count('<figure class="board"') == judged


@pytest.mark.parametrize("game", [1, 2])
def test_jsonl_records_write_fens_in_the_games_form_and_castling_as_king_takes_rook(tmp_path,
                                                                                    game):
    out = tmp_path / "out.jsonl"
    # The classical evaluation, some of whose lines castle.
    assert analyse_cli(GAMES, "--depth", DEPTH, "--eval", "classical", "--annotate",
                       "-o", out).returncode == 0
    source = read_games(GAMES.read_text())[game - 1]
    shredder = game == 1
    board = source.board()
    expected_fens = [board.fen(shredder=shredder)]
    for move in source.mainline_moves():
        board.push(move)
        expected_fens.append(board.fen(shredder=shredder))
    records = [json.loads(line) for line in out.read_text().splitlines()]
    positions = [r for r in records if r.get("game") == game and "ply" in r]
    assert [r["fen"] for r in positions] == expected_fens
    # Their chances too, which the model reads from the position as standard chess writes it.
    for record in positions:
        if record.get("score") is not None:
            standard = chess.Board(record["fen"], chess960=True)
            standard.castling_rights = chess.BB_EMPTY
            assert record["wdl"] == list(engine.wdl(standard.fen(), record["score"],
                                                    evaluation="classical")), record
    castled = False
    for record in positions:
        position = chess.Board(record["fen"], chess960=True)
        for text in record["pv"]:
            move = position.parse_uci(text)  # raises for a text that is no legal move here
            castled |= position.is_castling(move)
            position.push(move)
    # Some line castles, so the texts were the king taking its rook.
    assert castled


def test_epd_lines_with_chess960_keep_their_castling_field(tmp_path):
    source = tmp_path / "in.epd"
    source.write_text("\n".join(EPD_LINES) + "\n")
    out = tmp_path / "out.epd"
    done = analyse_cli(source, "--depth", DEPTH, "--chess960", "-o", out)
    # The last line's rights name no rook: the engine's Chess960 reader says so, and the line is
    # written back as it came.
    assert done.returncode == 1
    assert "line 4: bad fen: castling 'G' names no rook on the home rank" in done.stderr
    lines = out.read_text().splitlines()
    assert [line.split()[2] for line in lines] == ["H", "K", "GCgc", "G"]
    mate = chess.Board(None, chess960=True)
    operations = mate.set_epd(lines[0])
    assert operations["bm"] == [chess.Move.from_uci("g1h1")] and " bm O-O#;" in lines[0]
    assert " pm O-O#;" in lines[1]


def test_the_api_reads_chess960_lines_and_standard_mode_refuses_them():
    chess960 = list(analyse(EPD_LINES[:3], depth=DEPTH, workers=1, chess960=True))
    assert [a.move for a in chess960[:2]] == ["g1h1", "g1h1"]
    assert chess960[1].solved is True and chess960[0].mate == 1
    assert chess960[2].move in engine.chess960.legal_moves(
        "bnrkqnrb/pppppppp/8/8/8/8/PPPPPPPP/BNRKQNRB w GCgc - 0 1")
    standard = list(analyse([EPD_LINES[0], EPD_LINES[2]], depth=DEPTH, workers=1))
    assert [a.error for a in standard] == ["bad fen: bad castling", "bad fen: bad castling"]


def test_games_of_other_variants_are_refused_and_chess960_ones_need_no_flag(tmp_path):
    atomic = '[Event "a"]\n[Variant "Atomic"]\n[Result "*"]\n\n1. e4 e5 *\n'
    # Without a Variant tag, a FEN whose castling only Chess960 has makes the game Chess960.
    untagged = ('[Event "b"]\n[SetUp "1"]\n'
                '[FEN "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1"]\n'
                '[Result "*"]\n\n1. e4 e5 *\n')
    units = [Unit(0, 1, Kind.GAME, atomic, game=1), Unit(1, 6, Kind.GAME, untagged, game=2)]
    refused, played = (outcome.analyses for outcome in run(units, Job(depth=DEPTH), workers=1))
    assert [a.error for a in refused] == ["bad game: variant 'Atomic' is not played by the engine"]
    assert [a.fen for a in played] == [
        "bbqnnrkr/pppppppp/8/8/4P3/8/PPPP1PPP/BBQNNRKR b HFhf - 0 1",
        "bbqnnrkr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/BBQNNRKR w HFhf - 0 2"]
