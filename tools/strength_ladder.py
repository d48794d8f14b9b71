"""The playing strengths measured against rated opponents: each level of play_move (a skill level
or a rating) plays its anchors, colours swapped, from the gauntlet's openings at a fixed clock,
four games at once, and the script prints every pairing's wins, draws and losses with an Elo
difference, then each level's rating fitted against the anchors' published ratings, with its 95%
interval, and the table of rated levels that src/strength.hpp holds.

    python tools/strength_ladder.py --skills 0 8 --pairs 0:0,1 --pairs 8:1,2 --games 100 \
        --record ladder.jsonl --pgn ladder.pgn --review 8
    python tools/strength_ladder.py --skills 0 1 2 --anchor kestrovane:3 --anchor stockfish:0
    python tools/strength_ladder.py --elos 1100 1700 2200 --nearest 2 --games 50
    python tools/strength_ladder.py --elos 326 526 726 --steps --games 200
    python tools/strength_ladder.py --skills 0 --anchor careful --games 100
    python tools/strength_ladder.py --fit ladder.jsonl more.jsonl

Anchors: `stockfish:N`, Debian's `stockfish` at Skill Level N (1 thread, 16 MiB table, 50 ms
Move Overhead), rated as its authors published (STOCKFISH_SKILL_ELO); another rating may be
given as `stockfish:N=ELO`; `kestrovane:N`, kestrovane-uci at Skill Level N, and `elo:E`, at
UCI_Elo E, both rated by the fit, or `kestrovane:N=ELO` at a fixed rating; and `careful`, a
player who only knows not to leave its pieces hanging, to take those its opponent leaves, and
how a game ends, or `careful-plain`, the same player without the end of the game: no mate in
one, and stalemates as it comes. (Debian's `fairymax` cannot serve: it sets up positions only
through xboard's edit mode, which python-chess does not speak.) A level plays every anchor, or
with --pairs LEVEL:N,N Stockfish at those skill levels; with --nearest K, each rating of --elos
plays the K anchors rated nearest to it; with --steps, each rating of --elos plays the one
before it, so that every step between them is measured head to head.

The fit is joint: one maximum likelihood over all games (draws as half points), the anchors with
a rating held at it and every other player fitted, so that levels below Stockfish's lowest,
which score next to nothing against it, are rated through their games against one another and
against a level that does score; its intervals come from the games' observed spread of points,
draws included (kvtools/ratings.py says why). Players the games cannot rate (no games linking
them to a rated anchor, or a group that won or lost every game against the rest) are named and
the fit refused. The table of rated levels then pools any level that rated below the one under
it with it, so that the table rises with the level.

Our side is the module, a new seed each game (--seed S + the game's number, so a run repeats its
choices); it spends at most a 40th of its clock on a move and a tenth as its cap, and a weakened
level ends on its node budget before, unless the clock is short for its budget. Each worker
process (--jobs, default 4) holds its own module and its own anchor. --record FILE appends every
game to a JSON Lines file, which --fit reads back, from several runs at once. --pgn FILE keeps
the games; with --review DEPTH they are then reviewed (kestrovane-analyse --annotate at that
depth; with --fit, the games of --review-pgn) and each player's moves summed up: accuracy,
average centipawn loss, and the share of its moves that were mistakes and blunders, over whole
games and over the moves played while the review's score was within two pawns. Missing Debian
engines are installed.
"""

import argparse
import json
import multiprocessing
import random
import subprocess
import sys
import tempfile
from collections import defaultdict
from collections.abc import Iterator
from concurrent.futures import Future, ProcessPoolExecutor, as_completed
from dataclasses import dataclass, field
from typing import TextIO

import chess
import chess.engine
import chess.pgn

import kestrovane_engine as engine
from kvtools.games import OPENINGS, GameRecord, Player, opening_of, play_game
from kvtools.programs import needed_engine, uci_program
from kvtools.ratings import Unratable, joint_fit, rising_fit
from kvtools.results import Z95, Results

# Stockfish's Skill Levels on the CCRL Blitz scale, from the fit its authors published with the
# commit "Update UCI_Elo parameterization" (January 2023): master at each level against versions
# of the Stash engine rated by CCRL. Debian's stockfish 15.1 is the release a month before it.
STOCKFISH_SKILL_ELO = {0: 1320, 1: 1468, 2: 1608, 3: 1742, 4: 1923, 5: 2204, 6: 2363, 7: 2500,
                       8: 2596}
