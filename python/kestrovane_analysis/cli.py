"""kestrovane-analyse: the command line over the API. Reads EPD/FEN lines or PGN games, searches
every position, writes EPD, annotated PGN or JSON Lines in input order as results complete."""

from __future__ import annotations

import argparse
import contextlib
import os
import signal
import sys
from collections.abc import Generator, Iterator
from types import FrameType
from typing import TYPE_CHECKING, NoReturn, Protocol, TextIO

from .api import run
from .formats import format_for_path
from .progress import Progress
from .readers import kind_for_path, read_units, sniff_kind
from .report import ReportWriter
from .resources import NotEnoughMemory, plan_workers
from .resume import ResumePoint, Splice, resume_point
from .tablebase import TablebaseError, open_tables, use_tables
from .units import DEFAULT_DEPTH, Evaluation, Format, Job, Kind, Outcome, Unit

if TYPE_CHECKING:
    from distributed import Client

USAGE_ERROR = 2
INTERRUPTED = 130
# What a shell reports for a program killed by SIGPIPE, as Unix tools are when their reader goes.
BROKEN_PIPE = 128 + signal.SIGPIPE
# The format each input kind is written as when neither --format nor the output's name says.
NATURAL_FORMAT = {Kind.POSITION: Format.EPD, Kind.GAME: Format.PGN}
# EPD and PGN output mirror their input, a line or a game per unit.
FORMAT_INPUTS = {Format.EPD: Kind.POSITION, Format.PGN: Kind.GAME}


class UsageError(Exception):
    pass


class OutputClosed(Exception):
    """The reader of the output went away (`| head`): the run stops, quietly."""


class Output(Protocol):
    def write(self, text: str, /) -> object: ...

    def flush(self) -> None: ...


def _at_least(minimum: int, text: str) -> int:
    value = int(text)
    if value < minimum:
        raise argparse.ArgumentTypeError(f"must be at least {minimum}, not {value}")
    return value


def positive(text: str) -> int:
    return _at_least(1, text)


def natural(text: str) -> int:
    return _at_least(0, text)


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="kestrovane-analyse",
        description="Search every position of EPD/FEN lines or PGN games and write the results.")
    parser.add_argument("input", help="EPD, FEN or PGN file, or - for standard input")
    parser.add_argument("-o", "--output", default="-",
                        help="output file (default: standard output); its extension (.epd, "
                             ".pgn, .jsonl) chooses the format")
    parser.add_argument("--format", choices=[f.value for f in Format],
                        help="output format, whatever the output's name")
    parser.add_argument("--input-format", choices=["epd", "pgn"],
                        help="input format, whatever the input's name")
    parser.add_argument("--depth", type=positive,
                        help=f"search every position to this depth (default {DEFAULT_DEPTH} "
                             "without --movetime)")
    parser.add_argument("--movetime", type=positive, metavar="MS",
                        help="search every position for at most this many milliseconds")
    add_machine_arguments(parser)
    parser.add_argument("--chess960", action="store_true",
                        help="read EPD/FEN lines as Chess960 positions, castling rights in "
                             "Shredder-FEN (HAha) or X-FEN; PGN games say so in their Variant "
                             "tag")
    parser.add_argument("--annotate", action="store_true",
                        help="review PGN games: mark inaccuracies, mistakes and blunders (?!, ?, "
                             "??) with the better move and its line, and give each side's "
                             "accuracy and average centipawn loss")
    parser.add_argument("--report", metavar="HTML",
                        help="also write the review as one self-contained HTML page, with an "
                             "evaluation graph per game (implies --annotate)")
    parser.add_argument("--no-boards", action="store_true",
                        help="leave the boards of the judged moves out of the report, for a "
                             "report of many games (they make up most of its size)")
    parser.add_argument("--syzygy", metavar="PATH",
                        help="endgame tables (Syzygy .rtbw/.rtbz files; directories separated "
                             "by ':'): positions in them get their exact result, and the review "
                             "judges moves there by the tables")
    parser.add_argument("--eval", choices=[e.value for e in Evaluation],
                        default=Evaluation.NETWORK.value,
                        help="the searches' static evaluation: the engine's network (the "
                             "default) or the classical, hand-written one")
    parser.add_argument("--resume", action="store_true",
                        help="keep what the output already holds and append the rest")
    parser.add_argument("-q", "--quiet", action="store_true",
                        help="no progress bar, error lines or summary on standard error")
    return parser


