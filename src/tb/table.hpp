// One tablebase file's layout, read from its header: which pieces it holds and in what order,
// the compressed sub-tables and where their tables lie; and the value it stores for a position.
//
// File layout (all sub-tables of one file share it):
//   byte 0-3   magic: 71 E8 23 5D for WDL (.rtbw), D7 66 0C A5 for DTZ (.rtbz)
//   byte 4     bit 0: both sides to move are stored (WDL), bit 1: the table has pawns
//   byte 5-    piece headers: pawnless one, with pawns one per leading-pawn file (a to d),
//              each an order byte (a second one when both sides have pawns) and one byte per
//              piece; low nibbles describe side 0 (White to move in the table's colours),
//              high nibbles side 1
//   then       sub-table headers (pairs.hpp), file by file, side by side; for DTZ the value
//              maps; then all index tables, all size tables, and the data blocks, each
//              sub-table's data aligned to 64 bytes
//   last 16    a checksum, unread: file sizes are 16 more than a multiple of 64
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "position.hpp"
#include "tb/index.hpp"
#include "tb/pairs.hpp"

namespace kestrovane::tb {

enum class TableKind : u8 { Wdl, Dtz };

// Counts of pawns, knights, bishops, rooks and queens (kings are always one each), per colour.
using SideMaterial = std::array<u8, 5>;
struct Material {
    SideMaterial white{}, black{};

    int pieces() const;
    bool operator==(const Material&) const = default;
};

// The material a table name such as "KRPvKR" describes (first part White), or nullopt for a
// name that is not one of a table of 3 to 7 pieces.
std::optional<Material> parse_table_name(std::string_view name);

// The material of a position.
Material material_of(const Position& pos);

// A number for a material, equal for equal materials: the key of the set's index.
u32 material_key(const Material& m);

struct TableLayout {
    TableKind kind = TableKind::Wdl;
    Material material;  // White is the colour of side 0's header codes
    bool symmetric = false;
    bool has_pawns = false;
    int files = 1;
    int sides = 1;
    std::array<std::array<Encoding, 2>, 4> encoding;  // [file][side]
    std::array<std::array<PairsData, 2>, 4> pairs;
    // DTZ only: per file the flags of its one sub-table and the start of each of its four
    // value maps, counted in map entries from `map`.
    std::size_t map = 0;
    std::array<std::array<u32, 4>, 4> map_start{};
};

// Reads and checks the header of a table file whose name gave `name_material`; refuses
// (TableError) a file that is truncated, corrupt or of another kind.
TableLayout read_layout(const TableBytes& file, TableKind kind, const Material& name_material);

// The WDL value (-2 to 2) the table stores for `pos`, whose material is the table's; exact
// unless a capture or en passant is the position's best move, which the prober resolves.
int stored_wdl(const TableBytes& file, const TableLayout& layout, const Position& pos);

// The DTZ value the table stores for `pos` with WDL value `wdl`: plies to a zeroing move, or
// nullopt when the table holds only the other side to move.
std::optional<int> stored_dtz(const TableBytes& file, const TableLayout& layout,
                              const Position& pos, int wdl);

}  // namespace kestrovane::tb
