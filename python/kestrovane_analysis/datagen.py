"""Training data from self-play: a run's games cut into units of a fixed number of games, each
played by a worker (`play_training_games`) and written to a file of its own in the run
directory, so that a run can stop at any moment and go on later.

A run directory holds `run.json`, the settings that fix its games (the evaluation the searches
use among them, and the network's name when it is the network), and one file per finished unit, `unit-NNNNNNNN.kvrecs`: the module's TRAINING_HEADER, then the unit's records. A unit's
file is written under a temporary name and renamed once whole, so that a stop leaves no part of
one under its final name; its content depends on the settings and its number alone, so a run
resumed any number of times ends with the files an uninterrupted run writes. A run.json without
an evaluation is of a run made before the network played: its games are the classical
evaluation's, and it resumes as such."""

from __future__ import annotations

import dataclasses
import json
import math
import os
import time
from collections.abc import Iterator
from pathlib import Path

import kestrovane_engine as engine

from .tablebase import TablebaseError, use_tables
from .units import Evaluation

MANIFEST = "run.json"
UNIT_SUFFIX = ".kvrecs"
PARTIAL_SUFFIX = ".partial"
DEFAULT_UNIT_GAMES = 64
DEFAULT_NODES = 5000
DEFAULT_RANDOM_PLIES = 8
NETWORK = Evaluation.NETWORK.value
CLASSICAL = Evaluation.CLASSICAL.value
EVALUATIONS = (NETWORK, CLASSICAL)
# The evaluation of a run whose run.json names none: every run made before the network played.
UNNAMED_EVALUATION = CLASSICAL
# Kept positions per game at the default settings, for turning a number of positions into a
# number of games: 200 games of bench/datagen_bench at 5000 nodes kept 97.0 a game.
POSITIONS_PER_GAME = 97
# The header says how long a record is.
RECORD_SIZE = int.from_bytes(engine.TRAINING_HEADER[12:16], "little")


class RunError(Exception):
    """A run directory that cannot be used as asked; the message says why."""


@dataclasses.dataclass(frozen=True)
class Settings:
    """What fixes a run's games, and so its files: the same settings give the same records."""

    seed: int = 0
    nodes: int = DEFAULT_NODES
    max_nodes: int | None = None  # None: the module's default, a multiple of `nodes`
    random_plies: int = DEFAULT_RANDOM_PLIES
    unit_games: int = DEFAULT_UNIT_GAMES
    syzygy: str | None = None
    evaluation: str = NETWORK  # what the searches evaluate with: "network" or "classical"

    def __post_init__(self) -> None:
        if self.unit_games < 1:
            raise ValueError("unit_games must be at least 1")
        if self.evaluation not in EVALUATIONS:
            raise ValueError(f"evaluation must be 'network' or 'classical', not "
                             f"{self.evaluation!r}")

    def network(self) -> str | None:
        """The network the games are played with: the module's, when they are the network's."""
        return engine.network_name() if self.evaluation == NETWORK else None


@dataclasses.dataclass(frozen=True)
class GameUnit:
    """Unit `index` of a run: its games index * unit_games onwards, `games` of them."""

    index: int
    first_game: int
    games: int


@dataclasses.dataclass(frozen=True)
class PlayedUnit:
    """What a unit gave: its records (a data file's body) and counts, or why it has none (a
    worker died on it, the tables could not be opened): a later run plays it again."""

    unit: GameUnit
    records: bytes = b""
    stats: dict[str, int] = dataclasses.field(default_factory=dict)
    seconds: float = 0.0
    error: str | None = None

    @property
    def positions(self) -> int:
        return len(self.records) // RECORD_SIZE


@dataclasses.dataclass(frozen=True)
class SelfPlay:
    """The runners' work: each unit's games played by the worker's engine. The module holds
    the interpreter lock for a whole unit, so no other unit of the process interleaves with
    it, whatever the threads a scheduler gives the process. `network` is the network the run
    records: a worker whose module has another in use loads `network_file` if there is one
    (a worker process starts with the module's own network), and otherwise plays no unit (on
    a cluster, a worker may run another install)."""

    settings: Settings
    network: str | None = None
    network_file: str | None = None

    def perform_batch(self, units: list[GameUnit]) -> list[PlayedUnit]:
        return [self.play(unit) for unit in units]

    def play(self, unit: GameUnit) -> PlayedUnit:
        settings = self.settings
        try:
            use_tables(settings.syzygy)
        except TablebaseError as error:
            return PlayedUnit(unit, error=f"syzygy: {error}")
        if self.network is not None and engine.network_name() != self.network:
            if self.network_file is not None:
                try:
                    engine.load_network(self.network_file)
                except OSError as error:
                    return PlayedUnit(unit, error=str(error))
            if engine.network_name() != self.network:
                return PlayedUnit(unit, error=f"the worker's network is "
                                              f"{engine.network_name()}, not the run's "
                                              f"{self.network}")
        started = time.perf_counter()
        try:
            records, stats = engine.play_training_games(
                settings.seed, unit.first_game, unit.games, nodes=settings.nodes,
                max_nodes=settings.max_nodes, random_plies=settings.random_plies,
                evaluation=Evaluation(settings.evaluation).value)
        except (ValueError, OverflowError) as error:  # a setting beyond the module's range
            return PlayedUnit(unit, error=str(error))
        return PlayedUnit(unit, records, stats, time.perf_counter() - started)

    def lost(self, unit: GameUnit, reason: str) -> PlayedUnit:
        return PlayedUnit(unit, error=reason)


