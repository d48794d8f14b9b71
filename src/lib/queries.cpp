// Questions about one position: its legal moves, its move-tree size, its static evaluation, the
// chances a score gives in it, and the FEN after a game's moves. None of them touches the engine
// state; perft stops at Ctrl-C.
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "args.hpp"
#include "boundary.hpp"
#include "errors.hpp"
#include "eval.hpp"
#include "fen.hpp"
#include "engine.hpp"
#include "functions.hpp"
#include "interrupt.hpp"
#include "movegen.hpp"

namespace kestrovane::lib {

namespace {

constexpr const char* FEN_ONLY[] = {"fen"};
constexpr const char* FEN_AND_DEPTH[] = {"fen", "depth"};
constexpr const char* FEN_AFTER_PARAMETERS[] = {"fen", "moves", "chess960", "shredder"};
constexpr const char* WDL_PARAMETERS[] = {"fen", "score", "chess960", "evaluation"};
constexpr Signature LEGAL_MOVES{"legal_moves", FEN_ONLY, 1};
constexpr Signature PERFT{"perft", FEN_AND_DEPTH, 2};
constexpr Signature EVALUATE_FEN{"evaluate_fen", FEN_ONLY, 1};
constexpr Signature FEN_AFTER{"fen_after", FEN_AFTER_PARAMETERS, 1, 2};
constexpr Signature WDL{"wdl", WDL_PARAMETERS, 2, 2};

PyObject* legal_moves_body(Variant variant, PyObject* positional, PyObject* keywords) {
    PyObject* slots[1];
    std::string_view fen;
    if (!bind_arguments(LEGAL_MOVES, positional, keywords, slots) ||
        !convert("fen", text_rule, slots[0], fen))
        return nullptr;
    const std::optional<Position> pos = read_position(fen, variant);
    if (!pos)
        return nullptr;

    MoveList moves;
    generate_moves(*pos, moves, GenMode::All);
    return uci_list(std::span<const Move>(moves.begin(), moves.end()), *pos, variant);
}

PyObject* perft_body(Variant variant, PyObject* positional, PyObject* keywords) {
    PyObject* slots[2];
    std::string_view fen;
    u32 depth = 0;
    if (!bind_arguments(PERFT, positional, keywords, slots) ||
        !convert("fen", text_rule, slots[0], fen) ||
        !convert("depth", unsigned32_rule, slots[1], depth))
        return nullptr;
    std::optional<Position> pos = read_position(fen, variant);
    if (!pos)
        return nullptr;
    std::optional<u64> leaves;
    if (!run_to_completion(
            [&](const SearchHooks& hooks) { leaves = engine::perft(*pos, depth, hooks); }))
        return nullptr;
    return PyLong_FromUnsignedLongLong(*leaves);
}

PyObject* fen_after_body(PyObject* positional, PyObject* keywords) {
    PyObject* slots[4];
    std::string_view fen;
    std::vector<std::string> moves;
    Variant variant = Variant::Standard;
    bool shredder = false;
    if (!bind_arguments(FEN_AFTER, positional, keywords, slots) ||
        !convert("fen", text_rule, slots[0], fen) ||
        (slots[1] != nullptr && !convert("moves", move_list_rule, slots[1], moves)) ||
        (slots[2] != nullptr && !convert("chess960", variant_rule, slots[2], variant)) ||
        (slots[3] != nullptr && !convert("shredder", bool_rule, slots[3], shredder)))
        return nullptr;
    const std::optional<Position> pos = game_position(fen, moves, variant);
    if (!pos)
        return nullptr;
    const std::string text =
        to_fen(*pos, shredder ? CastlingField::Shredder : CastlingField::XFen);
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* evaluate_fen_body(Variant variant, PyObject* positional, PyObject* keywords) {
    PyObject* slots[1];
    std::string_view fen;
    if (!bind_arguments(EVALUATE_FEN, positional, keywords, slots) ||
        !convert("fen", text_rule, slots[0], fen))
        return nullptr;
    const std::optional<Position> pos = read_position(fen, variant);
    if (!pos)
        return nullptr;
    return PyLong_FromLong(evaluate(*pos));
}

PyObject* wdl_body(PyObject* positional, PyObject* keywords) {
    PyObject* slots[4];
    std::string_view fen;
    i32 score = 0;
    Variant variant = Variant::Standard;
    Evaluation evaluation = Evaluation::Network;
    if (!bind_arguments(WDL, positional, keywords, slots) ||
        !convert("fen", text_rule, slots[0], fen) ||
        !convert("score", signed32_rule, slots[1], score) ||
        (slots[2] != nullptr && !convert("chess960", variant_rule, slots[2], variant)) ||
        (slots[3] != nullptr && !convert("evaluation", evaluation_rule, slots[3], evaluation)))
        return nullptr;
    const std::optional<Position> pos = read_position(fen, variant);
    if (!pos)
        return nullptr;
    // The model of the evaluation whose search gave the score.
    const WinDrawLoss chances = engine::win_draw_loss(score, *pos, evaluation);
    return Py_BuildValue("(iii)", chances.win, chances.draw, chances.loss);
}

}  // namespace

std::optional<Position> read_position(std::string_view fen, Variant variant) {
    std::variant<Position, FenError> parsed = Position::from_fen(fen, variant);
    if (const FenError* error = std::get_if<FenError>(&parsed)) {
        raise_bad_fen(error->reason);
        return std::nullopt;
    }
    return std::get<Position>(std::move(parsed));
}

std::optional<Position> game_position(std::string_view fen,
                                      std::span<const std::string> moves, Variant variant) {
    std::variant<Position, FenError, engine::IllegalMove> game =
        engine::play_game(fen, moves, variant);
    if (const auto* error = std::get_if<FenError>(&game)) {
        raise_bad_fen(error->reason);
        return std::nullopt;
    }
    if (const auto* illegal = std::get_if<engine::IllegalMove>(&game)) {
        raise_illegal_history_move(illegal->text);
        return std::nullopt;
    }
    return std::get<Position>(std::move(game));
}

PyObject* legal_moves_entry(Variant variant, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return legal_moves_body(variant, positional, keywords); });
}

PyObject* perft_entry(Variant variant, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return perft_body(variant, positional, keywords); });
}

PyObject* evaluate_fen_entry(Variant variant, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return evaluate_fen_body(variant, positional, keywords); });
}

PyObject* fen_after_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return fen_after_body(positional, keywords); });
}

PyObject* wdl_entry(PyObject*, PyObject* positional, PyObject* keywords) {
    return guarded([&] { return wdl_body(positional, keywords); });
}

}  // namespace kestrovane::lib
