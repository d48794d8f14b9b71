#include "datagen/selfplay.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <variant>

#include "draws.hpp"
#include "engine.hpp"
#include "fen.hpp"
#include "makemove.hpp"
#include "movegen.hpp"
#include "random.hpp"

namespace kestrovane::datagen {

namespace {

// The generator of game `index`: the run's seed and the index mixed, so that every game draws
// from its own stream whichever games are played before it.
SplitMix64 game_generator(u64 seed, u64 index) { return {mix64(mix64(seed) ^ index)}; }

// The end the rules give the game at `pos`; a mate is seen before the fifty-move rule.
std::optional<GameOutcome> rules_ending(const Position& pos) {
    MoveList moves;
    generate_moves(pos, moves, GenMode::All);
    if (moves.empty())
        return in_check(pos) ? GameOutcome{GameEnd::Checkmate, win_for(~pos.side_to_move)}
                             : GameOutcome{GameEnd::Stalemate, GameResult::Draw};
    if (fifty_move_draw(pos)) return GameOutcome{GameEnd::FiftyMoves, GameResult::Draw};
    if (threefold_repetition(pos)) return GameOutcome{GameEnd::Repetition, GameResult::Draw};
    if (insufficient_material(pos))
        return GameOutcome{GameEnd::InsufficientMaterial, GameResult::Draw};
    return std::nullopt;
}

// The open tables' result of `pos`, where it is certain.
std::optional<GameOutcome> tablebase_ending(Position& pos) {
    if (pos.halfmove_clock != 0 || pos.castling != 0 ||
        std::popcount(pos.occupied()) > engine::tablebase_counts().largest)
        return std::nullopt;
    const WdlProbe probe = engine::probe_wdl(pos);
    if (probe.status != ProbeStatus::Ok) return std::nullopt;
    switch (probe.result) {
        case TbResult::Win:
            return GameOutcome{GameEnd::TablebaseAdjudication, win_for(pos.side_to_move)};
        case TbResult::Loss:
            return GameOutcome{GameEnd::TablebaseAdjudication, win_for(~pos.side_to_move)};
        default:
            return GameOutcome{GameEnd::TablebaseAdjudication, GameResult::Draw};
    }
}

// The searches of one game: each starts no new depth once the soft budget is spent and stops at
// the hard cap; the caller's stop abandons the game.
class MoveSearch {
public:
    MoveSearch(const SelfPlaySettings& settings, const SearchHooks& caller)
        : limits_{engine::NO_LIMIT, engine::NO_LIMIT,
                  std::max(settings.hard_nodes, settings.soft_nodes), engine::MAX_DEPTH},
          soft_nodes_(settings.soft_nodes),
          evaluation_(settings.evaluation),
          caller_(caller) {}

    SearchResult operator()(Position& pos) {
        return engine::search(pos, limits_, {poll, iteration_done, this, caller_.deadline},
                              {{}, engine::DEFAULT_LINES, evaluation_});
    }

    bool stopped() const { return stopped_; }

private:
    static bool poll(void* context, u64 nodes) {
        auto& self = *static_cast<MoveSearch*>(context);
        if (self.caller_.stop_requested(nodes)) self.stopped_ = true;
        return self.stopped_;
    }

    static Verdict iteration_done(void* context, const IterationReport& report) {
        const auto& self = *static_cast<const MoveSearch*>(context);
        return report.nodes >= self.soft_nodes_ ? Verdict::Stop : Verdict::Continue;
    }

