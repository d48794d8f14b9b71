#include "fen.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "psqt.hpp"
#include "tables.hpp"
#include "zobrist.hpp"

namespace kestrovane {

namespace {

// One decoded character of UTF-8 text: its code point and its bytes. A byte that does not start
// a valid sequence stands alone as U+FFFD, so that no input can stall or overrun the walk.
struct Utf8Char {
    char32_t code_point;
    std::string_view bytes;

    // The character as valid UTF-8, for messages.
    std::string_view bytes_or_replacement() const {
        return code_point == U'\uFFFD' ? std::string_view("\uFFFD") : bytes;
    }
};

Utf8Char decode_utf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead < 0x80   ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size())
        return {U'\uFFFD', text.substr(at, 1)};
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {U'\uFFFD', text.substr(at, 1)};
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    return {cp, text.substr(at, length)};
}

// Characters with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The first six fields of the text, split at runs of white space.
struct Fields {
    std::array<std::string_view, 6> field;
    std::size_t count = 0;

    std::optional<std::string_view> get(std::size_t i) const {
        if (i < count)
            return field[i];
        return std::nullopt;
    }
};

Fields split_fields(std::string_view text) {
    Fields fields;
    std::size_t start = std::string_view::npos;
    std::size_t at = 0;
    while (at < text.size() && fields.count < fields.field.size()) {
        const Utf8Char c = decode_utf8(text, at);
        if (is_white_space(c.code_point)) {
            if (start != std::string_view::npos) {
                fields.field[fields.count++] = text.substr(start, at - start);
                start = std::string_view::npos;
            }
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += c.bytes.size();
    }
    if (start != std::string_view::npos && fields.count < fields.field.size())
        fields.field[fields.count++] = text.substr(start, at - start);
    return fields;
}

// The piece named by a FEN letter: upper case White, lower case Black.
std::optional<Piece> piece_of_letter(char32_t c) {
    constexpr std::string_view WHITE = "PNBRQK", BLACK = "pnbrqk";
    for (int k = 0; k < PIECE_KIND_COUNT; ++k) {
        if (c == static_cast<char32_t>(WHITE[k]))
            return make_piece(Color::White, PieceKind(k));
        if (c == static_cast<char32_t>(BLACK[k]))
            return make_piece(Color::Black, PieceKind(k));
    }
    return std::nullopt;
}

void put_piece(Position& pos, Color c, PieceKind k, Square s) {
    pos.board[idx(s)] = make_piece(c, k);
    pos.pieces[idx(k)] |= bb(s);
    pos.colors[idx(c)] |= bb(s);
    pos.hash ^= piece_key(c, k, s);
    pos.psq += psq_value(make_piece(c, k), s);
}

std::optional<FenError> read_board(Position& pos, std::string_view field) {
    // The rank counter is unsigned: after the eighth '/' it wraps past zero and every later
    // piece is off the board.
    u32 rank = 7;
    u32 file = 0;
    for (std::size_t at = 0; at < field.size();) {
        const Utf8Char c = decode_utf8(field, at);
        at += c.bytes.size();
        if (c.code_point == U'/') {
            --rank;
            file = 0;
            continue;
        }
        if (c.code_point >= U'1' && c.code_point <= U'9') {
            file += static_cast<u32>(c.code_point - U'0');
            continue;
        }
        const auto piece = piece_of_letter(c.code_point);
        if (!piece)
            return FenError{"bad piece '" + std::string(c.bytes_or_replacement()) + "'"};
        if (rank > 7 || file >= 8)
            return FenError{"fen board overflow"};
        put_piece(pos, color_of(*piece), kind_of(*piece),
                  make_square(static_cast<int>(file), static_cast<int>(rank)));
        ++file;
    }
    return std::nullopt;
}

std::optional<FenError> read_side(Position& pos, std::optional<std::string_view> field) {
    if (field == "w")
        return std::nullopt;
    if (field == "b") {
        pos.side_to_move = Color::Black;
        pos.hash ^= side_key();
        return std::nullopt;
    }
    return FenError{"bad side to move"};
}

std::optional<FenError> read_castling(Position& pos, std::optional<std::string_view> field) {
    for (const char c : field.value_or("-")) {
        switch (c) {
            case 'K': pos.castling |= WHITE_OO; break;
            case 'Q': pos.castling |= WHITE_OOO; break;
            case 'k': pos.castling |= BLACK_OO; break;
            case 'q': pos.castling |= BLACK_OOO; break;
            case '-': break;
            default: return FenError{"bad castling"};
        }
    }
    pos.hash ^= castling_key(pos.castling);
    return std::nullopt;
}

// Fixes what castling with the rook on `rook` needs; the king stands on `king`, on the same rank.
// After castling they stand where standard chess puts them: king on the g- or c-file, rook beside
// it on the f- or d-file.
CastlingRights add_castling_path(Position& pos, Color c, Square king, Square rook) {
    const bool king_side = file_of(rook) > file_of(king);
    const CastlingRights right = (king_side ? WHITE_OO : WHITE_OOO) << (2 * idx(c));
    const Square king_to = make_square(king_side ? 6 : 2, rank_of(king));
    const Square rook_to = make_square(king_side ? 5 : 3, rank_of(king));
    const Bitboard king_walk = between(king, king_to) | bb(king_to);
    const Bitboard rook_walk = between(rook, rook_to) | bb(rook_to);
    pos.castling_paths[right_index(right)] = CastlingPath{
        rook,
        (king_walk | rook_walk) & ~bb(king) & ~bb(rook),
        king_walk,
        Move(king, king_to, king_side ? MoveFlag::KingCastle : MoveFlag::QueenCastle),
    };
    pos.castling_mask[idx(king)] &= static_cast<CastlingRights>(~right);
    pos.castling_mask[idx(rook)] &= static_cast<CastlingRights>(~right);
    return right;
}

FenError castling_error(char letter, std::string_view what) {
    std::string reason = "castling '";
    reason += letter;
    reason += "' ";
    reason += what;
    return FenError{std::move(reason)};
}

// One letter of a Chess960 castling field: KQkq name the outermost rook on that side of the king,
// A-H and a-h the rook on that file. The king and the rook must stand on their home rank.
std::optional<FenError> read_chess960_right(Position& pos, char letter) {
    const Color c = std::islower(static_cast<unsigned char>(letter)) ? Color::Black : Color::White;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const Bitboard home_rank = Bitboard{0xFF} << (c == Color::White ? 0 : 56);
    const Bitboard kings = pos.of(c, PieceKind::King) & home_rank;
    if (!kings)
        return castling_error(letter, "without a king on the home rank");
    const Square king = lowest(kings);
    const Bitboard rooks = pos.of(c, PieceKind::Rook) & home_rank;
    const Bitboard east = rooks & ~((bb(king) << 1) - 1);
    const Bitboard west = rooks & (bb(king) - 1);
    Bitboard named = 0;
    if (upper == 'K')
        named = east ? bb(Square(63 - std::countl_zero(east))) : 0;
    else if (upper == 'Q')
        named = west ? bb(lowest(west)) : 0;
    else
        named = rooks & (Bitboard{1} << (upper - 'A')) << (c == Color::White ? 0 : 56);
    if (!named)
        return castling_error(letter, "names no rook on the home rank");
    const Square rook = lowest(named);
    const int index = idx(c) * 2 + (file_of(rook) > file_of(king) ? 0 : 1);
    if ((pos.castling >> index & 1) && pos.castling_paths[index].rook != rook)
        return castling_error(letter, "names a second rook on one side");
    pos.castling |= add_castling_path(pos, c, king, rook);
    return std::nullopt;
}

std::optional<FenError> read_chess960_castling(Position& pos,
                                               std::optional<std::string_view> field) {
    for (const char c : field.value_or("-")) {
        if (c == '-')
            continue;
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper != 'K' && upper != 'Q' && (upper < 'A' || upper > 'H'))
            return FenError{"bad castling"};
        if (auto error = read_chess960_right(pos, c))
            return error;
    }
    pos.hash ^= castling_key(pos.castling);
    return std::nullopt;
}

