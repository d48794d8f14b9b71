"""The UCI program as GUIs run it: its bench signature against the module's, and a short gauntlet
against Debian's glaurung through python-chess.

    python bench/uci_bench.py --build build/bench [--games 20] [--base 10] [--increment 0.1]

Prints:
- the UCI program's `bench` (nodes, nodes per second) and whether "Nodes searched" equals both
  the module's node count over the same positions and bench/SIGNATURE;
- the gauntlet: games at the given clock, colours alternating over a few openings, each move timed
  here as a GUI would; then wins, draws and losses, the score, an Elo estimate with its 95%
  interval, and the games lost on time by either side (for kestrovane-uci there must be none).
"""

import argparse
import math
import shutil
import subprocess
import sys
import time
from collections.abc import Callable
from dataclasses import dataclass, field
from pathlib import Path

import chess
import chess.engine

import kestrovane_engine as engine

BENCH_DIR = Path(__file__).resolve().parent
SIGNATURE = BENCH_DIR / "SIGNATURE"
OPPONENT = "glaurung"
OPPONENT_OPTIONS = {"Threads": 1, "Hash": 96, "OwnBook": False}
# Balanced openings after a few moves, each played once with each colour.
OPENINGS = [
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2",
    "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
    "rnbqkb1r/pppppppp/5n2/8/3P4/8/PPP1PPPP/RNBQKBNR w KQkq - 1 2",
    "rnbqkbnr/ppp1pppp/8/3p4/2PP4/8/PP2PPPP/RNBQKBNR b KQkq - 0 2",
    "rnbqkbnr/pppp1ppp/4p3/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
    "rnbqkbnr/pp1ppppp/2p5/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
    "rnbqkbnr/pppppppp/8/8/2P5/8/PP1PPPPP/RNBQKBNR b KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
    "rnbqkb1r/pppp1ppp/4pn2/8/2PP4/8/PP2PPPP/RNBQKBNR w KQkq - 0 3",
    "rnbqkbnr/ppp2ppp/4p3/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq - 0 3",
]
MAX_PLIES = 400  # a game this long is scored as a draw


def uci_program() -> str:
    return str(Path(sys.executable).parent / "kestrovane-uci")


def bench_positions(build: Path) -> list[str]:
    out = subprocess.run([str(build / "search_bench"), "--list"], check=True,
                         capture_output=True, text=True)
    return out.stdout.splitlines()


def uci_bench() -> tuple[int, str]:
    out = subprocess.run([uci_program(), "bench"], check=True, capture_output=True, text=True,
                         timeout=600).stdout
    nodes = next(int(line.split(": ")[1]) for line in out.splitlines()
                 if line.startswith("Nodes searched: "))
    return nodes, out


def check_signature(build: Path) -> None:
    nodes, out = uci_bench()
    print("kestrovane-uci bench:")
    print("".join(f"  {line}\n" for line in out.splitlines()), end="")
    depth = int(subprocess.run([str(build / "search_bench"), "--depth"], check=True,
                               capture_output=True, text=True).stdout)
    engine.reset()
    module = sum(engine.search_depth(fen, depth)[3] for fen in bench_positions(build))
    recorded = int(SIGNATURE.read_text().split()[0])
    verdict = "equal" if nodes == module == recorded else "DIFFERENT"
    print(f"signature: kestrovane-uci {nodes}, module {module}, bench/SIGNATURE {recorded}: "
          f"{verdict}")


def opponent_path() -> str | None:
    for name in (OPPONENT, f"/usr/games/{OPPONENT}"):
        if found := shutil.which(name):
            return found
    print(f"installing Debian's {OPPONENT} for the gauntlet", file=sys.stderr)
    subprocess.run(["apt-get", "-o", "DPkg::Lock::Timeout=600", "install", "-y", "-qq", OPPONENT],
                   check=False, stdout=subprocess.DEVNULL)
    return shutil.which(OPPONENT) or shutil.which(f"/usr/games/{OPPONENT}")


