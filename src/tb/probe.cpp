#include "tb/probe.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "makemove.hpp"
#include "movegen.hpp"
#include "tb/file.hpp"
#include "tb/table.hpp"

namespace kestrovane {

namespace {

using tb::TableKind;

// One table file: found by name when the set opens, mapped and checked by the first probe that
// needs it. The lock serialises that first opening only; probes read `state` (acquire) and then
// the immutable mapping and layout without a lock.
struct TableFile {
    enum State : u8 { Closed, Ready, Broken };

    std::string path;
    std::string name;  // the file name, for messages
    TableKind kind;
    tb::Material material;
    std::mutex opening;
    std::atomic<u8> state{Closed};
    tb::MappedFile mapping;
    tb::TableLayout layout;
    std::string problem;

    // Whether the table can be read; opens it on first use.
    bool ready() {
        const u8 seen = state.load(std::memory_order_acquire);
        if (seen != Closed) return seen == Ready;
        const std::lock_guard<std::mutex> guard(opening);
        if (state.load(std::memory_order_relaxed) == Closed) {
            try {
                mapping = tb::MappedFile::open(path);
                layout = tb::read_layout(mapping.bytes(), kind, material);
                state.store(Ready, std::memory_order_release);
            } catch (const tb::TableError& error) {
                mapping = {};
                problem = name + ": " + error.reason;
                state.store(Broken, std::memory_order_release);
            }
        }
        return state.load(std::memory_order_relaxed) == Ready;
    }

    // A read of a mapped table found it corrupt: it is broken from now on, so that no later
    // probe reads it again. The mapping stays, since other threads may be reading it.
    std::string fail(const std::string& reason) {
        const std::lock_guard<std::mutex> guard(opening);
        if (state.load(std::memory_order_relaxed) == Ready) {
            problem = name + ": " + reason;
            state.store(Broken, std::memory_order_release);
        }
        return problem;
    }

    // What is wrong with the table, once a probe has found it broken.
    std::optional<std::string> broken() const {
        if (state.load(std::memory_order_acquire) != Broken) return std::nullopt;
        return problem;
    }
};

struct Tables {
    TableFile* wdl = nullptr;
    TableFile* dtz = nullptr;
};

// What a probe step found: a value, and whether a capture wins it (then there is no distance
// to count), or why there is none.
struct Step {
    ProbeStatus status = ProbeStatus::Ok;
    int value = 0;
    bool capture_wins = false;
    std::string problem;
};

Step failed(ProbeStatus status, std::string problem = {}) {
    return {status, 0, false, std::move(problem)};
}

bool is_pawn_move(const Position& pos, Move m) {
    return kind_of(pos.board[idx(m.from())]) == PieceKind::Pawn;
}

// The DTZ of a result whose zeroing move is the next one: 1 ply for a win, 101 for a cursed win.
int before_zeroing(int wdl) {
    constexpr int DTZ_OF_WDL[5] = {-1, -101, 0, 101, 1};
    return DTZ_OF_WDL[wdl + 2];
}

}  // namespace

struct Tablebases::Set {
    std::vector<std::unique_ptr<TableFile>> files;
    std::unordered_map<u32, Tables> by_material;
    TablebaseCounts counts;

    const Tables* tables_of(const Position& pos) const {
        const auto found = by_material.find(tb::material_key(tb::material_of(pos)));
        return found == by_material.end() ? nullptr : &found->second;
    }

    // The table's WDL value of a position whose best move is not a capture.
    Step table_wdl(const Position& pos) const {
        if (std::popcount(pos.occupied()) == 2) return {};
        const Tables* tables = tables_of(pos);
        if (tables == nullptr || tables->wdl == nullptr) return failed(ProbeStatus::MissingTable);
        TableFile& file = *tables->wdl;
        if (!file.ready()) return failed(ProbeStatus::BadTable, file.problem);
        try {
            return {ProbeStatus::Ok, tb::stored_wdl(file.mapping.bytes(), file.layout, pos), false, {}};
        } catch (const tb::TableError& error) {
            return failed(ProbeStatus::BadTable, file.fail(error.reason));
        }
    }

    // The WDL value with captures (not en passant) searched, since the tables may store any
    // value no better than the best capture's where a capture is best.
    Step search_captures(Position& pos, int alpha, int beta) const {
        MoveList moves;
        generate_moves(pos, moves, GenMode::Captures);
        for (const Move m : moves) {
            if (!m.is_capture() || m.flag() == MoveFlag::EnPassant) continue;
            make_move(pos, m);
            Step reply = search_captures(pos, -beta, -alpha);
            unmake_move(pos);
            if (reply.status != ProbeStatus::Ok) return reply;
            const int v = -reply.value;
            if (v > alpha) {
                if (v >= beta) return {ProbeStatus::Ok, v, true, {}};
                alpha = v;
            }
        }
        Step stored = table_wdl(pos);
        if (stored.status != ProbeStatus::Ok) return stored;
        if (alpha >= stored.value) return {ProbeStatus::Ok, alpha, alpha > 0, {}};
        return stored;
    }