// An en-passant field must name a square of the board; whether any pawn can capture there does
// not matter.
std::optional<FenError> read_ep(Position& pos, std::optional<std::string_view> field) {
    if (!field || *field == "-")
        return std::nullopt;
    if (field->size() != 2 || (*field)[0] < 'a' || (*field)[0] > 'h' || (*field)[1] < '1' ||
        (*field)[1] > '8')
        return FenError{"bad ep"};
    pos.ep_square = make_square((*field)[0] - 'a', (*field)[1] - '1');
    pos.hash ^= ep_file_key(file_of(pos.ep_square));
    return std::nullopt;
}

// An unsigned 16-bit decimal with an optional '+', or the default for anything else.
u16 read_counter(std::optional<std::string_view> field, u16 fallback) {
    if (!field)
        return fallback;
    std::string_view digits = *field;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return fallback;
    u32 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return fallback;
        value = value * 10 + static_cast<u32>(c - '0');
        if (value > 0xFFFF)
            return fallback;
    }
    return static_cast<u16>(value);
}

// Promoted pieces beyond the starting set must be paid for by missing pawns.
bool material_reachable(const Position& pos, Color c) {
    const auto count = [&](PieceKind k) { return std::popcount(pos.of(c, k)); };
    const int pawns = count(PieceKind::Pawn);
    const int promoted = std::max(count(PieceKind::Knight) - 2, 0) +
                         std::max(count(PieceKind::Bishop) - 2, 0) +
                         std::max(count(PieceKind::Rook) - 2, 0) +
                         std::max(count(PieceKind::Queen) - 1, 0);
    return pawns <= 8 && promoted <= 8 - pawns;
}