# Kept back from the anchors' clocks, against losses on time on a busy machine. Their time manager
# takes it off once for every move still to come (about 50), so it must stay small: at 5 s, 250 ms
# would leave nothing, and the anchor would play every move at depth 1 at once.
MOVE_OVERHEAD_MS = 50


@dataclass
class Anchor:
    """An opponent: Stockfish at a skill level, rated; kestrovane-uci at a skill level or a
    rating (UCI_Elo), whose rating the fit finds; or the careful player, unrated."""
    name: str
    rating: float | None

    def start(self, seed: int) -> "chess.engine.SimpleEngine | CarefulPlayer":
        if self.name in ("careful", "careful-plain"):
            return CarefulPlayer(seed, ends_games=self.name == "careful")
        kind, _, level = self.name.partition(":")
        if kind in ("kestrovane", "elo"):
            opponent = chess.engine.SimpleEngine.popen_uci([uci_program()])
            strength = ({"Skill Level": int(level)} if kind == "kestrovane" else
                        {"UCI_LimitStrength": True, "UCI_Elo": int(level)})
            opponent.configure({"Threads": 1, "Hash": 16, "Strength Seed": seed, **strength})
            return opponent
        opponent = chess.engine.SimpleEngine.popen_uci([needed_engine("stockfish",
                                                                      "the anchors")])
        opponent.configure({"Threads": 1, "Hash": 16, "Skill Level": int(level),
                            "Move Overhead": MOVE_OVERHEAD_MS})
        return opponent


PIECE_VALUES = {chess.PAWN: 1, chess.KNIGHT: 3, chess.BISHOP: 3, chess.ROOK: 5, chess.QUEEN: 9,
                chess.KING: 100}


class CarefulPlayer:
    """The floor a lowest level must stay below: a player who knows nothing but hanging pieces,
    and how a game ends. It never leaves one of its own pieces attacked and undefended, or
    attacked by a cheaper piece, when some move avoids it, and it takes the most valuable piece
    it can take so; it plays a mate in one, and never a stalemate it can avoid; otherwise its
    moves are random. It does not look for checks, threats or mates further off. (Without taking
    what hangs, it could only win by chance, and every level would beat it; without the end of
    the game, it stalemates or repeats most of the games it has won on the board.)"""

    def __init__(self, seed: int, ends_games: bool = True) -> None:
        self.random = random.Random(seed)
        self.ends_games = ends_games

    @staticmethod
    def ends(board: chess.Board, move: chess.Move) -> str | None:
        """"mate" or "stalemate" when the move ends the game so, else None."""
        board.push(move)
        try:
            if board.is_checkmate():
                return "mate"
            return "stalemate" if board.is_stalemate() else None
        finally:
            board.pop()

    @staticmethod
    def leaves_nothing_hanging(board: chess.Board, move: chess.Move) -> bool:
        after = board.copy(stack=False)
        after.push(move)
        ours = not after.turn
        for square, piece in after.piece_map().items():
            if piece.color != ours or piece.piece_type == chess.KING:
                continue
            attackers = after.attackers(after.turn, square)
            if not attackers:
                continue
            if not after.attackers(ours, square):
                return False
            cheapest = min(PIECE_VALUES[after.piece_type_at(a) or chess.KING] for a in attackers)
            if cheapest < PIECE_VALUES[piece.piece_type]:
                return False
        return True

    def play(self, board: chess.Board, limit: chess.engine.Limit, *, game: object = None,
             info: chess.engine.Info = chess.engine.INFO_NONE) -> chess.engine.PlayResult:
        moves = list(board.legal_moves)
        if self.ends_games:
            mates = [m for m in moves if self.ends(board, m) == "mate"]
            if mates:
                return chess.engine.PlayResult(self.random.choice(mates), None)
            moves = [m for m in moves if self.ends(board, m) != "stalemate"] or moves
        safe = [m for m in moves if self.leaves_nothing_hanging(board, m)] or moves

        def taken(move: chess.Move) -> int:
            if board.is_en_passant(move):
                return PIECE_VALUES[chess.PAWN]
            piece = board.piece_type_at(move.to_square)
            return PIECE_VALUES[piece] if piece else 0

        most = max(taken(m) for m in safe)
        return chess.engine.PlayResult(
            self.random.choice([m for m in safe if taken(m) == most]), None)

    def quit(self) -> None:
        pass


