"""The games of tools/wdl_games.py: played several at once they make the file a serial run makes,
by the evaluation asked for, which the file beside them names; a network file the program
refuses ends the run before any game."""

import json
import subprocess
import sys
from pathlib import Path

import pytest

import kestrovane_engine as engine
from kvtools.programs import uci_program

TOOL = Path(__file__).parents[2] / "tools" / "wdl_games.py"
# A few short games: enough for several to be under way at once.
SMALL = ["--games", "5", "--nodes", "200", "--seed", "3"]


def games(out: Path, *flags: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, str(TOOL), "--program", uci_program(), *SMALL,
                           "--output", str(out), *flags],
                          capture_output=True, text=True, timeout=300)


@pytest.mark.parametrize("evaluation, said", [
    ("network", f"network {engine.network_name()}"),
    ("classical", "classical"),
])
def test_games_played_at_once_make_the_serial_runs_file(tmp_path: Path, evaluation: str,
                                                        said: str) -> None:
    serial, concurrent = tmp_path / "serial.csv", tmp_path / "concurrent.csv"
    for out, flags in [(serial, []), (concurrent, ["--concurrency", "3"])]:
        done = games(out, "--eval", evaluation, *flags)
        assert done.returncode == 0, done.stderr
        assert json.loads(out.with_suffix(".json").read_text())["evaluation"] == said
    rows = serial.read_text().splitlines()
    assert rows[0] == "game,ply,fullmove,material,cp,mate,points,fen"
    assert {row.split(",")[0] for row in rows[1:]} == {"1", "2", "3", "4", "5"}
    assert concurrent.read_bytes() == serial.read_bytes()


def test_each_evaluation_plays_its_own_games(tmp_path: Path) -> None:
    network, classical = tmp_path / "network.csv", tmp_path / "classical.csv"
    assert games(network, "--eval", "network").returncode == 0
    assert games(classical, "--option", "Use NNUE=false").returncode == 0
    assert json.loads(classical.with_suffix(".json").read_text())["evaluation"] == "classical"
    assert network.read_bytes() != classical.read_bytes()


@pytest.mark.parametrize("option, message", [
    ("EvalFile=no-such.nnue", "EvalFile: cannot load 'no-such.nnue' (no such file), the network "
                              f"stays {engine.network_name()}"),
    ("Threads", "--option 'Threads': expected NAME=VALUE"),
])
def test_a_refused_option_ends_the_run_before_any_game(tmp_path: Path, option: str,
                                                       message: str) -> None:
    out = tmp_path / "games.csv"
    done = games(out, "--option", option)
    assert done.returncode == 1
    assert done.stderr == message + "\n"
    assert not out.exists()