@dataclass(frozen=True)
class Adjudication:
    """When a game may be scored before its end, as engine-testing frameworks do to save time:
    a win once both engines' scores have agreed on it, beyond `resign_cp`, for `resign_moves`
    moves of each side; a draw from move `draw_from` on once both have stayed within
    `draw_cp` of equality for `draw_moves` moves of each side."""
    resign_cp: int = 1000
    resign_moves: int = 3
    draw_cp: int = 10
    draw_moves: int = 8
    draw_from: int = 40

    def verdict(self, white_scores: list[int], fullmove: int) -> str | None:
        """The result these scores decide ("1-0", "1/2-1/2", "0-1"), or None to play on. The
        scores are the engines' own, one a move, from White's view, the latest last."""
        resign = white_scores[-2 * self.resign_moves:]
        if len(resign) == 2 * self.resign_moves:
            if all(score >= self.resign_cp for score in resign):
                return "1-0"
            if all(score <= -self.resign_cp for score in resign):
                return "0-1"
        draw = white_scores[-2 * self.draw_moves:]
        if (fullmove >= self.draw_from and len(draw) == 2 * self.draw_moves
                and all(abs(score) <= self.draw_cp for score in draw)):
            return "1/2-1/2"
        return None


@dataclass
class GameRecord:
    """How a game went, for the tallies: its result from White's view, the colour that lost on
    time (None: neither), whether adjudication ended it, and each colour's clock in seconds at
    the end and at its tightest, the least it had left as one of its moves arrived, and the
    moves played from the opening, as UCI texts."""
    result: str
    flagged: bool | None
    adjudicated: bool
    clock_left: dict[bool, float]
    closest: dict[bool, float]
    moves: list[str] = field(default_factory=list)


class GameFault(Exception):
    """A program that failed a move: it died, broke the protocol or played an illegal move (or
    none). `colour` is the side it played, `moves` the game from the opening up to the fault."""

    def __init__(self, colour: bool, opening: str, moves: list[str], reason: str) -> None:
        super().__init__(f"{'white' if colour else 'black'}: {reason} after "
                         f"position fen {opening} moves {' '.join(moves)}")
        self.colour = colour
        self.opening = opening
        self.moves = moves
        self.reason = reason

    def __reduce__(self) -> tuple[type["GameFault"], tuple[bool, str, list[str], str]]:
        # Rebuilt from its fields, so that a fault in a worker process reaches the parent whole.
        return GameFault, (self.colour, self.opening, self.moves, self.reason)


def play_game(players: dict[bool, chess.engine.SimpleEngine], opening: str, base: float,
              increment: float, adjudication: Adjudication | None = None,
              nodes: int | None = None,
              observe: Callable[[chess.Board, chess.engine.PlayResult], None] | None = None,
              chess960: bool = False) -> GameRecord:
    """One game from `opening`, each move timed here as a GUI times it. With `nodes`, every move
    is searched to that node count instead of on the clock (give an infinite `base`); `observe`
    sees each position with the search that answered it, before its move is played. A Chess960
    game turns UCI_Chess960 on in both programs (python-chess does so for a Chess960 board)."""
    board = chess.Board(opening, chess960=chess960)
    clocks = {chess.WHITE: base, chess.BLACK: base}
    closest = dict(clocks)
    white_scores: list[int] = []
    game = object()

    def record(result: str, flagged: bool | None = None, adjudicated: bool = False) -> GameRecord:
        return GameRecord(result, flagged, adjudicated, dict(clocks), dict(closest),
                          [move.uci() for move in board.move_stack])

    while not board.is_game_over(claim_draw=True) and board.ply() < MAX_PLIES:
        limit = chess.engine.Limit(nodes=nodes) if nodes is not None else chess.engine.Limit(
            white_clock=clocks[chess.WHITE], black_clock=clocks[chess.BLACK],
            white_inc=increment, black_inc=increment)
        started = time.monotonic()
        try:
            result = players[board.turn].play(board, limit, game=game,
                                              info=chess.engine.INFO_SCORE)
        except chess.engine.EngineError as error:  # a program that died is one of these too
            raise GameFault(board.turn, opening, [move.uci() for move in board.move_stack],
                            f"{type(error).__name__}: {error}") from error
        used = time.monotonic() - started
        closest[board.turn] = min(closest[board.turn], clocks[board.turn] - used)
        if used > clocks[board.turn]:
            clocks[board.turn] -= used
            return record("0-1" if board.turn == chess.WHITE else "1-0", board.turn)
        clocks[board.turn] += increment - used
        if result.move is None or not board.is_legal(result.move):
            raise GameFault(board.turn, opening, [move.uci() for move in board.move_stack],
                            f"illegal move {result.move}")
        if observe is not None:
            observe(board, result)
        if adjudication is not None and (score := result.info.get("score")) is not None:
            white_scores.append(score.white().score(mate_score=100_000))
        board.push(result.move)
        if adjudication is not None and (verdict := adjudication.verdict(white_scores,
                                                                         board.fullmove_number)):
            return record(verdict, adjudicated=True)
    if not board.is_game_over(claim_draw=True):
        return record("1/2-1/2")
    return record(board.result(claim_draw=True))