def units_for(games: int, unit_games: int) -> int:
    """The units that hold `games` games: whole units only, so that no unit's games depend on
    the run's length and a longer run later extends a shorter one."""
    return math.ceil(games / unit_games)


def games_for(positions: int) -> int:
    """The games that keep about `positions` positions at the default settings."""
    return math.ceil(positions / POSITIONS_PER_GAME)


def unit_path(directory: Path, index: int) -> Path:
    return directory / f"unit-{index:08d}{UNIT_SUFFIX}"


def manifest_of(settings: Settings) -> dict[str, object]:
    """run.json's content: the program that plays the games, the settings, and the network."""
    return {"program": engine.version(), **dataclasses.asdict(settings),
            "network": settings.network()}


def recorded_evaluation(directory: Path) -> str:
    """The evaluation of the run in `directory`, as its run.json says or, naming none, the
    classical one; the network for a directory that holds no run yet."""
    manifest = directory / MANIFEST
    if not manifest.exists():
        return NETWORK
    try:
        recorded = json.loads(manifest.read_text(encoding="utf-8"))
    except (OSError, ValueError) as error:
        raise RunError(f"cannot read {manifest}: {error}") from None
    evaluation = recorded.get("evaluation", UNNAMED_EVALUATION)
    return evaluation if isinstance(evaluation, str) else str(evaluation)


def inside_repository(directory: Path) -> Path | None:
    """The git work tree `directory` would be inside, if any: data stays out of repositories."""
    for folder in [directory, *directory.parents]:
        if (folder / ".git").exists():
            return folder
    return None


def open_run(directory: Path, settings: Settings) -> None:
    """Makes `directory` a run directory for `settings`, or checks that it is one: a restart
    must play the games the run began with. Leftovers of units a stop cut short are removed."""
    directory = directory.resolve()
    repository = inside_repository(directory)
    if repository is not None:
        raise RunError(f"{directory} is inside the repository {repository}; training data is "
                       "kept outside repositories")
    manifest = directory / MANIFEST
    wanted = manifest_of(settings)
    if manifest.exists():
        try:
            recorded = json.loads(manifest.read_text(encoding="utf-8"))
        except (OSError, ValueError) as error:
            raise RunError(f"cannot read {manifest}: {error}") from None
        # A run.json from before the network played names no evaluation: its games are the
        # classical evaluation's, and it is left as it was written.
        if "evaluation" not in recorded:
            recorded |= {"evaluation": UNNAMED_EVALUATION, "network": None}
        for field, value in wanted.items():
            if recorded.get(field) != value:
                raise RunError(f"{directory} holds a run with {field} {recorded.get(field)!r}, "
                               f"not {value!r}; use another directory or the run's settings")
        for leftover in directory.glob(f"*{PARTIAL_SUFFIX}"):
            leftover.unlink()
        return
    if directory.exists() and any(directory.iterdir()):
        raise RunError(f"{directory} is not empty and holds no {MANIFEST}: not a run directory")
    directory.mkdir(parents=True, exist_ok=True)
    write_whole(manifest, (json.dumps(wanted, indent=2) + "\n").encode("utf-8"))


def write_whole(path: Path, data: bytes) -> None:
    """Writes `path` under a temporary name, on disk before it takes its final one."""
    partial = path.with_name(path.name + PARTIAL_SUFFIX)
    with open(partial, "wb") as stream:
        stream.write(data)
        stream.flush()
        os.fsync(stream.fileno())
    os.replace(partial, path)


def write_unit(directory: Path, played: PlayedUnit) -> None:
    write_whole(unit_path(directory, played.unit.index), engine.TRAINING_HEADER + played.records)


def finished_positions(directory: Path, units: int) -> tuple[list[int], int]:
    """The units of the first `units` still to play, and the positions the others hold."""
    todo = []
    positions = 0
    for index in range(units):
        path = unit_path(directory, index)
        if path.exists():
            positions += (path.stat().st_size - len(engine.TRAINING_HEADER)) // RECORD_SIZE
        else:
            todo.append(index)
    return todo, positions


def game_units(indices: list[int], settings: Settings) -> Iterator[GameUnit]:
    for index in indices:
        yield GameUnit(index, index * settings.unit_games, settings.unit_games)