def input_kind(args: argparse.Namespace, lines: Iterator[str]) -> tuple[Kind, Iterator[str]]:
    if args.input_format is not None:
        return (Kind.GAME if args.input_format == "pgn" else Kind.POSITION), lines
    named = kind_for_path(args.input) if args.input != "-" else None
    return (named, lines) if named is not None else sniff_kind(lines)


def output_format(args: argparse.Namespace, kind: Kind) -> Format:
    if args.format is not None:
        fmt = Format(args.format)
    else:
        fmt = (format_for_path(args.output) if args.output != "-" else None) or NATURAL_FORMAT[kind]
    needed = FORMAT_INPUTS.get(fmt)
    if needed is not None and needed is not kind:
        source = "PGN games" if kind is Kind.GAME else "EPD/FEN lines"
        raise UsageError(f"{fmt.value.upper()} output needs {needed.value} input, not {source}; "
                         "use --format jsonl")
    return fmt


def prepare_output(args: argparse.Namespace, fmt: Format) -> ResumePoint:
    """Where the run starts: with --resume, what the output holds, cut to its whole units."""
    if not args.resume:
        return ResumePoint()
    if args.output == "-":
        raise UsageError("--resume needs an output file (-o)")
    point = resume_point(args.output, fmt)
    if os.path.exists(args.output):
        os.truncate(args.output, point.keep)
    return point


