"""The network in the module: the default of the searches beyond the eight specified functions,
which keep the classical evaluation; evaluation="classical" is the specified search node for node;
the network's static score; another network file loaded with every check, or refused with the
reason and the network in use kept; and no search ever meets another evaluation's scores."""

import chess
import pytest

import kestrovane_engine as k
from network_support import BAD_FILES, EMBEDDED_FILE, damaged, other_network

START = chess.STARTING_FEN
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8"
ENDGAME = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"
BACK_RANK = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"
FENS = [START, KIWIPETE, MIDDLEGAME, ENDGAME, BACK_RANK]
IDS = ["start", "kiwipete", "middlegame", "endgame", "mate-in-one"]
# Positions with many reasonable moves, where two evaluations seldom agree on all.
PLAY_FENS = FENS[:4] + [
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4R1K b - - 2 15",
]
NO_LIMIT = k.NO_LIMIT


@pytest.fixture(autouse=True)
def embedded_network():
    """Every test starts and ends with the embedded network in use, whatever it loads."""
    k.use_embedded_network()
    yield
    k.use_embedded_network()


def timed(fen, depth, **keywords):
    """search_timed to `depth` with no time limit, from an empty table."""
    k.reset()
    return k.search_timed(fen, NO_LIMIT, NO_LIMIT, [], depth, **keywords)


def test_the_embedded_network_is_in_use_and_named_by_its_file():
    assert k.network_name() == EMBEDDED_FILE.name
    assert k.use_embedded_network() == EMBEDDED_FILE.name


@pytest.mark.parametrize("depth", [1, 5, 7])
@pytest.mark.parametrize("fen", FENS, ids=IDS)
def test_the_classical_evaluation_is_the_specified_search_node_for_node(fen, depth):
    k.reset()
    expected = k.search_depth(fen, depth)
    assert timed(fen, depth, evaluation="classical") == expected
    k.reset()
    line = k.search_line(fen, NO_LIMIT, NO_LIMIT, [], depth, evaluation="classical")
    assert line[:4] == expected


@pytest.mark.parametrize("function", ["search_timed", "search_line"])
def test_the_network_is_the_default_of_the_analysis_searches(function):
    def searched(**keywords):
        found = []
        for fen in FENS:
            k.reset()
            found.append(getattr(k, function)(fen, NO_LIMIT, NO_LIMIT, [], 5, **keywords)[:4])
        return found

    by_default = searched()
    assert by_default == searched(evaluation="network")
    assert by_default != searched(evaluation="classical")


def test_the_network_is_the_default_of_play_move():
    def played(**keywords):
        moves = []
        for fen in PLAY_FENS:
            k.reset()
            moves.append(k.play_move(fen, NO_LIMIT, NO_LIMIT, [], 4, **keywords))
        return moves

    by_default = played()
    assert by_default == played(evaluation="network")
    assert by_default != played(evaluation="classical")


@pytest.mark.parametrize("skill", [0, 10])
def test_a_weakened_level_plays_by_the_classical_evaluation(skill):
    """Its choice, with a fixed seed, is the same whichever evaluation is asked for."""
    for fen in FENS[:4]:
        moves = set()
        for evaluation in ("network", "classical"):
            k.reset()
            moves.add(k.play_move(fen, NO_LIMIT, NO_LIMIT, [], 6, skill=skill, seed=5,
                                  evaluation=evaluation))
        assert len(moves) == 1, fen


@pytest.mark.parametrize("first, then", [("network", "classical"), ("classical", "network")])
@pytest.mark.parametrize("fen", [KIWIPETE, MIDDLEGAME, ENDGAME], ids=IDS[1:4])
def test_a_search_after_the_other_evaluation_starts_from_an_empty_table(fen, first, then):
    fresh = timed(fen, 5, evaluation=then)
    timed(fen, 5, evaluation=first)
    assert k.search_timed(fen, NO_LIMIT, NO_LIMIT, [], 5, evaluation=then) == fresh


@pytest.mark.parametrize("fen", FENS, ids=IDS)
def test_the_network_scores_a_position_as_its_mirror_image(fen):
    """Each side's half of the network sees its own pieces as the other side sees its own."""
    mirrored = chess.Board(fen).mirror().fen()
    assert k.network_score(fen) == k.network_score(mirrored)


def test_the_network_score_of_a_chess960_position_is_its_placements():
    """Castling rights are not inputs of the network: a Chess960 position scores as its pieces."""
    placement = "qrkbbnrn/pppppppp/8/8/8/8/PPPPPPPP/QRKBBNRN w"
    assert (k.network_score(f"{placement} GBgb - 0 1", chess960=True)
            == k.network_score(f"{placement} - - 0 1"))


def test_a_network_file_that_loads_is_in_use_by_its_name(tmp_path):
    other = tmp_path / "kv-000000000001.nnue"
    other.write_bytes(other_network())
    before = [k.network_score(fen) for fen in FENS]
    embedded = timed(MIDDLEGAME, 7)

    assert k.load_network(str(other)) == other.name
    assert k.network_name() == other.name
    # A pawn more for the side to move, as the output's integer scaling rounds it.
    assert all(k.network_score(fen) - score in (99, 100) for fen, score in zip(FENS, before))
    after_switch = k.search_timed(MIDDLEGAME, NO_LIMIT, NO_LIMIT, [], 7)
    assert after_switch == timed(MIDDLEGAME, 7)

    assert k.use_embedded_network() == EMBEDDED_FILE.name
    assert [k.network_score(fen) for fen in FENS] == before
    assert k.search_timed(MIDDLEGAME, NO_LIMIT, NO_LIMIT, [], 7) == embedded


@pytest.mark.parametrize("kind, reason", BAD_FILES)
def test_a_bad_network_file_is_refused_with_its_reason_and_changes_nothing(tmp_path, kind,
                                                                           reason):
    other = tmp_path / "kv-000000000001.nnue"
    other.write_bytes(other_network())
    k.load_network(str(other))
    scores = [k.network_score(fen) for fen in FENS]
    path = damaged(kind, tmp_path)
    with pytest.raises(OSError) as info:
        k.load_network(str(path))
    assert type(info.value) is OSError
    assert str(info.value) == f"bad network file {path}: {reason}"
    assert k.network_name() == other.name
    assert [k.network_score(fen) for fen in FENS] == scores
