// The module's opt-in to endgame tablebases: opening a set from a path, and the WDL and DTZ
// probes of a FEN position. Until `tablebases` is called, the module reads no table file.
#include <string>

#include "args.hpp"
#include "boundary.hpp"
#include "engine.hpp"
#include "errors.hpp"
#include "functions.hpp"
#include "pyref.hpp"

namespace kestrovane::lib {

namespace {

constexpr const char* PATH_ONLY[] = {"path"};
constexpr const char* FEN_ONLY[] = {"fen"};
constexpr Signature TABLEBASES{"tablebases", PATH_ONLY, 1};
constexpr Signature PROBE_WDL{"probe_wdl", FEN_ONLY, 1};
constexpr Signature PROBE_DTZ{"probe_dtz", FEN_ONLY, 1};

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
    PyObject* slots[1];
    std::string_view fen;
    if (!bind_arguments(signature, positional, keywords, slots) ||
        !convert("fen", text_rule, slots[0], fen))
        return nullptr;
    std::optional<Position> pos = read_position(fen);
    if (!pos) return nullptr;
    const auto found = probe(*pos);
    if (found.status != ProbeStatus::Ok) return raise_probe_failure(found.status, found.problem);
    return PyLong_FromLong(result(found));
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

}  // namespace kestrovane::lib
