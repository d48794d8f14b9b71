"""kestrovane-uci in a real GUI: xboard, which runs UCI engines through the polyglot adaptor, plays
one game against glaurung with pondering on, on a virtual X server, and a short Chess960 one.
Pondering makes the adaptor send stop, position and go in one burst at every ponder miss, without
waiting for the stopped search's bestmove; the game must still end by the rules or an
adjudication, never by a flag, an illegal move or a lost engine. `make test-python` installs the
Debian packages it runs."""

import os
import re
import shutil
import subprocess
from collections.abc import Sequence
from pathlib import Path

import chess
import chess.pgn
import pytest

from uci_pipe import RELEASE_PROGRAM_ONLY, uci_program

pytestmark = RELEASE_PROGRAM_ONLY

# 10 s + 0.1 s each, and a game still open after 50 moves is adjudicated a draw: under 40 s of
# clock time in all, with a few ponder misses on the way.
TIME_CONTROL = ["-tc", "0:10", "-inc", "0.1"]
ADJUDICATION = ["-adjudicateDrawMoves", "50", "-adjudicateLossThreshold", "-800",
                "-materialDraws", "true", "-trivialDraws", "true"]
# The repository's small tables, as a user gives xboard the path of theirs: xboard hands it to the
# adaptor, which sets the program's SyzygyPath.
TABLES = Path(__file__).resolve().parents[1] / "data" / "syzygy"
TABLES_FOUND = "SyzygyPath: found 7 WDL and 7 DTZ tables, up to 4 pieces"
# What the program says of its evaluation at the first isready: the embedded network's name.
[NETWORK] = (Path(__file__).resolve().parents[2] / "nets").glob("kv-*.nnue")
EVALUATION_SAID = f"evaluation: network {NETWORK.name}"
# How xboard writes the end of a game decided over the board, by a claim it checked, or by its
# own adjudication; anything else (a flag, a forfeit, a lost engine, an exit) fails the test.
REAL_ENDINGS = re.compile(r"(White|Black) (mates|resigns)|Xboard adjudication|Draw claim|"
                          r"stalemate|repetition|50.move|insufficient", re.IGNORECASE)


def debian_tool(name: str) -> str:
    path = shutil.which(name) or shutil.which(name, path="/usr/games")
    if path is None:
        pytest.fail(f"{name} is missing: `make test-python` installs it")
    return path


def play_one_game(folder: Path, time_control: Sequence[str] = TIME_CONTROL,
                  adjudication: Sequence[str] = ADJUDICATION,
                  variant: Sequence[str] = ()) -> chess.pgn.Game:
    """xboard plays kestrovane-uci (White) against glaurung and saves the game; each engine runs
    in its own folder, where its adaptor keeps a log."""
    for engine in ("first", "second"):
        (folder / engine).mkdir()
    polyglot = debian_tool("polyglot")
    adaptor = f'{polyglot} -noini -log true -lf "%fd/polyglot.log" -ec "%fcp" -ed "%fd"'
    pgn = folder / "game.pgn"
    command = [
        debian_tool("xvfb-run"), "-a", debian_tool("xboard"), "-noGUI",
        "-fcp", uci_program(), "-fd", str(folder / "first"), "-fUCI",
        "-scp", debian_tool("glaurung"), "-sd", str(folder / "second"), "-sUCI",
        "-adapterCommand", adaptor, "-matchMode", "true", "-saveGameFile", str(pgn),
        "-ponderNextMove", "true", "-autoCallFlag", "true", "-popupExitMessage", "false",
        "-saveSettingsOnExit", "false", "-egtFormats", f"syzygy:{TABLES}", *time_control,
        *adjudication, *variant,
    ]
    # A home of its own: no settings file of the user's changes the game.
    environment = dict(os.environ, HOME=str(folder))
    subprocess.run(command, cwd=folder, env=environment, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120, check=False)
    with pgn.open() as text:
        game = chess.pgn.read_game(text)
    assert game is not None, "xboard saved no game"
    return game


def adaptor_log(folder: Path) -> str:
    return (folder / "first" / "polyglot.log").read_text(errors="replace")


def ponder_misses(log: str) -> int:
    """Ponder searches the adaptor stopped to start another search at once: the GUI's burst."""
    sent = [line.split("Adapter->Engine: ", 1)[1] for line in log.splitlines()
            if "Adapter->Engine: " in line]
    misses = 0
    for at, command in enumerate(sent):
        if command.split()[:1] != ["go"] or "ponder" not in command.split():
            continue
        answer = next((i for i in range(at + 1, len(sent)) if sent[i] in ("stop", "ponderhit")),
                      None)
        if answer is not None and sent[answer] == "stop" and any(
                later.startswith("go") for later in sent[answer + 1:answer + 4]):
            misses += 1
    return misses


def test_a_game_in_xboard_with_pondering_ends_by_the_rules(tmp_path):
    game = play_one_game(tmp_path)
    log = adaptor_log(tmp_path)
    ending = " ".join(game.end().comments)
    context = f"{game}\n...\n{log[-3000:]}"

    assert game.headers["White"].startswith("kestrovane-engine"), context
    assert game.headers["Result"] in {"1-0", "0-1", "1/2-1/2"}, context
    assert REAL_ENDINGS.search(ending) and "time" not in ending.lower(), context
    assert not game.errors, context
    board = game.end().board()
    if re.search("mates", ending):
        assert board.is_checkmate(), context
    # The game went through what it is here for, and the program had nothing to say but its
    # evaluation and its answer to the tablebase path.
    assert ponder_misses(log) >= 1, context
    assert set(re.findall(r"info string (.*)", log)) == {EVALUATION_SAID, TABLES_FOUND}, context


# Chess960 at 5 s + 0.05 s from the starting position numbered 0 (bbqnnrkr, where castling king
# side leaves the king on g1), a game still open after 40 moves adjudicated a draw: about 12 s.
FISCHERANDOM = ["-variant", "fischerandom", "-defaultFrcPosition", "0"]
SHORT_CONTROL = ["-tc", "0:05", "-inc", "0.05"]
SHORT_ADJUDICATION = ["-adjudicateDrawMoves", "40", *ADJUDICATION[2:]]


def test_a_fischerandom_game_in_xboard_ends_by_the_rules(tmp_path):
    """The adaptor turns UCI_Chess960 on, sends the start in Shredder-FEN and the moves with
    castling as the king taking its rook, and takes the program's moves back in that notation;
    a move in the other notation would be illegal, and xboard would forfeit the game."""
    game = play_one_game(tmp_path, SHORT_CONTROL, SHORT_ADJUDICATION, FISCHERANDOM)
    log = adaptor_log(tmp_path)
    ending = " ".join(game.end().comments)
    context = f"{game}\n...\n{log[-3000:]}"

    assert game.headers["Variant"] == "fischerandom", context
    assert game.headers["FEN"] == "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1"
    assert "Adapter->Engine: setoption name UCI_Chess960 value true" in log, context
    assert game.headers["Result"] in {"1-0", "0-1", "1/2-1/2"}, context
    assert REAL_ENDINGS.search(ending) and "time" not in ending.lower(), context
    assert not game.errors and game.board().chess960, context
    if re.search("mates", ending):
        assert game.end().board().is_checkmate(), context
    assert set(re.findall(r"info string (.*)", log)) == {EVALUATION_SAID, TABLES_FOUND}, context
