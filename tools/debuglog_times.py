"""How close kestrovane-uci came to the flag, read from its Debug Log File: for every `go` with a
clock, the time from the `go` arriving to its `bestmove` leaving, against the clock the GUI gave.
Prints the moves that left the least on the clock, and the longest.

    python tools/debuglog_times.py LOG [LOG ...] [--worst 8]

These are the program's own times. A GUI's, or tools/match.py's, also hold the pipe and the GUI's
own delays; the difference between the two is what Move Overhead must cover.
"""

import argparse
import sys
from dataclasses import dataclass
from datetime import datetime
from pathlib import Path

STAMP = len("2027-01-02T23:30:01.123456Z")


@dataclass(frozen=True)
class Move:
    clock_ms: int  # the mover's clock as the go gave it
    used_ms: float  # from the go's arrival to the bestmove's leaving

    @property
    def left_ms(self) -> float:
        return self.clock_ms - self.used_ms


def white_to_move(words: list[str]) -> bool:
    """The side to move after `position startpos|fen ... [moves ...]`."""
    moves = len(words) - words.index("moves") - 1 if "moves" in words else 0
    white_first = words[1] == "startpos" or (len(words) > 3 and words[3] == "w")
    return white_first == (moves % 2 == 0)


def timed_moves(path: Path) -> list[Move]:
    moves: list[Move] = []
    white = True
    started: tuple[datetime, int] | None = None
    for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
        when = datetime.fromisoformat(line[:STAMP - 1])
        direction, words = line[STAMP + 1:STAMP + 4].strip(), line[STAMP + 5:].split()
        if direction == "in" and words[:1] == ["position"]:
            white = white_to_move(words)
        elif direction == "in" and words[:1] == ["go"]:
            params = dict(zip(words[1::2], words[2::2]))
            clock = params.get("wtime" if white else "btime")
            started = (when, int(clock)) if clock is not None and "ponder" not in words else None
        elif direction == "out" and words[:1] == ["bestmove"] and started is not None:
            used = (when - started[0]).total_seconds() * 1000
            moves.append(Move(started[1], used))
            started = None
    return moves


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("logs", nargs="+", type=Path)
    parser.add_argument("--worst", type=int, default=8, help="moves to show")
    args = parser.parse_args()
    for path in args.logs:
        moves = timed_moves(path)
        if not moves:
            print(f"{path}: no go with a clock")
            continue
        longest = max(moves, key=lambda move: move.used_ms)
        print(f"{path}: {len(moves)} moves on the clock; the longest {longest.used_ms:.1f} ms "
              f"(clock {longest.clock_ms} ms); the least left:")
        for move in sorted(moves, key=lambda move: move.left_ms)[:args.worst]:
            print(f"  clock {move.clock_ms} ms, go to bestmove {move.used_ms:.1f} ms, "
                  f"left {move.left_ms:.1f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