    // The best WDL value of the en-passant captures of `pos`, or -3 when it has none; sets
    // `only_en_passant` when they are its only legal moves.
    Step best_en_passant(Position& pos, bool& only_en_passant) const {
        only_en_passant = false;
        if (pos.ep_square == Square::NONE) return {ProbeStatus::Ok, -3, false, {}};
        MoveList moves;
        generate_moves(pos, moves, GenMode::All);
        int best = -3;
        only_en_passant = true;
        for (const Move m : moves) {
            if (m.flag() != MoveFlag::EnPassant) {
                only_en_passant = false;
                continue;
            }
            make_move(pos, m);
            Step reply = search_captures(pos, -2, 2);
            unmake_move(pos);
            if (reply.status != ProbeStatus::Ok) return reply;
            best = std::max(best, -reply.value);
        }
        return {ProbeStatus::Ok, best, false, {}};
    }

    Step wdl(Position& pos) const {
        Step v = search_captures(pos, -2, 2);
        if (v.status != ProbeStatus::Ok) return v;
        bool only_en_passant = false;
        Step ep = best_en_passant(pos, only_en_passant);
        if (ep.status != ProbeStatus::Ok) return ep;
        // En passant is not in the tables: it wins over their value when better, and stands
        // for a draw it would lose only when it is the one legal move.
        if (ep.value > -3 && (ep.value >= v.value || (v.value == 0 && only_en_passant)))
            return {ProbeStatus::Ok, ep.value, false, {}};
        return v;
    }