def anchor(text: str) -> Anchor:
    """stockfish:N, stockfish:N=ELO or kestrovane:N=ELO, at a fixed rating; kestrovane:N or
    elo:E, rated by the fit; or careful or careful-plain (unrated)."""
    if text in ("careful", "careful-plain"):
        return Anchor(text, None)
    name, _, rating = text.partition("=")
    kind, _, level = name.partition(":")
    if kind not in ("stockfish", "kestrovane", "elo") or not level.isdigit() or (
            kind == "elo" and rating):
        raise argparse.ArgumentTypeError(f"unknown anchor {text!r}")
    if kind != "stockfish":
        return Anchor(name, float(rating) if rating else None)
    if not rating and int(level) not in STOCKFISH_SKILL_ELO:
        raise argparse.ArgumentTypeError(f"no published rating for {name}; give {name}=ELO")
    return Anchor(name, float(rating) if rating else STOCKFISH_SKILL_ELO[int(level)])


def clock(text: str) -> tuple[float, float]:
    base, _, increment = text.partition("+")
    return float(base), float(increment or 0)


class ModulePlayer:
    """play_move at one strength, answering as a SimpleEngine does for play_game."""

    def __init__(self, strength: dict[str, int], seed: int) -> None:
        self.strength = strength
        self.seed = seed
        self.game: object | None = None

    def play(self, board: chess.Board, limit: chess.engine.Limit, *, game: object = None,
             info: chess.engine.Info = chess.engine.INFO_NONE) -> chess.engine.PlayResult:
        if game is not self.game:
            engine.reset()
            self.game = game
        left = limit.white_clock if board.turn == chess.WHITE else limit.black_clock
        budget_ms = int((left or 0) * 1000 / 40)
        move = engine.play_move(board.root().fen(), budget_ms, budget_ms * 4,
                                [m.uci() for m in board.move_stack], seed=self.seed,
                                elo=self.strength.get("elo"), skill=self.strength.get("skill"))
        return chess.engine.PlayResult(chess.Move.from_uci(move), None)


@dataclass
class Pairing:
    """A level's games against one anchor: its results, and the games either lost on time."""
    results: Results = field(default_factory=Results)
    time_losses: int = 0
    their_time_losses: int = 0

    def add(self, game: GameRecord, ours_white: bool) -> None:
        self.results.add(game.result, ours_white)
        self.time_losses += game.flagged == ours_white
        self.their_time_losses += game.flagged == (not ours_white)


@dataclass
class Level:
    label: str
    strength: dict[str, int]
    anchors: list[Anchor]
    pairings: dict[str, Pairing] = field(default_factory=dict)


def play_games(level: Level, opponent: Anchor, numbers: list[int], base: float,
               increment: float, seed: int) -> list[tuple[int, bool, GameRecord]]:
    """Games `numbers` of a pairing, in a process of their own (the module plays one game at a
    time per process): each game's number, whether ours had white, and how it went."""
    played = []
    them = opponent.start(seed + numbers[0])
    try:
        for number in numbers:
            ours_white = number % 2 == 0
            ours = ModulePlayer(level.strength, seed + number)
            players: dict[bool, Player] = {ours_white: ours, not ours_white: them}
            played.append((number, ours_white, play_game(players, opening_of(number, OPENINGS),
                                                         base, increment)))
    finally:
        them.quit()
    return played


def write_game(pgn: TextIO, opening: str, game: GameRecord, ours: str, theirs: str,
               ours_white: bool) -> None:
    record = chess.pgn.Game.from_board(chess.Board(opening))
    node: chess.pgn.GameNode = record
    for move in game.moves:
        node = node.add_variation(chess.Move.from_uci(move))
    white, black = (ours, theirs) if ours_white else (theirs, ours)
    record.headers["White"], record.headers["Black"] = white, black
    record.headers["Result"] = game.result
    print(record, file=pgn, end="\n\n", flush=True)


def player(anchor_name: str) -> str:
    """The player an anchor is: kestrovane:N is the level skill N and elo:E the level elo E,
    whose ratings are fitted."""
    kind, _, level = anchor_name.partition(":")
    return {"kestrovane": f"skill {level}", "elo": f"elo {level}"}.get(kind, anchor_name)


