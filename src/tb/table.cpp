#include "tb/table.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

namespace kestrovane::tb {

namespace {

constexpr std::array<u8, 4> WDL_MAGIC = {0x71, 0xE8, 0x23, 0x5D};
constexpr std::array<u8, 4> DTZ_MAGIC = {0xD7, 0x66, 0x0C, 0xA5};
constexpr u8 SPLIT_FLAG = 1;
constexpr u8 PAWNS_FLAG = 2;

// DTZ sub-table flags: which side to move it stores, whether values go through a map (and
// with 16-bit entries), and whether wins or losses are counted in plies rather than moves.
constexpr u8 DTZ_STORES_BLACK = 1;
constexpr u8 DTZ_MAPPED = 2;
constexpr u8 DTZ_WIN_PLIES = 4;
constexpr u8 DTZ_LOSS_PLIES = 8;
constexpr u8 DTZ_WIDE_MAP = 16;

constexpr const char* PIECE_LETTERS = "PNBRQ";

std::size_t align(std::size_t at, std::size_t to) { return (at + to - 1) & ~(to - 1); }

bool valid_code(u8 code) { return (code & 7) >= 1 && (code & 7) <= 6 && code < 16; }

// The material a piece list describes, White being colour 0 of its codes.
Material material_of_codes(const Encoding& e) {
    Material m;
    for (int i = 0; i < e.count; ++i) {
        if (!valid_code(e.pieces[i])) refuse("corrupt: bad piece code");
        const PieceKind kind = code_kind(e.pieces[i]);
        if (kind == PieceKind::King) continue;
        SideMaterial& side = code_color(e.pieces[i]) == Color::White ? m.white : m.black;
        ++side[idx(kind)];
    }
    return m;
}

Material swapped(const Material& m) { return {m.black, m.white}; }

// Checks a piece list against the table's material and the grouping its numbering assumes:
// every code valid, equal codes side by side, the leading group as the numbering expects.
void check_pieces(const Encoding& e, const Material& material) {
    int kings = 0;
    for (int i = 0; i < e.count; ++i) {
        if (!valid_code(e.pieces[i])) refuse("corrupt: bad piece code");
        kings += code_kind(e.pieces[i]) == PieceKind::King;
        for (int j = i + 2; j < e.count; ++j)
            if (e.pieces[j] == e.pieces[i] && e.pieces[j - 1] != e.pieces[i])
                refuse("corrupt: equal pieces apart");
    }
    if (kings != 2 || material_of_codes(e) != material)
        refuse("corrupt: the pieces are not the table's");
    const auto count_of = [&](u8 code) { return std::count(e.pieces.begin(),
                                                           e.pieces.begin() + e.count, code); };
    if (e.leading_pawns > 0) {
        const u8 lead = e.pieces[0];
        if (code_kind(lead) != PieceKind::Pawn || count_of(lead) != e.leading_pawns)
            refuse("corrupt: the leading pawns are not first");
        if (e.other_pawns > 0 && (e.pieces[e.leading_pawns] != (lead ^ PIECE_CODE_BLACK) ||
                                  count_of(lead ^ PIECE_CODE_BLACK) != e.other_pawns))
            refuse("corrupt: the other pawns do not follow the leading ones");
        return;
    }
    const int unique = e.kings_lead ? 2 : 3;
    for (int i = 0; i < unique; ++i)
        if (count_of(e.pieces[i]) != 1) refuse("corrupt: the leading pieces are not unique");
    if (e.kings_lead && (code_kind(e.pieces[0]) != PieceKind::King ||
                         code_kind(e.pieces[1]) != PieceKind::King))
        refuse("corrupt: the kings do not lead");
}

// Reads one piece header (order bytes, then the pieces) for side `side` (its nibble).
u64 read_encoding(const TableBytes& file, std::size_t at, int side, int order_bytes, int file_index,
                  Encoding& e, const Material& material) {
    const int shift = side * 4;
    for (int i = 0; i < e.count; ++i)
        e.pieces[i] = static_cast<u8>((file.u8_at(at + order_bytes + i) >> shift) & 0xF);
    check_pieces(e, material);
    const int order = (file.u8_at(at) >> shift) & 0xF;
    const u64 entries =
        e.leading_pawns > 0
            ? setup_pawn_encoding(e, order,
                                  order_bytes == 2 ? (file.u8_at(at + 1) >> shift) & 0xF : 15,
                                  file_index)
            : setup_piece_encoding(e, order);
    if (entries == 0) refuse("corrupt: piece order out of range");
    return entries;
}

// The shape of the numbering that a material implies.
Encoding encoding_shape(const Material& m) {
    Encoding e;
    e.count = m.pieces();
    const int white_pawns = m.white[0], black_pawns = m.black[0];
    if (white_pawns + black_pawns > 0) {
        // The side with fewer pawns leads, unless it has none.
        const bool white_leads =
            black_pawns == 0 || (white_pawns > 0 && white_pawns <= black_pawns);
        e.leading_pawns = white_leads ? white_pawns : black_pawns;
        e.other_pawns = white_leads ? black_pawns : white_pawns;
    } else {
        int unique = 0;
        for (int k = 0; k < 5; ++k) unique += (m.white[k] == 1) + (m.black[k] == 1);
        e.kings_lead = unique == 0;
    }
    return e;
}

// The DTZ value maps that follow the sub-table headers, one set of four per file.
std::size_t read_maps(const TableBytes& file, std::size_t at, TableLayout& t) {
    t.map = at;
    for (int f = 0; f < t.files; ++f) {
        const u8 flags = t.pairs[f][0].flags;
        if (!(flags & DTZ_MAPPED)) continue;
        if (flags & DTZ_WIDE_MAP) {
            at = align(at, 2);
            for (int i = 0; i < 4; ++i) {
                t.map_start[f][i] = static_cast<u32>((at + 2 - t.map) / 2);
                at += 2 + 2 * std::size_t{file.le16(at)};
            }
        } else {
            for (int i = 0; i < 4; ++i) {
                t.map_start[f][i] = static_cast<u32>(at + 1 - t.map);
                at += 1 + std::size_t{file.u8_at(at)};
            }
        }
    }
    return align(at, 2);
}

// Finds the side and colour frame of `pos` in the table: whether colours are swapped, and which
// side's sub-table holds the side to move.
struct Frame {
    bool mirrored;
    int side;
};
Frame frame_of(const TableLayout& t, const Position& pos) {
    const bool black_to_move = pos.side_to_move == Color::Black;
    if (t.symmetric) return {black_to_move, 0};
    const bool mirrored = material_of(pos) != t.material;
    return {mirrored, (black_to_move != mirrored) ? 1 : 0};
}

// The squares of `pos`'s pieces in the order of an encoding; pawn tables see Black's side of
// the board from White's when the colours are swapped.
void gather(const Encoding& e, const Position& pos, const Frame& frame, bool flip, Squares& sq,
            int from) {
    for (int i = from; i < e.count;) {
        const u8 code = e.pieces[i];
        const Color color = frame.mirrored ? ~code_color(code) : code_color(code);
        Bitboard pieces = pos.of(color, code_kind(code));
        if (i + std::popcount(pieces) > e.count) fail("tablebase probe of foreign material");
        while (pieces) sq[i++] = static_cast<u8>(idx(pop_lowest(pieces)) ^ (flip ? 0x38 : 0));
    }
}

// The sub-table of `pos` and its index.
struct Located {
    int file;
    u64 index;
};
Located locate(const TableLayout& t, const Position& pos, const Frame& frame) {
    Squares sq{};
    if (!t.has_pawns) {
        const Encoding& e = t.encoding[0][std::min(frame.side, t.sides - 1)];
        gather(e, pos, frame, false, sq, 0);
        return {0, encode_pieces(e, sq)};
    }
    const Encoding& first = t.encoding[0][0];
    const u8 lead = first.pieces[0];
    Bitboard pawns = pos.of(frame.mirrored ? ~code_color(lead) : code_color(lead), PieceKind::Pawn);
    int i = 0;
    while (pawns) sq[i++] = static_cast<u8>(idx(pop_lowest(pawns)) ^ (frame.mirrored ? 0x38 : 0));
    const int file = leading_pawn_file(sq, first.leading_pawns);
    const Encoding& e = t.encoding[file][std::min(frame.side, t.sides - 1)];
    gather(e, pos, frame, frame.mirrored, sq, first.leading_pawns);
    return {file, encode_pawns(e, sq)};
}

}  // namespace

int Material::pieces() const {
    int n = 2;
    for (int k = 0; k < 5; ++k) n += white[k] + black[k];
    return n;
}

std::optional<Material> parse_table_name(std::string_view name) {
    const std::size_t v = name.find('v');
    if (v == std::string_view::npos || name.size() > MAX_TABLE_PIECES + 1) return std::nullopt;
    Material m;
    for (const auto& [part, side] : {std::pair{name.substr(0, v), &m.white},
                                     std::pair{name.substr(v + 1), &m.black}}) {
        if (part.empty() || part[0] != 'K') return std::nullopt;
        int last = -1;
        for (const char c : part.substr(1)) {
            const char* letter = std::strchr(PIECE_LETTERS, c);
            if (c == '\0' || letter == nullptr) return std::nullopt;
            const int kind = static_cast<int>(letter - PIECE_LETTERS);
            // Letters run from the queen down, as the generator names its files.
            if (last != -1 && kind > last) return std::nullopt;
            last = kind;
            ++(*side)[kind];
        }
    }
    if (m.pieces() < 3) return std::nullopt;
    return m;
}

Material material_of(const Position& pos) {
    Material m;
    for (int k = 0; k < 5; ++k) {
        m.white[k] = static_cast<u8>(std::popcount(pos.of(Color::White, PieceKind(k))));
        m.black[k] = static_cast<u8>(std::popcount(pos.of(Color::Black, PieceKind(k))));
    }
    return m;
}

u32 material_key(const Material& m) {
    u32 key = 0;
    for (int k = 0; k < 5; ++k) key = key << 6 | u32{m.white[k]} << 3 | m.black[k];
    return key;
}

TableLayout read_layout(const TableBytes& file, TableKind kind, const Material& name_material) {
    if (file.size() < 16 || file.size() % 64 != 16)
        refuse("not a tablebase file: its size is not 16 more than a multiple of 64");
    const std::array<u8, 4>& magic = kind == TableKind::Wdl ? WDL_MAGIC : DTZ_MAGIC;
    for (int i = 0; i < 4; ++i)
        if (file.u8_at(i) != magic[i]) refuse("not a tablebase file of its kind: bad magic");

    TableLayout t;
    t.kind = kind;
    t.symmetric = name_material == swapped(name_material);
    const u8 flags = file.u8_at(4);
    t.has_pawns = (flags & PAWNS_FLAG) != 0;
    const Encoding shape = encoding_shape(name_material);
    if (t.has_pawns != (shape.leading_pawns > 0))
        refuse("corrupt: the pawn flag contradicts the name");
    t.files = t.has_pawns ? 4 : 1;
    t.sides = kind == TableKind::Wdl && (flags & SPLIT_FLAG) ? 2 : 1;
    if (kind == TableKind::Wdl && t.sides == 1 && !t.symmetric)
        refuse("corrupt: one side stored for a table that needs two");

    // Step 1: the piece headers. Pawnless tables may list the colours the other way round from
    // their name; pawn tables may not.
    std::size_t at = 5;
    const int order_bytes = shape.other_pawns > 0 ? 2 : 1;
    std::array<std::array<u64, 2>, 4> entries{};
    Encoding header = shape;
    for (int i = 0; i < header.count; ++i)
        header.pieces[i] = static_cast<u8>(file.u8_at(at + order_bytes + i) & 0xF);
    t.material = material_of_codes(header);
    if (t.material != name_material && (t.has_pawns || t.material != swapped(name_material)))
        refuse("corrupt: the pieces are not the table's");
    const int headers = t.has_pawns ? 4 : 1;
    for (int f = 0; f < headers; ++f) {
        for (int side = 0; side < t.sides; ++side) {
            t.encoding[f][side] = shape;
            // Both sides' lists use one colour frame, and pawn tables one leading colour.
            entries[f][side] =
                read_encoding(file, at, side, order_bytes, f, t.encoding[f][side], t.material);
            if (t.encoding[f][side].pieces[0] != t.encoding[0][0].pieces[0] && t.has_pawns)
                refuse("corrupt: the leading pawns change colour");
        }
        at += shape.count + order_bytes;
    }
    at = align(at, 2);

    // Step 2: the sub-table headers, then (DTZ) the value maps.
    for (int f = 0; f < t.files; ++f)
        for (int side = 0; side < t.sides; ++side)
            at = read_pairs(file, at, entries[f][side], kind == TableKind::Dtz, t.pairs[f][side]);
    if (kind == TableKind::Dtz) at = read_maps(file, at, t);

    // Step 3: where the index tables, size tables and data blocks lie, all inside the file.
    const auto place = [&](std::size_t PairsData::*start, u64 PairsData::*bytes, std::size_t to) {
        for (int f = 0; f < t.files; ++f)
            for (int side = 0; side < t.sides; ++side) {
                PairsData& d = t.pairs[f][side];
                if (d.constant) continue;
                at = align(at, to);
                if (d.*bytes > file.size()) refuse("truncated: a table passes the end");
                file.require(at, d.*bytes);
                d.*start = at;
                at += d.*bytes;
            }
    };
    place(&PairsData::index_table, &PairsData::index_table_bytes, 1);
    place(&PairsData::size_table, &PairsData::size_table_bytes, 1);
    place(&PairsData::data, &PairsData::data_bytes, 64);
    return t;
}

int stored_wdl(const TableBytes& file, const TableLayout& t, const Position& pos) {
    const Frame frame = frame_of(t, pos);
    const Located at = locate(t, pos, frame);
    const PairsData& d = t.pairs[at.file][std::min(frame.side, t.sides - 1)];
    const int value = decode(file, d, at.index) & 0xFF;
    if (value > 4) refuse("corrupt: a WDL value out of range");
    return value - 2;
}

std::optional<int> stored_dtz(const TableBytes& file, const TableLayout& t, const Position& pos,
                              int wdl) {
    const Frame frame = frame_of(t, pos);
    const Located at = locate(t, pos, frame);
    const PairsData& d = t.pairs[at.file][0];
    if (!t.symmetric && (d.flags & DTZ_STORES_BLACK) != frame.side) return std::nullopt;
    int value = decode(file, d, at.index);
    if (d.flags & DTZ_MAPPED) {
        // Maps per outcome: win, loss, cursed win, blessed loss.
        constexpr std::array<int, 5> MAP_OF_WDL = {1, 3, 0, 2, 0};
        const u32 start = t.map_start[at.file][MAP_OF_WDL[wdl + 2]];
        value = (d.flags & DTZ_WIDE_MAP) ? file.le16(t.map + 2 * (std::size_t{start} + value))
                                         : file.u8_at(t.map + start + value);
    }
    const bool in_plies = (wdl == 2 && (d.flags & DTZ_WIN_PLIES)) ||
                          (wdl == -2 && (d.flags & DTZ_LOSS_PLIES));
    // Moves, not plies, where the generator could round without changing any outcome.
    if (!in_plies || (wdl & 1)) value *= 2;
    return value;
}

}  // namespace kestrovane::tb