    Step dtz_without_en_passant(Position& pos) const;
    Step dtz(Position& pos) const;
};

// DTZ ignoring en passant, from the WDL search and the one side the DTZ table stores.
Step Tablebases::Set::dtz_without_en_passant(Position& pos) const {
    // Step 1: a draw, or a win by a capture: nothing to count.
    const Step result = search_captures(pos, -2, 2);
    if (result.status != ProbeStatus::Ok) return result;
    const int wdl = result.value;
    if (wdl == 0) return {};
    if (result.capture_wins) return {ProbeStatus::Ok, before_zeroing(wdl), false, {}};

    MoveList moves;
    generate_moves(pos, moves, GenMode::All);
    // Step 2: a win by a pawn move that keeps it zeroes at once.
    if (wdl > 0) {
        for (const Move m : moves) {
            if (!is_pawn_move(pos, m) || m.is_capture()) continue;
            make_move(pos, m);
            Step reply = this->wdl(pos);
            unmake_move(pos);
            if (reply.status != ProbeStatus::Ok) return reply;
            if (-reply.value == wdl) return {ProbeStatus::Ok, before_zeroing(wdl), false, {}};
        }
    }

    // Step 3: the table, when it stores this side to move.
    const Tables* tables = tables_of(pos);
    if (tables == nullptr || tables->dtz == nullptr) return failed(ProbeStatus::MissingTable);
    TableFile& file = *tables->dtz;
    if (!file.ready()) return failed(ProbeStatus::BadTable, file.problem);
    std::optional<int> stored;
    try {
        stored = tb::stored_dtz(file.mapping.bytes(), file.layout, pos, wdl);
    } catch (const tb::TableError& error) {
        return failed(ProbeStatus::BadTable, file.fail(error.reason));
    }
    if (stored)
        return {ProbeStatus::Ok, before_zeroing(wdl) + (wdl > 0 ? *stored : -*stored), false, {}};

    // Step 4: otherwise one ply more than the best reply's, which the table stores.
    if (wdl > 0) {
        int best = 0xFFFF;
        for (const Move m : moves) {
            if (is_pawn_move(pos, m) || m.is_capture()) continue;
            make_move(pos, m);
            Step reply = dtz(pos);
            const bool mate = in_check(pos) && count_moves(pos) == 0;
            unmake_move(pos);
            if (reply.status != ProbeStatus::Ok) return reply;
            const int v = -reply.value;
            if (v == 1 && mate)
                best = 1;
            else if (v > 0 && v + 1 < best)
                best = v + 1;
        }
        return {ProbeStatus::Ok, best, false, {}};
    }
    int best = -1;
    for (const Move m : moves) {
        make_move(pos, m);
        Step reply;
        if (pos.halfmove_clock == 0) {
            reply = wdl == -2 ? Step{ProbeStatus::Ok, -1, false, {}} : search_captures(pos, 1, 2);
            if (wdl != -2) reply.value = reply.value == 2 ? 0 : -101;
        } else {
            reply = dtz(pos);
            reply.value = -reply.value - 1;
        }
        unmake_move(pos);
        if (reply.status != ProbeStatus::Ok) return reply;
        best = std::min(best, reply.value);
    }
    return {ProbeStatus::Ok, best, false, {}};
}

Step Tablebases::Set::dtz(Position& pos) const {
    Step v = dtz_without_en_passant(pos);
    if (v.status != ProbeStatus::Ok) return v;
    bool only_en_passant = false;
    Step ep = best_en_passant(pos, only_en_passant);
    if (ep.status != ProbeStatus::Ok) return ep;
    if (ep.value == -3) return v;
    // An en-passant capture zeroes: its DTZ is the shortest for its result.
    const int e = before_zeroing(ep.value);
    const int d = v.value;
    const bool take = d < -100 ? e >= 0
                      : d < 0  ? e >= 0 || e < -100
                      : d > 100 ? e > 0
                      : d > 0   ? e == 1
                      : e >= 0  ? true
                                : only_en_passant;
    if (take) v.value = e;
    return v;
}

Tablebases::Tablebases() : set_(std::make_unique<Set>()) {}
Tablebases::~Tablebases() = default;

TablebaseCounts Tablebases::open(std::string_view paths, std::vector<std::string>& problems) {
    auto set = std::make_unique<Set>();
    while (!paths.empty()) {
        const std::size_t colon = paths.find(':');
        const std::string directory(paths.substr(0, colon));
        paths = colon == std::string_view::npos ? std::string_view{} : paths.substr(colon + 1);
        if (directory.empty()) continue;
        std::error_code error;
        std::vector<std::filesystem::path> names;
        for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
             it.increment(error))
            names.push_back(it->path());
        if (error) {
            problems.push_back("cannot read directory " + directory + ": " + error.message());
            continue;
        }
        // Sorted, so that the set and its counts do not depend on the directory's order.
        std::sort(names.begin(), names.end());
        for (const std::filesystem::path& path : names) {
            const std::string extension = path.extension().string();
            const TableKind kind = extension == ".rtbw" ? TableKind::Wdl : TableKind::Dtz;
            if (extension != ".rtbw" && extension != ".rtbz") continue;
            const std::optional<tb::Material> material = tb::parse_table_name(path.stem().string());
            if (!material) continue;
            Tables& slot = set->by_material[tb::material_key(*material)];
            TableFile*& place = kind == TableKind::Wdl ? slot.wdl : slot.dtz;
            if (place != nullptr) continue;
            auto file = std::make_unique<TableFile>();
            file->path = path.string();
            file->name = path.filename().string();
            file->kind = kind;
            file->material = *material;
            place = file.get();
            Tables& mirror = set->by_material[tb::material_key({material->black, material->white})];
            (kind == TableKind::Wdl ? mirror.wdl : mirror.dtz) = place;
            ++(kind == TableKind::Wdl ? set->counts.wdl_tables : set->counts.dtz_tables);
            set->counts.largest = std::max(set->counts.largest, material->pieces());
            set->files.push_back(std::move(file));
        }
    }
    set_ = std::move(set);
    return set_->counts;
}

TablebaseCounts Tablebases::counts() const { return set_->counts; }

bool Tablebases::has_wdl_table(const Position& pos) const {
    const Tables* tables = set_->tables_of(pos);
    return tables != nullptr && tables->wdl != nullptr;
}

std::vector<std::string> Tablebases::problems() const {
    std::vector<std::string> found;
    for (const auto& file : set_->files)
        if (std::optional<std::string> problem = file->broken()) found.push_back(*problem);
    return found;
}

namespace {

// The checks every probe makes before any table is read.
ProbeStatus admissible(const Position& pos, int largest) {
    if (pos.castling != 0) return ProbeStatus::CastlingRights;
    if (std::popcount(pos.occupied()) > largest) return ProbeStatus::TooManyPieces;
    return ProbeStatus::Ok;
}

}  // namespace

WdlProbe Tablebases::probe_wdl(Position& pos) const {
    if (const ProbeStatus status = admissible(pos, set_->counts.largest); status != ProbeStatus::Ok)
        return {status, TbResult::Draw, {}};
    Step v = set_->wdl(pos);
    return {v.status, TbResult(v.value), std::move(v.problem)};
}

DtzProbe Tablebases::probe_dtz(Position& pos) const {
    if (const ProbeStatus status = admissible(pos, set_->counts.largest); status != ProbeStatus::Ok)
        return {status, TbResult::Draw, 0, {}};
    Step w = set_->wdl(pos);
    if (w.status != ProbeStatus::Ok) return {w.status, TbResult::Draw, 0, std::move(w.problem)};
    Step d = set_->dtz(pos);
    return {d.status, TbResult(w.value), d.value, std::move(d.problem)};
}

}  // namespace kestrovane