def nearest(rating: int, anchors: list[Anchor], count: int) -> list[Anchor]:
    rated = [(abs(a.rating - rating), i, a) for i, a in enumerate(anchors) if a.rating is not None]
    return [a for _, _, a in sorted(rated)[:count]]


# A move counts as played in a balanced position when the review's score before it is within
# this many centipawns: a lost game's moves lose little expected score, so that the whole-game
# figures flatter the levels that are soon lost.
BALANCED_CP = 200
# Scores are held within this many centipawns for the loss of a move, as a review's ACPL holds them.
LOSS_CAP_CP = 1000


def balanced_moves(game: chess.pgn.Game, totals: dict[str, dict[str, float]]) -> None:
    """Adds each move played in a balanced position to its player's totals: how many, their
    centipawn loss by the review's scores before and after, and its mistakes and blunders."""
    before = game.eval()
    for node in game.mainline():
        after = node.eval()
        mover = node.parent.board().turn
        if before is not None and after is not None and not before.is_mate():
            seen = before.pov(mover).score()
            if seen is not None and abs(seen) <= BALANCED_CP:
                left = max(-LOSS_CAP_CP, min(LOSS_CAP_CP,
                                              after.pov(mover).score(mate_score=100_000)))
                total = totals[player(game.headers["White" if mover == chess.WHITE else
                                                    "Black"])]
                total["balanced"] += 1
                total["balanced_loss"] += max(0, seen - left)
                total["balanced_mistakes"] += chess.pgn.NAG_MISTAKE in node.nags
                total["balanced_blunders"] += chess.pgn.NAG_BLUNDER in node.nags
        before = after


def whole_games(game: chess.pgn.Game, totals: dict[str, dict[str, float]]) -> None:
    """Adds each side's review figures of a game to its player's totals, weighted by its moves."""
    plies = len(list(game.mainline_moves()))
    first = game.board().turn
    for colour, side in ((chess.WHITE, "White"), (chess.BLACK, "Black")):
        if f"{side}Accuracy" not in game.headers:
            continue
        moves = (plies + (colour == first)) // 2
        total = totals[player(game.headers[side])]
        total["moves"] += moves
        total["accuracy"] += moves * float(game.headers[f"{side}Accuracy"])
        total["acpl"] += moves * float(game.headers[f"{side}ACPL"])
        total["mistakes"] += int(game.headers[f"{side}Mistakes"])
        total["blunders"] += int(game.headers[f"{side}Blunders"])


def player_order(name: str) -> tuple[str, float]:
    """Players by kind, then by level."""
    kind, _, number = name.replace(":", " ").partition(" ")
    return kind, float(number) if number.isdigit() else 0.0


def review(pgn_path: str, depth: int, workers: int) -> None:
    """Each player's moves in the reviewed games, weighted by their number (a level's games as an
    anchor, kestrovane:N, are its own): the review's own figures over whole games, then those of
    the moves played in balanced positions."""
    totals: dict[str, dict[str, float]] = defaultdict(lambda: defaultdict(float))
    with tempfile.NamedTemporaryFile(suffix=".pgn") as reviewed:
        subprocess.run([sys.executable, "-m", "kestrovane_analysis", pgn_path, "--depth",
                        str(depth), "--workers", str(workers), "--annotate", "--quiet", "-o",
                        reviewed.name], check=True)
        with open(reviewed.name) as games:
            while (game := chess.pgn.read_game(games)) is not None:
                whole_games(game, totals)
                balanced_moves(game, totals)
    print(f"review at depth {depth} (whole games | moves within {BALANCED_CP / 100:g} pawns):")
    for name, total in sorted(totals.items(), key=lambda item: player_order(item[0])):
        played, balanced = total["moves"], max(total["balanced"], 1.0)
        print(f"{name:>12}: {played:.0f} moves, accuracy {total['accuracy'] / played:.1f}, "
              f"ACPL {total['acpl'] / played:.0f}, mistakes "
              f"{100 * total['mistakes'] / played:.1f}%, blunders "
              f"{100 * total['blunders'] / played:.1f}% | {total['balanced']:.0f} "
              f"moves, ACPL {total['balanced_loss'] / balanced:.0f}, mistakes "
              f"{100 * total['balanced_mistakes'] / balanced:.1f}%, blunders "
              f"{100 * total['balanced_blunders'] / balanced:.1f}%")


