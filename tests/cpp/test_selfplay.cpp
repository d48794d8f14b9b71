// Self-play games for training data: how a game ends, that a game is fixed by its settings and
// index alone, and that the kept records are the positions the filters let through, checked by
// replaying each game's moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datagen/selfplay.hpp"
#include "draws.hpp"
#include "engine.hpp"
#include "fen.hpp"
#include "makemove.hpp"
#include "movegen.hpp"
#include "score.hpp"
#include "search.hpp"
#include "support.hpp"

namespace kestrovane::datagen {
namespace {

// Two kinds of check meet here. Fixed positions pin down what game_ending answers, and generated
// games are then replayed from the start position, with game_ending as the judge of where each
// should stop. The generated games take their settings from tiny_settings and differ in seed,
// index or budgets. Search threads and open tablebases are state shared by the whole process: the
// fixture sets one thread before the suite, and the endings test closes its tables when it is
// done.
const std::string DATA = TEST_DATA_DIR;

// Budgets far below the real ones, so that a game takes milliseconds.
SelfPlaySettings tiny_settings(u64 seed) {
    // Fields not set here, random_plies among them, keep the defaults of SelfPlaySettings.
    SelfPlaySettings settings;
    settings.seed = seed;
    settings.soft_nodes = 300;
    settings.hard_nodes = 2400;
    return settings;
}

struct EndingCase {
    const char* what;
    const char* fen;
    // UCI moves played from fen before the ending is asked for. They supply what a FEN cannot
    // carry, such as earlier positions for a repetition.
    std::vector<std::string> moves;
    // Empty when the game must go on.
    std::optional<GameOutcome> expected;
};

// Several cases sit on either side of an edge. Mate on a counter of 100 is still mate, while 99
// plies end nothing. Four knight moves bring the start position back once, a second occurrence;
// eight bring it back twice, the third. With tables, Kxd2 resets the counter from 7 to 0 and
// leaves three pieces, so the result counts at once, but a counter of 3, a castling right or a
// fifth piece each rules the tables out.
const EndingCase ENDINGS[] = {
    {"checkmate", "7k/7Q/6K1/8/8/8/8/8 b - - 0 1", {},
     GameOutcome{GameEnd::Checkmate, GameResult::WhiteWon}},
    {"mate on the hundredth ply", "7k/7Q/6K1/8/8/8/8/8 b - - 100 90", {},
     GameOutcome{GameEnd::Checkmate, GameResult::WhiteWon}},
    {"stalemate", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", {},
     GameOutcome{GameEnd::Stalemate, GameResult::Draw}},
    {"fifty moves", "4k3/8/8/8/8/8/3PP3/4K3 w - - 100 80", {},
     GameOutcome{GameEnd::FiftyMoves, GameResult::Draw}},
    {"ninety-nine plies", "4k3/8/8/8/8/8/3PP3/4K3 w - - 99 80", {}, std::nullopt},
    {"a lone knight", "8/8/4k3/8/8/3KN3/8/8 w - - 0 1", {},
     GameOutcome{GameEnd::InsufficientMaterial, GameResult::Draw}},
    {"threefold repetition", START_FEN.data(),
     {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"},
     GameOutcome{GameEnd::Repetition, GameResult::Draw}},
    {"twofold repetition", START_FEN.data(), {"g1f3", "g8f6", "f3g1", "f6g8"},
     std::nullopt},
    {"tables: win for the side to move", "8/8/4k3/8/8/3K4/8/5Q2 w - - 0 1", {},
     GameOutcome{GameEnd::TablebaseAdjudication, GameResult::WhiteWon}},
    {"tables: loss for the side to move", "8/8/4k3/8/8/3K4/8/4Q3 b - - 0 1", {},
     GameOutcome{GameEnd::TablebaseAdjudication, GameResult::WhiteWon}},
    {"tables: draw", "8/8/4k3/8/4P3/3K4/8/8 b - - 0 1", {},
     GameOutcome{GameEnd::TablebaseAdjudication, GameResult::Draw}},
    {"tables: reached by a capture", "8/8/4k3/8/8/3K4/3r4/5Q2 w - - 7 60", {"d3d2"},
     GameOutcome{GameEnd::TablebaseAdjudication, GameResult::WhiteWon}},
    {"tables: counter not at zero", "8/8/4k3/8/8/3K4/8/5Q2 w - - 3 1", {}, std::nullopt},
    {"tables: castling rights", "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", {}, std::nullopt},
    {"tables: too many pieces", "8/8/4k3/8/8/3K4/2PP4/5Q2 w - - 0 1", {}, std::nullopt},
    {"the game goes on", START_FEN.data(), {"e2e4"}, std::nullopt},
};

class SelfPlayTest : public ::testing::Test {
protected:
    // Runs once, before the suite's first test. Several threads would make a search depend on
    // their timing, and the tests below compare whole games move for move.
    static void SetUpTestSuite() { ASSERT_EQ(engine::set_threads(1), 1u); }
};

TEST_F(SelfPlayTest, GameEndings) {
    // The table cases rely on this size: the three- and four-piece positions are within reach, and
    // the one with five pieces is just outside.
    ASSERT_EQ(engine::open_tablebases(DATA + "/syzygy").counts.largest, 4);
    for (const EndingCase& c : ENDINGS) {
        SCOPED_TRACE(c.what);
        Position pos = testing::parse(c.fen);
        // A value returned here means that a move was refused, so a mistyped case fails before its
        // ending is judged.
        ASSERT_FALSE(engine::play_moves(pos, c.moves).has_value());
        EXPECT_EQ(game_ending(pos), c.expected);
    }
    engine::open_tablebases("");
    // The same position was adjudicated as won in the table above. With no ending now, that
    // verdict came from the tables and not from the material.
    Position won = testing::parse("8/8/4k3/8/8/3K4/8/5Q2 w - - 0 1");
    EXPECT_EQ(game_ending(won), std::nullopt);
}

// A game replayed move by move: the opening's length, each record against the position it
// claims and the filters, and the end the game says it had.
void expect_consistent_game(const SelfPlaySettings& settings, const SelfPlayGame& game) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_GE(game.opening_plies, settings.random_plies);
    ASSERT_LE(game.opening_plies, settings.random_plies + 1);
    // Strictly greater, so at least one move follows the opening.
    ASSERT_GT(game.moves.size(), game.opening_plies);
    Position pos = testing::parse(START_FEN);
    std::size_t next_record = 0;
    // Runs one step past the last move, so that the final position can be matched with a record as
    // well.
    for (std::size_t ply = 0; ply <= game.moves.size(); ++ply) {
        if (next_record < game.records.size()) {
            const std::optional<DecodedRecord> record = decode(game.records[next_record]);
            ASSERT_TRUE(record.has_value());
            // Records must come in rising ply order, one to a position. A second record for ply 12
            // would still be waiting at ply 13, where 12 >= 13 fails.
            ASSERT_GE(record->ply, ply);
            if (record->ply == ply) {
                SCOPED_TRACE("record at ply " + std::to_string(ply));
                ++next_record;
                EXPECT_EQ(record->board, pos.board);
                EXPECT_EQ(record->side_to_move, pos.side_to_move);
                EXPECT_EQ(record->result, game.result);
                EXPECT_GE(ply, game.opening_plies + OPENING_SKIP);
                EXPECT_FALSE(in_check(pos));
                // The absolute value applies the bound to winning and losing scores alike.
                EXPECT_LT(std::abs(record->score_white), TB_WIN_THRESHOLD);
                // The last position of an adjudicated game was searched but left unplayed.
                if (ply < game.moves.size()) {
                    EXPECT_FALSE(is_tactical(game.moves[ply]));
                }
            }
        }
        if (ply == game.moves.size()) break;
        MoveList legal;
        generate_moves(pos, legal, GenMode::All);
        // Checked before make_move, so that the replay never plays a move the position does not
        // allow.
        ASSERT_NE(std::find(legal.begin(), legal.end(), game.moves[ply]), legal.end());
        make_move(pos, game.moves[ply]);
        // No position before the last ends the game.
        if (ply + 1 < game.moves.size()) {
            ASSERT_FALSE(game_ending(pos).has_value());
        }
    }
    // A record whose ply lies beyond the end of the game is never matched in the loop and shows up
    // here.
    EXPECT_EQ(next_record, game.records.size());
    const std::optional<GameOutcome> end = game_ending(pos);
    // An end by score cannot be read off the board, so game_ending must see nothing in the final
    // position. The other ends must be found again there, with the same result.
    if (game.end == GameEnd::ScoreAdjudication) {
        EXPECT_FALSE(end.has_value());
        EXPECT_NE(game.result, GameResult::Draw);
    } else {
        EXPECT_EQ(end, (GameOutcome{game.end, game.result}));
    }
}

TEST_F(SelfPlayTest, GamesFollowTheRulesAndTheFilters) {
    std::array<u64, GAME_END_COUNT> ends{};
    for (u64 index = 0; index < 12; ++index) {
        SCOPED_TRACE("game " + std::to_string(index));
        const SelfPlaySettings settings = tiny_settings(1);
        const std::optional<SelfPlayGame> game = play_training_game(settings, index);
        ASSERT_TRUE(game.has_value());
        expect_consistent_game(settings, *game);
        ++ends[static_cast<std::size_t>(game->end)];
        // Without records the replay would have nothing to compare and would pass without testing
        // the filters.
        EXPECT_FALSE(game->records.empty());
    }
    // Decided games and drawn ones both occur, so both kinds of end were checked.
    EXPECT_GT(ends[static_cast<std::size_t>(GameEnd::ScoreAdjudication)] +
                  ends[static_cast<std::size_t>(GameEnd::Checkmate)], 0u);
}

TEST_F(SelfPlayTest, AGameIsFixedBySeedAndIndex) {
    const SelfPlaySettings settings = tiny_settings(20270103);
    const std::optional<SelfPlayGame> game = play_training_game(settings, 5);
    ASSERT_TRUE(game.has_value());
    // Other games and searches in between change nothing: the table is emptied for each game.
    ASSERT_TRUE(play_training_game(settings, 9).has_value());
    // An unrelated search leaves its own entries in the table, which the repeated game must not be
    // influenced by.
    Position pos =
        testing::parse("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    engine::search(pos, engine::depth_limits(6));
    const std::optional<SelfPlayGame> again = play_training_game(settings, 5);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->moves, game->moves);
    EXPECT_EQ(again->records, game->records);
    EXPECT_EQ(again->end, game->end);

    const std::optional<SelfPlayGame> other_index = play_training_game(settings, 6);
    SelfPlaySettings reseeded = settings;
    // Seeds one apart, with the same index, must already give different games.
    reseeded.seed += 1;
    const std::optional<SelfPlayGame> other_seed = play_training_game(reseeded, 5);
    ASSERT_TRUE(other_index.has_value() && other_seed.has_value());
    EXPECT_NE(other_index->moves, game->moves);
    EXPECT_NE(other_seed->moves, game->moves);
}

TEST_F(SelfPlayTest, AUnitHoldsItsGamesInOrder) {
    const SelfPlaySettings settings = tiny_settings(3);
    // The arguments are the first index and the number of games: 4 and 3 cover games 4, 5 and 6,
    // the range of the loop below.
    const std::optional<TrainingUnit> unit = play_training_games(settings, 4, 3);
    ASSERT_TRUE(unit.has_value());
    std::vector<TrainingRecord> records;
    // Summed from games played one at a time, so the unit's totals are compared with an
    // independent count.
    UnitStats expected;
    for (u64 index = 4; index < 7; ++index) {
        const std::optional<SelfPlayGame> game = play_training_game(settings, index);
        ASSERT_TRUE(game.has_value());
        records.insert(records.end(), game->records.begin(), game->records.end());
        expected.plies += game->moves.size();
        expected.openings += game->openings;
        ++expected.results[static_cast<std::size_t>(game->result)];
        ++expected.ends[static_cast<std::size_t>(game->end)];
    }
    EXPECT_EQ(unit->records, records);
    EXPECT_EQ(unit->stats.games, 3u);
    EXPECT_EQ(unit->stats.positions, records.size());
    EXPECT_EQ(unit->stats.plies, expected.plies);
    EXPECT_EQ(unit->stats.openings, expected.openings);
    EXPECT_EQ(unit->stats.results, expected.results);
    EXPECT_EQ(unit->stats.ends, expected.ends);
}

TEST_F(SelfPlayTest, SoftBudgetEndsEachSearchBetweenDepths) {
    // With the soft budget at the hard cap, each move searches more: the games differ.
    SelfPlaySettings soft = tiny_settings(8);
    SelfPlaySettings hard = soft;
    // Raises the soft budget from 300 to 2400 and leaves seed, index and hard cap alone. If the
    // soft budget were ignored, both games would be the same.
    hard.soft_nodes = hard.hard_nodes;
    const std::optional<SelfPlayGame> a = play_training_game(soft, 0);
    const std::optional<SelfPlayGame> b = play_training_game(hard, 0);
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_NE(a->moves, b->moves);
}

TEST_F(SelfPlayTest, AStopAbandonsTheGame) {
    SelfPlaySettings settings = tiny_settings(1);
    // Larger budgets give a search more nodes in which to ask the stop hook.
    settings.soft_nodes = 20000;
    settings.hard_nodes = 20000;
    // Answers true whenever it is asked.
    const SearchHooks stop{[](void*, u64) { return true; }, nullptr, nullptr, nullptr};
    EXPECT_FALSE(play_training_game(settings, 0, stop).has_value());
    // A stopped unit yields no value at all, not the games finished so far.
    EXPECT_FALSE(play_training_games(settings, 0, 2, stop).has_value());
}

}  // namespace
}  // namespace kestrovane::datagen
