"""Games' results tallied for one side: wins, draws and losses, the score and the Elo difference it
gives, with its interval."""

import math
from dataclasses import dataclass

# The two-sided 95% quantile of the normal distribution.
Z95 = 1.96


def points_for(result: str, white: bool) -> float:
    """What the side playing white (or black) scored in a game with this result: 1, 0.5 or 0."""
    points = {"1-0": 1.0, "0-1": 0.0}.get(result, 0.5)
    return points if white else 1 - points


def elo(score: float) -> float:
    """The rating difference that gives this expected score (never a negative zero)."""
    return -400 * math.log10(1 / score - 1) + 0.0


@dataclass
class Results:
    """One side's wins, draws and losses."""
    wins: int = 0
    draws: int = 0
    losses: int = 0

    def add(self, result: str, white: bool) -> None:
        """Counts a game with this result, the side having played white (or black)."""
        points = points_for(result, white)
        self.wins += points == 1
        self.draws += points == 0.5
        self.losses += points == 0

    @property
    def games(self) -> int:
        return self.wins + self.draws + self.losses

    @property
    def points(self) -> float:
        return self.wins + self.draws / 2

    @property
    def score(self) -> float:
        return self.points / self.games

    def __add__(self, other: "Results") -> "Results":
        return Results(self.wins + other.wins, self.draws + other.draws,
                       self.losses + other.losses)

    def __str__(self) -> str:
        return f"+{self.wins} ={self.draws} -{self.losses}"

    def elo_interval(self) -> tuple[float, float, float] | None:
        """The Elo estimate with its 95% interval, from the games' own spread of points (a draw
        varies less than a win or a loss); None when every game went one way."""
        n = self.games
        score = self.score
        if not 0 < score < 1:
            return None
        variance = (self.wins * (1 - score) ** 2 + self.draws * (0.5 - score) ** 2
                    + self.losses * score ** 2) / n
        margin = Z95 * math.sqrt(variance / n)
        low, high = max(score - margin, 1e-3), min(score + margin, 1 - 1e-3)
        return elo(score), elo(low), elo(high)

    def elo_line(self, label: str = "Elo", digits: int = 0) -> str:
        """The Elo estimate and its interval as a line of a report, or why there is none."""
        if (estimate := self.elo_interval()) is None:
            return f"{label}: no finite estimate when every game has the same result"
        rating, low, high = (f"{value:+.{digits}f}" for value in estimate)
        return f"{label} {rating}, 95% interval [{low}, {high}]"