// Refuses positions the rules code cannot play: it needs one king a side, a side not to move
// that is not in check (its king could be captured), and material that keeps every move list
// within its capacity.
std::optional<FenError> check_playable(const Position& pos) {
    for (const Color c : {Color::White, Color::Black})
        if (std::popcount(pos.of(c, PieceKind::King)) != 1)
            return FenError{"bad king count"};
    const Color them = ~pos.side_to_move;
    if (attacked_by(pos, pos.king_square(them), pos.side_to_move, pos.occupied()))
        return FenError{"opponent in check"};
    for (const Color c : {Color::White, Color::Black})
        if (!material_reachable(pos, c))
            return FenError{"impossible material"};
    return std::nullopt;
}

// Standard castling rights need their king and rook at home; the move code moves them without
// looking.
void drop_impossible_castling(Position& pos) {
    struct Home {
        CastlingRights right;
        Color color;
        Square king;
        Square rook;
    };
    constexpr std::array<Home, 4> HOMES{{{WHITE_OO, Color::White, Square::E1, Square::H1},
                                         {WHITE_OOO, Color::White, Square::E1, Square::A1},
                                         {BLACK_OO, Color::Black, Square::E8, Square::H8},
                                         {BLACK_OOO, Color::Black, Square::E8, Square::A8}}};
    CastlingRights rights = pos.castling;
    for (const Home& h : HOMES) {
        if (pos.board[idx(h.king)] != make_piece(h.color, PieceKind::King) ||
            pos.board[idx(h.rook)] != make_piece(h.color, PieceKind::Rook))
            rights &= static_cast<CastlingRights>(~h.right);
        else if (rights & h.right)
            add_castling_path(pos, h.color, h.king, h.rook);
    }
    if (rights != pos.castling) {
        pos.hash ^= castling_key(pos.castling) ^ castling_key(rights);
        pos.castling = rights;
    }
}

// An en-passant square must be one that the opponent's last double push could have left: on the
// right rank, with the pushed pawn in front of it and the square and the pawn's origin empty.
// A double push gives check only with the pushed pawn or by uncovering a slider, so a check by a
// knight or another pawn proves the square false; the generator relies on that, as its en-passant
// test looks at slider checks only.
void drop_impossible_ep(Position& pos) {
    if (pos.ep_square == Square::NONE)
        return;
    const Color us = pos.side_to_move, them = ~us;
    const bool white = us == Color::White;
    const Square ep = pos.ep_square;
    const Square pushed = white ? ep - 8 : ep + 8;
    const Square origin = white ? ep + 8 : ep - 8;
    bool possible = rank_of(ep) == (white ? 5 : 2) &&
                    pos.board[idx(pushed)] == make_piece(them, PieceKind::Pawn) &&
                    pos.board[idx(ep)] == NO_PIECE && pos.board[idx(origin)] == NO_PIECE;
    if (possible) {
        const Square king = pos.king_square(us);
        const Bitboard leaper_checks = (pawn_attacks(us, king) & pos.of(them, PieceKind::Pawn)) |
                                       (knight_attacks(king) & pos.of(them, PieceKind::Knight));
        possible = (leaper_checks & ~bb(pushed)) == 0;
    }
    if (!possible) {
        pos.hash ^= ep_file_key(file_of(ep));
        pos.ep_square = Square::NONE;
    }
}

