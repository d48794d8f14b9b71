#include "report.hpp"

#include <algorithm>

#include "movegen.hpp"
#include "score.hpp"

namespace kestrovane::uci {

std::string Notation::text(Move m) const {
    return variant == Variant::Standard ? move_to_uci(m) : move_to_uci(*game, m, variant);
}

std::string score_text(i32 score) {
    if (is_mate_score(score)) return "mate " + std::to_string(moves_to_mate(score));
    return "cp " + std::to_string(score);
}

std::string wdl_text(WinDrawLoss chances) {
    return "wdl " + std::to_string(chances.win) + " " + std::to_string(chances.draw) + " " +
           std::to_string(chances.loss);
}

std::string info_line(const IterationReport& report, std::size_t line, bool numbered,
                      std::optional<WdlPhase> wdl_phase, const Notation& notation) {
    const u64 nps = report.nodes * 1000 / std::max<u64>(report.elapsed_ms, 1);
    std::string text = "info depth " + std::to_string(report.depth) + " seldepth " +
                       std::to_string(report.seldepth);
    if (numbered) text += " multipv " + std::to_string(line + 1);
    const i32 score = report.lines[line].score;
    text += " score " + score_text(score);
    if (wdl_phase) text += " " + wdl_text(win_draw_loss(score, *wdl_phase));
    text += " nodes " + std::to_string(report.nodes) + " nps " + std::to_string(nps) + " time " +
            std::to_string(report.elapsed_ms) + " hashfull " + std::to_string(report.hashfull);
    if (report.tbhits) text += " tbhits " + std::to_string(*report.tbhits);
    const std::span<const Move> pv = report.pvs[line];
    if (!pv.empty()) text += " pv";
    for (const Move m : pv) text += " " + notation.text(m);
    return text;
}

std::string bestmove_line(Move best, Move ponder, const Notation& notation) {
    if (best == NO_MOVE) return "bestmove (none)";
    std::string line = "bestmove " + notation.text(best);
    if (ponder != NO_MOVE) line += " ponder " + notation.text(ponder);
    return line;
}

}  // namespace kestrovane::uci
