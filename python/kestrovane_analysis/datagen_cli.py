"""kestrovane-datagen: self-play games for training data, on every core of this machine or
across a Dask cluster, into a run directory that a restart with the same settings completes."""

from __future__ import annotations

import argparse
import contextlib
import signal
import sys
import time
from collections.abc import Generator
from pathlib import Path

from tqdm import tqdm

import kestrovane_engine as engine

from .api import run_work
from .cli import (INTERRUPTED, USAGE_ERROR, UsageError, add_machine_arguments, check_machine,
                  connect, natural, plan_machine, positive)
from .datagen import (DEFAULT_NODES, DEFAULT_RANDOM_PLIES, DEFAULT_UNIT_GAMES, EVALUATIONS,
                      NETWORK, PlayedUnit, RunError, SelfPlay, Settings, finished_positions,
                      game_units, games_for, open_run, recorded_evaluation, units_for,
                      write_unit)
from .resources import NotEnoughMemory
from .tablebase import TablebaseError, open_tables, use_tables

PROGRAM = "kestrovane-datagen"
RESULTS = ("white_wins", "draws", "black_wins")
ADJUDICATIONS = ("score_adjudication", "tablebase_adjudication")


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Play the engine against itself and keep positions with the search's score "
                    "and the game's result as training data.")
    parser.add_argument("--out", required=True, metavar="DIR", type=Path,
                        help="the run directory (outside any repository); a restart with the "
                             "same settings plays only the units it lacks")
    extent = parser.add_mutually_exclusive_group(required=True)
    extent.add_argument("--games", type=positive,
                        help="games to play, rounded up to whole units")
    extent.add_argument("--positions", type=positive,
                        help="positions to keep, about: the games that keep that many at the "
                             "default settings")
    parser.add_argument("--unit-games", type=positive, default=DEFAULT_UNIT_GAMES,
                        help=f"games per unit and file (default {DEFAULT_UNIT_GAMES})")
    parser.add_argument("--seed", type=natural, default=0, help="the run's seed (default 0)")
    parser.add_argument("--nodes", type=positive, default=DEFAULT_NODES,
                        help="nodes per move: no new depth once this many are searched "
                             f"(default {DEFAULT_NODES})")
    parser.add_argument("--max-nodes", type=positive,
                        help="nodes at which a move's search stops inside a depth (default 8 "
                             "times --nodes)")
    parser.add_argument("--random-plies", type=natural, default=DEFAULT_RANDOM_PLIES,
                        help="random plies that open each game, or one more (default "
                             f"{DEFAULT_RANDOM_PLIES})")
    parser.add_argument("--eval", choices=EVALUATIONS,
                        help="what the searches evaluate with: the module's network (the "
                             "default for a new run) or the classical evaluation; a restart "
                             "keeps the run's own")
    parser.add_argument("--network", metavar="FILE", type=Path,
                        help="the network file the searches evaluate with, in place of the "
                             "module's own: an earlier run's network, to play its games again; "
                             "on a cluster, the file must be at this path on every worker")
    add_machine_arguments(parser)
    parser.add_argument("--syzygy", metavar="DIRS",
                        help="endgame tables (Syzygy; directories separated by ':') that end "
                             "a game with their result once it reaches them")
    parser.add_argument("-q", "--quiet", action="store_true",
                        help="no progress bar, notes or summary on standard error")
    return parser


def main(argv: list[str] | None = None) -> int:
    args = build_parser().parse_args(argv)
    try:
        return generate(args)
    except (UsageError, RunError, NotEnoughMemory) as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return USAGE_ERROR


def check_tables(path: str | None) -> None:
    """Opens the tables here once, so that a path without tables stops the run before it
    starts."""
    if path is None:
        return
    try:
        open_tables(path)
    except TablebaseError as error:
        raise UsageError(f"--syzygy: {error}") from None
    finally:
        use_tables(None)


def use_network_file(path: Path | None, settings: Settings) -> str | None:
    """Puts the network file at `path` in use here, for the run's settings to name it; the
    path the workers load it from."""
    if path is None:
        return None
    if settings.evaluation != NETWORK:
        raise UsageError("--network is for a run whose searches evaluate with the network")
    try:
        engine.load_network(str(path))
    except OSError as error:
        raise UsageError(f"--network: {error}") from None
    return str(path.resolve())