def games_between(ladder: list[Level]) -> tuple[dict[tuple[str, str], Results], dict[str, float]]:
    """Every level's results against each player it met, a level met as an anchor (kestrovane:N)
    counted as itself, and the anchors' fixed ratings: what the joint fit takes."""
    fixed = {player(a.name): a.rating for level in ladder for a in level.anchors
             if a.rating is not None}
    pairs: dict[tuple[str, str], Results] = defaultdict(Results)
    for level in ladder:
        for name, pairing in level.pairings.items():
            if (them := player(name)) != level.label:
                pairs[level.label, them] += pairing.results
    return pairs, fixed


def report(ladder: list[Level]) -> bool:
    """Every pairing's tally, then each level's fitted rating and the table of rated skill
    levels; False when the games cannot rate every player."""
    for level in ladder:
        for name, pairing in level.pairings.items():
            results = pairing.results
            line = f"{level.label:>10} vs {name:<12} {results}  score {results.score:.3f}"
            if estimate := results.elo_interval():
                line += "  Elo {:+.0f} [{:+.0f}, {:+.0f}]".format(*estimate)
            line += f"  time losses {pairing.time_losses} (theirs {pairing.their_time_losses})"
            print(line, flush=True)
    try:
        joint = joint_fit(*games_between(ladder))
    except Unratable as refusal:
        print(f"no joint fit: {refusal}", flush=True)
        return False
    skills = []
    for level in ladder:
        if level.label not in joint:
            print(f"{level.label:>10}: held at its rating as an anchor", flush=True)
            continue
        rating, error = joint[level.label]
        games = sum(p.results.games for p in level.pairings.values())
        print(f"{level.label:>10}: rating {rating:.0f}, 95% interval "
              f"[{rating - Z95 * error:.0f}, {rating + Z95 * error:.0f}], {games} games",
              flush=True)
        if "skill" in level.strength:
            skills.append((float(level.strength["skill"]), rating, error))
    if len(skills) >= 2:
        print("rated levels (a rating that falls as the level rises pooled with its neighbour, "
              "weighted by precision):")
        for skill, rating in rising_fit(sorted(skills)):
            print(f"    {{{skill:.1f}, {rating:.0f}}},")
    return True


def record_line(level: Level, opponent: Anchor, number: int, ours_white: bool,
                game: GameRecord) -> str:
    return json.dumps({"level": level.label, "strength": level.strength,
                       "anchor": opponent.name, "rating": opponent.rating, "game": number,
                       "ours_white": ours_white, "result": game.result,
                       "flagged": game.flagged, "moves": game.moves})


def refit(paths: list[str]) -> list[Level]:
    """The levels of earlier runs' records, tallied again."""
    levels: dict[str, Level] = {}
    for path in paths:
        with open(path) as lines:
            for line in lines:
                game = json.loads(line)
                level = levels.setdefault(game["level"],
                                          Level(game["level"], game["strength"], []))
                if game["anchor"] not in level.pairings:
                    level.anchors.append(Anchor(game["anchor"], game["rating"]))
                    level.pairings[game["anchor"]] = Pairing()
                level.pairings[game["anchor"]].add(
                    GameRecord(game["result"], game["flagged"], False, {}, {}),
                    game["ours_white"])
    return list(levels.values())


def arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    levels = parser.add_mutually_exclusive_group(required=True)
    levels.add_argument("--skills", type=int, nargs="+", help="skill levels to measure")
    levels.add_argument("--elos", type=int, nargs="+", help="ratings to measure")
    levels.add_argument("--fit", nargs="+", metavar="RECORDS",
                        help="play nothing: fit the games of earlier runs' --record files")
    parser.add_argument("--anchor", type=anchor, action="append", help="stockfish:N[=ELO] "
                        "(default: stockfish:0 to stockfish:8)")
    parser.add_argument("--pairs", action="append", metavar="LEVEL:N,N", default=[],
                        help="with --skills: the anchors' skill levels a level plays, as 5:1,2 "
                        "(default: every anchor)")
    parser.add_argument("--nearest", type=int, help="with --elos: play the K nearest anchors")
    parser.add_argument("--steps", action="store_true", help="with --elos: each rating plays "
                        "the one before it, as kestrovane-uci at that UCI_Elo, and no anchor")
    parser.add_argument("--games", type=int, default=20, help="games per pairing")
    parser.add_argument("--tc", type=clock, default=(5.0, 0.05), help="BASE+INC in seconds")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4, help="games at once (default 4)")
    parser.add_argument("--pgn", type=argparse.FileType("w"), help="write the games here")
    parser.add_argument("--record", type=argparse.FileType("a"),
                        help="append each game to this JSON Lines file, for --fit")
    parser.add_argument("--review", type=int, metavar="DEPTH",
                        help="review the games (--pgn, or with --fit, --review-pgn)")
    parser.add_argument("--review-pgn", metavar="PGN", help="with --fit: the games to review")
    args = parser.parse_args()
    if (args.nearest or args.steps) and not args.elos:
        parser.error("--nearest and --steps need --elos")
    if args.review and not args.pgn and not args.fit:
        parser.error("--review needs --pgn")
    return args


