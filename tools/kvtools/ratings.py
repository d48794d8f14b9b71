"""Ratings fitted jointly to games among many players, some of them anchors at a known rating:
one maximum-likelihood fit of the logistic (Elo) model to the points scored, draws as half
points, with standard errors from the games' observed spread."""

import math
from collections import defaultdict

import numpy as np
import numpy.typing as npt
from scipy.optimize import minimize
from scipy.special import expit

from kvtools.results import Results

Array = npt.NDArray[np.float64]

ELO_SCALE = 400 / math.log(10)
# The players held at their rating count as one node of the game graph.
ANCHORS = "the anchors"


class Unratable(ValueError):
    """Players whose ratings the games cannot determine; `players` names them."""

    def __init__(self, players: list[str], reason: str) -> None:
        super().__init__(f"cannot rate {', '.join(players)}: {reason}")
        self.players = players


def refuse_unratable(pairs: dict[tuple[str, str], Results], fixed: dict[str, float]) -> None:
    """Raises Unratable for the players whose maximum-likelihood rating does not exist. The
    likelihood has a finite maximum exactly when, with the anchors taken as one player, each
    player both scored (a win or a draw) along some chain of games down to the anchors and was
    scored against along one from them: a group that scored nothing against the rest would fit
    best infinitely low, one the rest scored nothing against infinitely high, and one with no
    games linking it to the anchors anywhere at all."""
    node = {p: ANCHORS if p in fixed else p for pair in pairs for p in pair}
    if not fixed:
        raise Unratable(sorted(node), "no player with a rating to hold the scale")
    scored: dict[str, set[str]] = defaultdict(set)  # scored[a]: those a scored against
    linked: dict[str, set[str]] = defaultdict(set)
    for (a, b), results in pairs.items():
        u, v = node[a], node[b]
        if u == v or not results.games:
            continue
        linked[u].add(v)
        linked[v].add(u)
        if results.wins or results.draws:
            scored[u].add(v)
        if results.losses or results.draws:
            scored[v].add(u)
    scored_by: dict[str, set[str]] = defaultdict(set)
    for u, beaten in scored.items():
        for v in beaten:
            scored_by[v].add(u)
    free = sorted(set(node.values()) - {ANCHORS})
    for edges, reason in ((linked, "no games link them to a player with a rating"),
                          (scored_by, "they scored no point against the others (the best fit "
                                      "would rate them infinitely low)"),
                          (scored, "the others scored no point against them (the best fit "
                                   "would rate them infinitely high)")):
        reached = reachable(edges)
        if cut_off := [p for p in free if p not in reached]:
            raise Unratable(cut_off, reason)


def reachable(edges: dict[str, set[str]]) -> set[str]:
    """The nodes reached from the anchors along the edges."""
    seen = {ANCHORS}
    frontier = {ANCHORS}
    while frontier:
        frontier = {v for u in frontier for v in edges.get(u, ()) if v not in seen}
        seen |= frontier
    return seen


def joint_fit(pairs: dict[tuple[str, str], Results],
              fixed: dict[str, float]) -> dict[str, tuple[float, float]]:
    """The rating and standard error of every player not in `fixed`, from all games: pairs[a, b]
    holds a's results against b. A player rated only through games against other fitted players
    gets its rating, and its error, through theirs. Raises Unratable for players the games cannot
    rate.

    The fit maximises the logistic model's likelihood of the points scored, a draw half a point.
    That likelihood treats each game's points as a win-or-loss trial, whose variance E(1 - E) a
    draw does not have: the points of a game with draws vary less. So the inverse of its
    information would overstate the errors (by about a quarter at 40% draws), and the errors come
    instead from the robust (sandwich) covariance H^-1 J H^-1 of this fit: H its information,
    J the same sum with each pair's observed variance of a game's points about the fitted
    expectation, W (1 - E)^2 + D (1/2 - E)^2 + L E^2, in place of N E (1 - E). For two players
    this is the closed form of the score's standard error, carried to Elo."""
    refuse_unratable(pairs, fixed)
    order = sorted({p for pair in pairs for p in pair} - set(fixed))
    if not order:
        return {}
    index = {p: i for i, p in enumerate(order)}
    games = [(a, b, results) for (a, b), results in pairs.items() if a != b and results.games]
    # Each pair as rows of one design: +1 for a, -1 for b in the fitted columns, the anchors'
    # ratings (in units of ELO_SCALE) as an offset.
    design = np.zeros((len(games), len(order)))
    offset = np.zeros(len(games))
    for row, (a, b, _) in enumerate(games):
        for player, sign in ((a, 1.0), (b, -1.0)):
            if player in index:
                design[row, index[player]] = sign
            else:
                offset[row] += sign * fixed[player] / ELO_SCALE
    n = np.array([results.games for _, _, results in games], dtype=float)
    points = np.array([results.points for _, _, results in games])

    def expected(theta: Array) -> Array:
        return np.asarray(expit(design @ theta + offset), dtype=np.float64)

    def loss(theta: Array) -> float:
        e = expected(theta)
        return -float(np.sum(points * np.log(e) + (n - points) * np.log1p(-e)))

    def gradient(theta: Array) -> Array:
        return np.asarray(design.T @ (n * expected(theta) - points), dtype=np.float64)

    def information(theta: Array) -> Array:
        e = expected(theta)
        return np.asarray((design.T * (n * e * (1 - e))) @ design, dtype=np.float64)

    # Concave in the ratings, and with one finite maximum once the refusal above has passed: a
    # trust region on its exact second derivatives finds it, starting from the anchors' mean.
    start = np.full(len(order), float(np.mean(list(fixed.values()))) / ELO_SCALE)
    result = minimize(loss, start, jac=gradient, hess=information, method="trust-exact")
    if not result.success:
        raise RuntimeError(f"the rating fit did not converge: {result.message}")
    # The sandwich: the information on both sides, the observed spread of points in between.
    e = expected(result.x)
    wins, draws, losses = (np.array([getattr(r, name) for _, _, r in games], dtype=float)
                           for name in ("wins", "draws", "losses"))
    spread = wins * (1 - e) ** 2 + draws * (0.5 - e) ** 2 + losses * e ** 2
    bread = np.linalg.inv(information(result.x))
    covariance = bread @ ((design.T * spread) @ design) @ bread
    return {p: (ELO_SCALE * float(result.x[i]), ELO_SCALE * math.sqrt(covariance[i, i]))
            for p, i in index.items()}


def rising_fit(points: list[tuple[float, float, float]]) -> list[tuple[float, float]]:
    """(level, rating, standard error) in level order, made to rise with the level: each run of
    falling ratings replaced by its precision-weighted mean (pool adjacent violators) at the
    mean of its levels, so that the table rises strictly."""
    blocks: list[tuple[list[float], float, float]] = []  # levels, weighted rating sum, weight
    for level, rating, error in points:
        blocks.append(([level], rating / error ** 2, 1 / error ** 2))
        while len(blocks) > 1 and blocks[-2][1] / blocks[-2][2] >= blocks[-1][1] / blocks[-1][2]:
            levels, total, weight = blocks.pop()
            below = blocks.pop()
            blocks.append((below[0] + levels, below[1] + total, below[2] + weight))
    return [(sum(levels) / len(levels), total / weight) for levels, total, weight in blocks]