def generate(args: argparse.Namespace) -> int:
    check_machine(args)
    try:
        evaluation = args.eval if args.eval is not None else recorded_evaluation(args.out)
        settings = Settings(args.seed, args.nodes, args.max_nodes, args.random_plies,
                            args.unit_games, args.syzygy, evaluation)
    except ValueError as error:
        raise UsageError(str(error)) from None
    network_file = use_network_file(args.network, settings)
    games = args.games if args.games is not None else games_for(args.positions)
    units = units_for(games, settings.unit_games)
    if not args.scheduler:
        check_tables(settings.syzygy)
    workers, warning = plan_machine(args)
    open_run(args.out, settings)
    todo, kept = finished_positions(args.out, units)
    progress = Progress(units * settings.unit_games, (units - len(todo)) * settings.unit_games,
                        kept, args.quiet)
    if warning:
        progress.note(f"{PROGRAM}: {warning}")
    if len(todo) < units:
        progress.note(f"{PROGRAM}: {units - len(todo)} of {units} units already played")
    with contextlib.ExitStack() as stack:
        client = stack.enter_context(connect(args.scheduler)) if args.scheduler else None
        signal.signal(signal.SIGTERM, signal.default_int_handler)
        work = SelfPlay(settings, settings.network(), network_file)
        played = run_work(game_units(todo, settings), work,
                          workers=workers, client=client, in_order=False)
        return write_units(played, args.out, progress)


def write_units(played: Generator[PlayedUnit, None, None], directory: Path,
                progress: Progress) -> int:
    """Writes each unit's file as it comes; the exit status."""
    try:
        for unit in played:
            if unit.error is None:
                write_unit(directory, unit)
            progress.update(unit)
    except KeyboardInterrupt:
        played.close()
        progress.close(interrupted=True)
        return INTERRUPTED
    progress.close()
    return 1 if progress.errors else 0


class Progress:
    """The bar on a terminal (games, and the positions kept and their rate), a note for each
    unit left unplayed, and the summary of this start of the run."""

    def __init__(self, total_games: int, games_done: int, positions_done: int,
                 quiet: bool) -> None:
        self.quiet = quiet
        self.totals: dict[str, int] = {}
        self.units = 0
        self.errors = 0
        self.positions_before = positions_done
        self.started = time.perf_counter()
        self.bar = tqdm(total=total_games, initial=games_done, unit=" games", file=sys.stderr,
                        disable=quiet or not sys.stderr.isatty(), dynamic_ncols=True,
                        smoothing=0.05)

    @property
    def positions(self) -> int:
        return self.totals.get("positions", 0)

    def rate(self) -> float:
        seconds = time.perf_counter() - self.started
        return self.positions / seconds if seconds > 0 else 0.0

    def update(self, unit: PlayedUnit) -> None:
        if unit.error is not None:
            self.errors += 1
            self.note(f"{PROGRAM}: unit {unit.unit.index} not played ({unit.error}); a restart "
                      "plays it")
            return
        self.units += 1
        for name, count in unit.stats.items():
            self.totals[name] = self.totals.get(name, 0) + count
        if not self.bar.disable:
            self.bar.update(unit.stats["games"])
            self.bar.set_postfix_str(f"{self.positions_before + self.positions} positions, "
                                     f"{self.rate():.0f} positions/s", refresh=False)

    def note(self, message: str) -> None:
        if not self.quiet:
            self.bar.write(message, file=sys.stderr)

    def summary(self, interrupted: bool) -> str:
        seconds = time.perf_counter() - self.started
        totals = self.totals
        games = totals.get("games", 0)
        plies = totals.get("plies", 0)
        ending = "interrupted after" if interrupted else "played"
        white, draws, black = (totals.get(name, 0) for name in RESULTS)
        by_score, by_tables = (totals.get(name, 0) for name in ADJUDICATIONS)
        return (f"{ending} {games} games in {self.units} units, {self.positions} positions "
                f"({self.positions_before + self.positions} in the run), {seconds:.1f} s, "
                f"{self.rate():.1f} positions/s; {plies / max(games, 1):.1f} plies a game; "
                f"White won {white}, drawn {draws}, Black won {black}; adjudicated {by_score} "
                f"by score, {by_tables} by tables; {self.errors} units not played")

    def close(self, interrupted: bool = False) -> None:
        self.bar.close()
        self.note(self.summary(interrupted))


if __name__ == "__main__":
    sys.exit(main())