Position empty_position() {
    Position pos;
    pos.undo_stack.reserve(64);
    pos.board.fill(NO_PIECE);
    pos.pieces.fill(0);
    pos.colors.fill(0);
    pos.hash = 0;
    pos.psq = {};
    pos.ep_square = Square::NONE;
    pos.halfmove_clock = 0;
    pos.fullmove_number = 1;
    pos.side_to_move = Color::White;
    pos.castling = 0;
    pos.castling_paths.fill(CastlingPath{Square::NONE, 0, 0, NO_MOVE});
    pos.castling_mask.fill(ALL_CASTLING);
    return pos;
}

}  // namespace

std::variant<Position, FenError> Position::from_fen(std::string_view text, Variant variant) {
    init_zobrist_keys();
    init_attack_tables();
    Position pos = empty_position();

    const Fields fields = split_fields(text);
    if (fields.count == 0)
        return FenError{"empty fen"};
    if (auto error = read_board(pos, fields.field[0]))
        return *error;
    if (auto error = read_side(pos, fields.get(1)))
        return *error;
    if (auto error = variant == Variant::Standard ? read_castling(pos, fields.get(2))
                                                  : read_chess960_castling(pos, fields.get(2)))
        return *error;
    if (auto error = read_ep(pos, fields.get(3)))
        return *error;
    pos.halfmove_clock = read_counter(fields.get(4), 0);
    pos.fullmove_number = read_counter(fields.get(5), 1);

    if (auto error = check_playable(pos))
        return *error;
    if (variant == Variant::Standard)
        drop_impossible_castling(pos);
    drop_impossible_ep(pos);
    return pos;
}

namespace {

std::string placement(const Position& pos) {
    std::string text;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const Piece p = pos.board[idx(make_square(file, rank))];
            if (p == NO_PIECE) {
                ++empty;
                continue;
            }
            if (empty > 0) text += static_cast<char>('0' + empty);
            empty = 0;
            text += piece_letter(p);
        }
        if (empty > 0) text += static_cast<char>('0' + empty);
        if (rank > 0) text += '/';
    }
    return text;
}

std::string castling_text(const Position& pos, CastlingField form) {
    std::string text;
    for (int i = 0; i < CASTLING_RIGHT_COUNT; ++i) {
        if (!(pos.castling >> i & 1))
            continue;
        const Color c = i < 2 ? Color::White : Color::Black;
        const bool king_side = i % 2 == 0;
        const Square rook = pos.castling_paths[i].rook;
        // The outermost rook of its side is the one no other rook of its colour and rank passes.
        const Bitboard rooks = pos.of(c, PieceKind::Rook) & (Bitboard{0xFF} << (8 * rank_of(rook)));
        const Bitboard beyond = king_side ? rooks & ~((bb(rook) << 1) - 1) : rooks & (bb(rook) - 1);
        const char letter = form == CastlingField::XFen && !beyond
                                ? (king_side ? 'K' : 'Q')
                                : static_cast<char>('A' + file_of(rook));
        text += c == Color::White ? letter : static_cast<char>(letter - 'A' + 'a');
    }
    return text.empty() ? "-" : text;
}

std::string ep_text(Square s) {
    if (s == Square::NONE) return "-";
    return {static_cast<char>('a' + file_of(s)), static_cast<char>('1' + rank_of(s))};
}

}  // namespace

char piece_letter(Piece p) {
    constexpr char LETTERS[] = "pnbrqk";
    const char letter = LETTERS[idx(kind_of(p))];
    return color_of(p) == Color::White ? static_cast<char>(letter - 'a' + 'A') : letter;
}

std::string to_fen(const Position& pos, CastlingField form) {
    return placement(pos) + (pos.side_to_move == Color::White ? " w " : " b ") +
           castling_text(pos, form) + " " + ep_text(pos.ep_square) + " " +
           std::to_string(pos.halfmove_clock) + " " + std::to_string(pos.fullmove_number);
}

}  // namespace kestrovane