def add_machine_arguments(parser: argparse.ArgumentParser) -> None:
    """Where the work runs, the same for every program of the package: worker processes here,
    or a Dask cluster."""
    parser.add_argument("--workers", type=positive,
                        help="worker processes on this machine (default: one per core)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="run on the Dask cluster of this scheduler, e.g. tcp://head:8786")


def check_machine(args: argparse.Namespace) -> None:
    """Refuses --workers beside --scheduler."""
    if args.scheduler and args.workers:
        raise UsageError("--workers is for this machine; a cluster has the workers it has")


def plan_machine(args: argparse.Namespace) -> tuple[int | None, str | None]:
    """The worker processes to start here (None on a cluster) and a warning about them."""
    return (None, None) if args.scheduler else plan_workers(args.workers)


def connect(address: str) -> Client:
    try:
        from distributed import Client
    except ImportError:
        raise UsageError("--scheduler needs Dask: pip install 'kestrovane-engine[cluster]'")
    return Client(address)


def _interrupt(signum: int, frame: FrameType | None) -> None:
    raise KeyboardInterrupt


def main(argv: list[str] | None = None) -> int:
    args = build_parser().parse_args(argv)
    try:
        return analyse_files(args)
    except (UsageError, NotEnoughMemory) as error:
        print(f"kestrovane-analyse: {error}", file=sys.stderr)
        return USAGE_ERROR
    except OutputClosed:
        end_by_broken_pipe()


def end_by_broken_pipe() -> NoReturn:
    """Ends as Unix tools end when their reader goes away: killed by SIGPIPE, or with the
    status a shell reports for that where the signal is blocked."""
    sys.stderr.flush()
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    signal.raise_signal(signal.SIGPIPE)
    os._exit(BROKEN_PIPE)


def analyse_files(args: argparse.Namespace) -> int:
    check_machine(args)
    depth = args.depth if args.depth is not None or args.movetime is not None else DEFAULT_DEPTH
    with contextlib.ExitStack() as stack:
        source: TextIO = sys.stdin if args.input == "-" else stack.enter_context(
            open(args.input, encoding="utf-8", errors="replace"))
        kind, lines = input_kind(args, iter(source))
        fmt = output_format(args, kind)
        review = check_review(args, kind)
        if args.chess960 and kind is Kind.GAME:
            raise UsageError("--chess960 is for EPD/FEN lines; a PGN game is Chess960 by its "
                             '[Variant "Chess960"] tag')
        check_tables(args)
        workers, warning = plan_machine(args)
        point = prepare_output(args, fmt)
        units: Iterator[Unit] = (unit for unit in read_units(lines, kind) if not point.done(unit))
        progress = start_progress(args, kind, point)
        if warning:
            progress.note(f"kestrovane-analyse: {warning}")
        output = open_output(args, point, stack)
        report = stack.enter_context(
            ReportWriter(args.report, search_limits(depth, args.movetime),
                         boards=not args.no_boards)) if args.report else None
        client = stack.enter_context(connect(args.scheduler)) if args.scheduler else None
        signal.signal(signal.SIGTERM, _interrupt)
        job = Job(depth, args.movetime, fmt, review, args.chess960, args.syzygy,
                  Evaluation(args.eval))
        outcomes = run(units, job, workers=workers, client=client)
        return write_outcomes(outcomes, output, progress, report)


def check_review(args: argparse.Namespace, kind: Kind) -> bool:
    """Whether the games are reviewed; a review of positions, a report of part of a run, or
    --no-boards without a report, is a usage error."""
    if args.no_boards and args.report is None:
        raise UsageError("--no-boards is for --report")
    if not args.annotate and args.report is None:
        return False
    if kind is not Kind.GAME:
        raise UsageError("--annotate and --report need PGN input")
    if args.report is not None and args.resume:
        raise UsageError("--report covers a whole run; it cannot be combined with --resume")
    return True


def check_tables(args: argparse.Namespace) -> None:
    """Opens the tables of --syzygy here once, so that a path without tables stops the run
    before it starts. A cluster's workers read the path on their own hosts, where it may be
    other than here: each unit there says what its worker found."""
    if args.syzygy is None or args.scheduler:
        return
    try:
        open_tables(args.syzygy)
    except TablebaseError as error:
        raise UsageError(f"--syzygy: {error}") from None
    finally:
        use_tables(None)


def search_limits(depth: int | None, movetime: int | None) -> str:
    """The searches' limits in words, for the report."""
    limits = [f"depth {depth}"] if depth is not None else []
    limits += [f"{movetime} ms per position"] if movetime is not None else []
    return "searched to " + " and ".join(limits)


def open_output(args: argparse.Namespace, point: ResumePoint,
                stack: contextlib.ExitStack) -> Output:
    """Standard output, the output file (appended to when resuming), or the splice of a resumed
    output with units to redo."""
    if args.output == "-":
        return sys.stdout
    if point.redo:
        return stack.enter_context(contextlib.closing(Splice(args.output, point)))
    return stack.enter_context(
        open(args.output, "a" if args.resume else "w", encoding="utf-8", newline="\n"))


def start_progress(args: argparse.Namespace, kind: Kind, point: ResumePoint) -> Progress:
    """The bar on a terminal, with the number of units still to do when the input is a file
    (counted by a first pass, which reads it as a stream too)."""
    shown = not args.quiet and sys.stderr.isatty()
    total = None
    if shown and args.input != "-":
        with open(args.input, encoding="utf-8", errors="replace") as source:
            total = sum(1 for unit in read_units(source, kind) if not point.done(unit))
    progress = Progress(total, "games" if kind is Kind.GAME else "positions", shown, args.quiet)
    if point.keep:
        progress.note(f"kestrovane-analyse: resuming after {point.keep} bytes of output")
    if point.redo:
        progress.note(f"kestrovane-analyse: redoing {len(point.redo)} units that lost workers "
                      "left undone")
    return progress


def write_outcomes(outcomes: Generator[Outcome, None, None], output: Output,
                   progress: Progress, report: ReportWriter | None = None) -> int:
    """Writes each unit's text as it comes, flushed, so that a stop leaves whole units behind,
    and gives it to the report; the exit status."""
    try:
        for outcome in outcomes:
            try:
                output.write(outcome.text)
                output.flush()
            except BrokenPipeError:
                outcomes.close()
                progress.close(summary=False)
                raise OutputClosed from None
            progress.update(outcome)
            if report is not None:
                report.add(outcome)
    except KeyboardInterrupt:
        outcomes.close()
        output.flush()
        progress.close(interrupted=True)
        return INTERRUPTED
    progress.close()
    return 1 if progress.tally.errors else 0
