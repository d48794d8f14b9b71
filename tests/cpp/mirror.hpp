// Colour-mirrored positions and positions from random play, for the tests of the evaluation and
// the exchange test: both must score a position and its mirror image alike.
#pragma once

#include <cctype>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "makemove.hpp"
#include "movegen.hpp"
#include "position.hpp"

namespace kestrovane::testing {

inline char swap_case(char c) {
    return std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                       : static_cast<char>(std::toupper(c));
}

// The same position seen from the other side: ranks mirrored, colours and side to move swapped,
// castling rights and the en-passant square carried over.
inline std::string mirror_fen(std::string_view fen) {
    std::istringstream in{std::string(fen)};
    std::string board, side, castling = "-", ep = "-", halfmove = "0", fullmove = "1";
    in >> board >> side >> castling >> ep >> halfmove >> fullmove;

    std::vector<std::string> ranks(1);
    for (const char c : board) {
        if (c == '/')
            ranks.emplace_back();
        else
            ranks.back() += swap_case(c);
    }
    std::string mirrored;
    for (auto it = ranks.rbegin(); it != ranks.rend(); ++it)
        mirrored += *it + (std::next(it) == ranks.rend() ? "" : "/");

    for (char& c : castling)
        c = swap_case(c);
    if (ep.size() == 2)
        ep[1] = static_cast<char>('1' + '8' - ep[1]);
    return mirrored + (side == "w" ? " b " : " w ") + castling + " " + ep + " " + halfmove + " " +
           fullmove;
}

// A move's UCI text with both squares on the mirrored ranks.
inline std::string mirror_uci(std::string_view uci) {
    std::string text(uci);
    text[1] = static_cast<char>('1' + '8' - text[1]);
    text[3] = static_cast<char>('1' + '8' - text[3]);
    return text;
}

// Every position of `games` games of uniformly random legal moves from the start, up to
// `max_plies` plies each; the seed fixes the games.
inline std::vector<Position> random_game_positions(int games, int max_plies, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Position> positions;
    for (int g = 0; g < games; ++g) {
        Position pos = std::get<Position>(
            Position::from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
        for (int ply = 0; ply < max_plies; ++ply) {
            MoveList moves;
            generate_moves(pos, moves, GenMode::All);
            if (moves.empty())
                break;
            make_move(pos, moves[std::uniform_int_distribution<u32>(0, moves.size() - 1)(rng)]);
            positions.push_back(pos);
        }
    }
    return positions;
}

}  // namespace kestrovane::testing