def elo(score: float) -> float:
    """The rating difference that gives this expected score (never a negative zero)."""
    return -400 * math.log10(1 / score - 1) + 0.0


def points_for(result: str, white: bool) -> float:
    """What the side playing white (or black) scored in a game with this result: 1, 0.5 or 0."""
    points = {"1-0": 1.0, "0-1": 0.0}.get(result, 0.5)
    return points if white else 1 - points


def elo_interval(wins: int, draws: int, losses: int) -> tuple[float, float, float] | None:
    """The Elo estimate of a tally with its 95% interval; None when every game went one way."""
    n = wins + draws + losses
    score = (wins + draws / 2) / n
    if not 0 < score < 1:
        return None
    variance = (wins * (1 - score) ** 2 + draws * (0.5 - score) ** 2 + losses * score ** 2) / n
    margin = 1.96 * math.sqrt(variance / n)
    low, high = max(score - margin, 1e-3), min(score + margin, 1 - 1e-3)
    return elo(score), elo(low), elo(high)


def gauntlet(games: int, base: float, increment: float) -> None:
    path = opponent_path()
    if not path:
        print(f"{OPPONENT} is not available: no gauntlet")
        return
    wins = draws = losses = our_time_losses = their_time_losses = 0
    with chess.engine.SimpleEngine.popen_uci([uci_program()]) as ours, \
            chess.engine.SimpleEngine.popen_uci([path]) as theirs:
        # As alike as the opponent allows: one search thread, a table of our size, no book.
        theirs.configure({name: value for name, value in OPPONENT_OPTIONS.items()
                          if name in theirs.options})
        print(f"gauntlet: {ours.id['name']} against {theirs.id.get('name', OPPONENT)}, "
              f"{games} games at {base:g}+{increment:g}")
        for number in range(games):
            opening = OPENINGS[number // 2 % len(OPENINGS)]
            we_are_white = number % 2 == 0
            players = {chess.WHITE: ours if we_are_white else theirs,
                       chess.BLACK: theirs if we_are_white else ours}
            game = play_game(players, opening, base, increment)
            result, flagged = game.result, game.flagged
            ours_colour = chess.WHITE if we_are_white else chess.BLACK
            if flagged is not None:
                if flagged == ours_colour:
                    our_time_losses += 1
                else:
                    their_time_losses += 1
            ours_points = points_for(result, we_are_white)
            wins += ours_points == 1
            draws += ours_points == 0.5
            losses += ours_points == 0
            print(f"  game {number + 1:2d}: kestrovane-uci {'white' if we_are_white else 'black'}"
                  f" {result}{' (on time)' if flagged is not None else ''}")

    n = wins + draws + losses
    score = (wins + draws / 2) / n
    print(f"W/D/L {wins}/{draws}/{losses}, score {score:.3f} ({wins + draws / 2:g}/{n})")
    if estimate := elo_interval(wins, draws, losses):
        print("Elo {:+.0f}, 95% interval [{:+.0f}, {:+.0f}]".format(*estimate))
    else:
        print("Elo: no finite estimate when every game has the same result")
    print(f"time losses: kestrovane-uci {our_time_losses}, {OPPONENT} {their_time_losses}")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path("build/bench"))
    parser.add_argument("--games", type=int, default=20)
    parser.add_argument("--base", type=float, default=10.0, help="seconds on each clock")
    parser.add_argument("--increment", type=float, default=0.1, help="seconds a move")
    args = parser.parse_args()
    check_signature(args.build)
    gauntlet(args.games, args.base, args.increment)
    return 0


if __name__ == "__main__":
    sys.exit(main())