    SearchLimits limits_;
    u64 soft_nodes_;
    Evaluation evaluation_;
    const SearchHooks& caller_;
    bool stopped_ = false;
};

// Plays `plies` random legal moves, or one more when the generator says so; false when the
// game ends on the way.
bool play_random_opening(const SelfPlaySettings& settings, Position& pos, SplitMix64& rng) {
    const u64 plies = settings.random_plies + rng.below(2);
    for (u64 ply = 0; ply < plies; ++ply) {
        MoveList moves;
        generate_moves(pos, moves, GenMode::All);
        if (moves.empty()) return false;
        make_move(pos, moves[static_cast<std::size_t>(rng.below(moves.size()))]);
    }
    return !game_ending(pos);
}

// Whether a searched position teaches a quiet evaluation: see the header for each rule.
bool worth_keeping(const Position& pos, const SearchResult& found, u32 ply, u32 first_kept) {
    return ply >= first_kept && !in_check(pos) && !is_tactical(found.move) &&
           !is_mate_score(found.score) && !is_tablebase_score(found.score);
}

// Counts the searches in a row that score at least the win score for one side: positive for
// White, negative for Black.
i32 next_streak(i32 streak, i32 score_white, i32 win_score) {
    if (score_white >= win_score) return streak > 0 ? streak + 1 : 1;
    if (score_white <= -win_score) return streak < 0 ? streak - 1 : -1;
    return 0;
}

// Plays the game on from the end of its opening, `found` being the search of that position.
std::optional<SelfPlayGame> play_out(const SelfPlaySettings& settings, Position& pos,
                                     SearchResult found, MoveSearch& search, u32 openings) {
    SelfPlayGame game{{}, {}, static_cast<u32>(pos.undo_stack.size()), openings,
                      GameResult::Draw, GameEnd::Checkmate};
    for (const UndoRecord& undo : pos.undo_stack) game.moves.push_back(undo.move);
    u32 ply = game.opening_plies;
    const u32 first_kept = ply + OPENING_SKIP;
    i32 streak = 0;
    for (;;) {
        // 1. The searched position: kept, and counted towards a win by score.
        if (found.move == NO_MOVE) fail("a self-play search found no move in a live game");
        const i32 score_white = pos.side_to_move == Color::White ? found.score : -found.score;
        if (worth_keeping(pos, found, ply, first_kept))
            game.records.push_back(TrainingRecord::encode(pos, static_cast<i16>(score_white),
                                                          GameResult::Draw, static_cast<u16>(ply)));
        streak = next_streak(streak, score_white, settings.win_score);
        std::optional<GameOutcome> end;
        if (static_cast<u32>(std::abs(streak)) >= settings.win_plies)
            end = GameOutcome{GameEnd::ScoreAdjudication,
                              streak > 0 ? GameResult::WhiteWon : GameResult::BlackWon};

        // 2. The move, and the end the rules or the tables give the game after it.
        if (!end) {
            make_move(pos, found.move);
            game.moves.push_back(found.move);
            ++ply;
            end = game_ending(pos);
        }
        if (end) {
            game.result = end->result;
            game.end = end->end;
            for (TrainingRecord& record : game.records) record.set_result(game.result);
            return game;
        }

        // 3. The next position's search.
        found = search(pos);
        if (search.stopped()) return std::nullopt;
    }
}

}  // namespace

std::optional<GameOutcome> game_ending(Position& pos) {
    if (std::optional<GameOutcome> by_rules = rules_ending(pos)) return by_rules;
    return tablebase_ending(pos);
}

std::optional<SelfPlayGame> play_training_game(const SelfPlaySettings& settings, u64 index,
                                               const SearchHooks& hooks) {
    SplitMix64 rng = game_generator(settings.seed, index);
    MoveSearch search(settings, hooks);
    for (u32 openings = 1;; ++openings) {
        engine::clear_table();
        Position pos = std::get<Position>(Position::from_fen(START_FEN));
        if (!play_random_opening(settings, pos, rng)) continue;
        const SearchResult first = search(pos);
        if (search.stopped()) return std::nullopt;
        if (std::abs(first.score) > settings.opening_limit) continue;
        return play_out(settings, pos, first, search, openings);
    }
}

std::optional<TrainingUnit> play_training_games(const SelfPlaySettings& settings, u64 first,
                                                u64 count, const SearchHooks& hooks) {
    TrainingUnit unit;
    for (u64 n = 0; n < count; ++n) {
        std::optional<SelfPlayGame> game = play_training_game(settings, first + n, hooks);
        if (!game) return std::nullopt;
        UnitStats& stats = unit.stats;
        ++stats.games;
        stats.positions += game->records.size();
        stats.plies += game->moves.size();
        stats.openings += game->openings;
        ++stats.results[static_cast<std::size_t>(game->result)];
        ++stats.ends[static_cast<std::size_t>(game->end)];
        unit.records.insert(unit.records.end(), game->records.begin(), game->records.end());
    }
    return unit;
}

}  // namespace kestrovane::datagen
