// Endgame tablebases: the set of WDL (.rtbw) and DTZ (.rtbz) table files found in one or more
// directories, mapped and checked on the first probe that needs them, and the probes of a
// position: its result with best play (win, cursed win, draw, blessed loss, loss) and its
// distance to the next capture or pawn move (DTZ), with captures and en passant resolved as the
// format requires. A program that never opens a set reads no file.
//
// Thread safety: any number of threads may probe one set at once; opening a set (open) must not
// run while another thread probes it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "position.hpp"

namespace kestrovane {

// The tables' result with best play, from the side to move's view. Cursed wins and blessed losses
// are wins and losses that the fifty-move rule turns into draws.
enum class TbResult : i8 { Loss = -2, BlessedLoss = -1, Draw = 0, CursedWin = 1, Win = 2 };

// Whether cursed wins and blessed losses count as the draws the fifty-move rule makes of them:
// how the search scores a result and the root ranks its moves.
enum class FiftyMoveRule : u8 { Counted, Ignored };

// Why a probe has no answer; Ok when it has one.
enum class ProbeStatus : u8 {
    Ok,
    CastlingRights,  // the tables hold no position with castling rights
    TooManyPieces,   // more pieces than the largest table of the set
    MissingTable,    // the position, or one a capture leads to, has no table in the set
    BadTable,        // a table file is truncated, corrupt or foreign (`problem` says which)
};

struct WdlProbe {
    ProbeStatus status = ProbeStatus::Ok;
    TbResult result = TbResult::Draw;
    std::string problem;  // BadTable: the file and what is wrong with it
};

// DTZ as the format counts it, signed as the WDL result: plies (or moves, where that cannot
// change the result) to a capture or pawn move that keeps the result; 0 for a draw; beyond
// 100 (-100) for cursed wins (blessed losses). A value may be one ply longer than the truth,
// never shorter.
struct DtzProbe {
    ProbeStatus status = ProbeStatus::Ok;
    TbResult result = TbResult::Draw;
    int dtz = 0;
    std::string problem;
};

struct TablebaseCounts {
    int wdl_tables = 0;
    int dtz_tables = 0;
    int largest = 0;  // pieces of the largest table, kings included; 0 without tables
};

class Tablebases {
public:
    Tablebases();
    ~Tablebases();
    Tablebases(const Tablebases&) = delete;
    Tablebases& operator=(const Tablebases&) = delete;

    // Replaces the set by the tables found in `paths`, directories separated by ':' (an empty
    // text empties the set). Files are found by name (KQvKR.rtbw); the first directory that
    // has a name wins. Each directory that cannot be read is named in `problems`.
    TablebaseCounts open(std::string_view paths, std::vector<std::string>& problems);

    TablebaseCounts counts() const;

    // What is wrong with each table a probe has found broken so far (truncated, corrupt or
    // foreign), in the order of the files' names; such a table is never read again.
    std::vector<std::string> problems() const;

    // Whether the set has the WDL table of the position's material: without it a probe can
    // answer only where a capture wins, and a search need not ask.
    bool has_wdl_table(const Position& pos) const;

    // The probes; `pos` is the same afterwards (captures are made and taken back on it).
    WdlProbe probe_wdl(Position& pos) const;
    DtzProbe probe_dtz(Position& pos) const;

    struct Set;

private:
    std::unique_ptr<Set> set_;
};

}  // namespace kestrovane
