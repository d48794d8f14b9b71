// The module's opt-in to endgame tablebases: opening a set from a path, the WDL and DTZ probes
// of a FEN position, and the root moves of a game as the searches rank them by the tables. Until
// `tablebases` is called, the module reads no table file.
#include <string>
#include <vector>

#include "args.hpp"
#include "boundary.hpp"
#include "engine.hpp"
#include "errors.hpp"
#include "functions.hpp"
#include "pyref.hpp"

namespace kestrovane::lib {

namespace {

constexpr const char* PATH_ONLY[] = {"path"};
constexpr const char* PROBE_PARAMETERS[] = {"fen", "chess960"};
constexpr const char* GAME_PARAMETERS[] = {"fen", "moves", "chess960"};
constexpr Signature TABLEBASES{"tablebases", PATH_ONLY, 1};
constexpr Signature PROBE_WDL{"probe_wdl", PROBE_PARAMETERS, 1, 1};
constexpr Signature PROBE_DTZ{"probe_dtz", PROBE_PARAMETERS, 1, 1};
constexpr Signature TABLEBASE_MOVES{"tablebase_moves", GAME_PARAMETERS, 1, 2};

PyObject* tablebases_body(PyObject* positional, PyObject* keywords) {
    PyObject* slots[1];
    std::string_view path;
    if (!bind_arguments(TABLEBASES, positional, keywords, slots) ||
        !convert("path", text_rule, slots[0], path))
        return nullptr;
    const engine::TablebaseOpening opening = engine::open_tablebases(path);
    if (!opening.problems.empty()) {
        // All or nothing: a path with an unreadable directory opens no table.
        engine::open_tablebases({});
        return raise_tablebase_directory(opening.problems.front());
    }
    return Py_BuildValue("(iii)", opening.counts.wdl_tables, opening.counts.dtz_tables,
                         opening.counts.largest);
}

// Raises the exception of a failed probe.
PyObject* raise_probe_failure(ProbeStatus status, const std::string& problem) {
    const TablebaseCounts counts = engine::tablebase_counts();
    switch (status) {
        case ProbeStatus::CastlingRights:
            return raise_not_in_tables("castling rights");
        case ProbeStatus::TooManyPieces:
            return raise_not_in_tables(
                counts.largest == 0 ? std::string("no tables are open")
                                    : "more than " + std::to_string(counts.largest) + " pieces");
        case ProbeStatus::MissingTable:
            return raise_not_in_tables("a table is missing");
        case ProbeStatus::BadTable:
        case ProbeStatus::Ok:
            break;
    }
    return raise_bad_table(problem);
}

template <class Probe, class Result>
PyObject* probe_body(const Signature& signature, Probe probe, Result result, PyObject* positional,
                     PyObject* keywords) {
    PyObject* slots[2];
    std::string_view fen;
    Variant variant = Variant::Standard;
    if (!bind_arguments(signature, positional, keywords, slots) ||
        !convert("fen", text_rule, slots[0], fen) ||
        (slots[1] != nullptr && !convert("chess960", variant_rule, slots[1], variant)))
        return nullptr;
    std::optional<Position> pos = read_position(fen, variant);
    if (!pos) return nullptr;
    const auto found = probe(*pos);
    if (found.status != ProbeStatus::Ok) return raise_probe_failure(found.status, found.problem);
    return PyLong_FromLong(result(found));
}

// [(uci, result, rank), ...], the best first, each result the mover's after the move.
PyObject* ranking_list(const engine::TableRanking& ranking, const Position& game,
                       Variant variant) {
    PyRef list(PyList_New(static_cast<Py_ssize_t>(ranking.moves.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < ranking.moves.size(); ++i) {
        const RootTableMove& ranked = ranking.moves[i];
        PyRef move(uci_text(ranked.move, game, variant));
        if (!move) return nullptr;
        PyObject* item = Py_BuildValue("(Oii)", move.get(), static_cast<int>(ranked.result),
                                       ranked.rank);
        if (item == nullptr || PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item) < 0)
            return nullptr;
    }
    return list.release();
}

PyObject* tablebase_moves_body(PyObject* positional, PyObject* keywords) {
    PyObject* slots[3];
    std::string_view fen;
    std::vector<std::string> moves;
    Variant variant = Variant::Standard;
    if (!bind_arguments(TABLEBASE_MOVES, positional, keywords, slots) ||
        !convert("fen", text_rule, slots[0], fen) ||
        (slots[1] != nullptr && !convert("moves", move_list_rule, slots[1], moves)) ||
        (slots[2] != nullptr && !convert("chess960", variant_rule, slots[2], variant)))
        return nullptr;
    std::optional<Position> pos = game_position(fen, moves, variant);
    if (!pos) return nullptr;
    const engine::TableRanking ranking = engine::rank_by_tablebases(*pos);
    if (ranking.status != ProbeStatus::Ok)
        return raise_probe_failure(ranking.status, ranking.problem);
    return ranking_list(ranking, *pos, variant);
}

}  // namespace

PyObject* tablebases_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return tablebases_body(positional, keywords); });
}

PyObject* probe_wdl_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] {
        return probe_body(
            PROBE_WDL, engine::probe_wdl, [](const WdlProbe& p) { return long(p.result); },
            positional, keywords);
    });
}

PyObject* probe_dtz_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] {
        return probe_body(
            PROBE_DTZ, engine::probe_dtz, [](const DtzProbe& p) { return long(p.dtz); },
            positional, keywords);
    });
}

PyObject* tablebase_moves_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return tablebase_moves_body(positional, keywords); });
}

}  // namespace kestrovane::lib