def ladder_of(args: argparse.Namespace) -> list[Level]:
    """The levels to measure, each with the anchors it plays."""
    anchors = args.anchor or [anchor(f"stockfish:{skill}") for skill in STOCKFISH_SKILL_ELO]
    pairs: dict[int, list[Anchor]] = {}
    for text in args.pairs:
        skill, _, levels_text = text.partition(":")
        pairs[int(skill)] = [anchor(f"stockfish:{n}") for n in levels_text.split(",")]
    ladder = [Level(f"skill {skill}", {"skill": skill}, pairs.get(skill, anchors))
              for skill in args.skills or []]
    for below, rating in zip([None, *(args.elos or [])], args.elos or []):
        if args.steps:
            if below is not None:
                ladder.append(Level(f"elo {rating}", {"elo": rating},
                                    [Anchor(f"elo:{below}", None)]))
            continue
        chosen = nearest(rating, anchors, args.nearest) if args.nearest else anchors
        ladder.append(Level(f"elo {rating}", {"elo": rating}, chosen))
    return ladder


def chunks(ladder: list[Level], games: int) -> Iterator[tuple[Level, Anchor, list[int]]]:
    """Every pairing's games in chunks of a few, so that the workers stay busy to the end."""
    for level in ladder:
        for opponent in level.anchors:
            level.pairings[opponent.name] = Pairing()
            for first in range(0, games, len(OPENINGS)):
                yield level, opponent, list(range(first, min(first + len(OPENINGS), games)))


def play_ladder(ladder: list[Level], args: argparse.Namespace) -> None:
    """Every pairing's games, args.jobs at once, each worker process holding its own module and
    its own opponent for a chunk; each game tallied, and kept in --pgn and --record."""
    base, increment = args.tc
    print(f"clock {base:g}+{increment:g} s, {args.games} games per pairing, colours swapped, "
          f"the gauntlet's {len(OPENINGS)} openings, {args.jobs} games at once", flush=True)
    with ProcessPoolExecutor(args.jobs, mp_context=multiprocessing.get_context("spawn")) as pool:
        running: dict[Future[list[tuple[int, bool, GameRecord]]], tuple[Level, Anchor]] = {
            pool.submit(play_games, level, opponent, numbers, base, increment, args.seed):
                (level, opponent) for level, opponent, numbers in chunks(ladder, args.games)}
        for job in as_completed(running):
            level, opponent = running[job]
            pairing = level.pairings[opponent.name]
            for number, ours_white, game in job.result():
                pairing.add(game, ours_white)
                if args.pgn is not None:
                    write_game(args.pgn, opening_of(number, OPENINGS), game, level.label,
                               opponent.name, ours_white)
                if args.record is not None:
                    print(record_line(level, opponent, number, ours_white, game),
                          file=args.record, flush=True)
            print(f"  {level.label} vs {opponent.name}: {pairing.results}", file=sys.stderr,
                  flush=True)


def main() -> int:
    args = arguments()
    if args.fit:
        rated = report(refit(args.fit))
        if args.review and args.review_pgn:
            review(args.review_pgn, args.review, args.jobs)
        return 0 if rated else 1
    ladder = ladder_of(args)
    play_ladder(ladder, args)
    rated = report(ladder)
    if args.review:
        args.pgn.close()
        review(args.pgn.name, args.review, args.jobs)
    return 0 if rated else 1


if __name__ == "__main__":
    sys.exit(main())
