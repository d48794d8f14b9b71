/*
 * Turns the trainer's arguments into an Options value, or into one sentence saying what is wrong
 * with them. parse_options walks the arguments in pairs of flag and value and hands each pair to
 * set_option, which checks the range and writes one field; the first problem ends the parse. Only
 * after the last argument are the required options checked and the defaults that depend on other
 * settings filled in. canonical_command goes the other way and spells a filled-in Options as text,
 * which run.cpp stores and compares when it resumes.
 */
#include "options.hpp"

#include <charconv>
#include <cmath>
#include <thread>

namespace kestrovane::train {
namespace {

// The whole text must be the number: from_chars stops at the first character it cannot use, so
// "12x" leaves ptr short of end and gives nullopt. Empty text, a leading space, a leading plus
// sign and a value outside T's range fail as well.
template <typename T>
std::optional<T> number(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

std::string shortest(float value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, error == std::errc{} ? end : text);
}

// Reads "30,45" as {30, 45}. An empty piece, as in "30," or "30,,45", is no number and fails the
// whole list. Order and duplicates are kept as given, and learning_rate multiplies once for each
// entry.
std::optional<std::vector<int>> epoch_list(const std::string& text) {
    std::vector<int> epochs;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        // For the last piece comma is npos, so the count comma - at is huge; substr cuts it to
        // what is left of the text.
        const auto epoch = number<int>(text.substr(at, comma - at));
        if (!epoch || *epoch < 1) return std::nullopt;
        epochs.push_back(*epoch);
        if (comma == std::string::npos) return epochs;
        at = comma + 1;
    }
}

// Sets one option from its value; the reason when the value does not fit it.
std::optional<std::string> set_option(Options& o, const std::string& flag,
                                      const std::string& value) {
    const auto whole = [&](int& field, int least) -> std::optional<std::string> {
        const auto n = number<int>(value);
        if (!n || *n < least)
            return flag + " wants a whole number of at least " + std::to_string(least) + ", not '" +
                   value + "'";
        field = *n;
        return std::nullopt;
    };
    const auto real = [&](float& field, float low, float high) -> std::optional<std::string> {
        const auto x = number<float>(value);
        // from_chars also accepts "nan" and "inf". NaN passes both range comparisons, since each
        // is false for it, so isfinite has to turn it away.
        if (!x || !std::isfinite(*x) || *x < low || *x > high)
            return flag + " wants a number from " + shortest(low) + " to " + shortest(high) +
                   ", not '" + value + "'";
        field = *x;
        return std::nullopt;
    };
    if (flag == "--data") {
        // Repeated --data options add up; for the other options that take a value the last one
        // wins.
        o.data.push_back(value);
        return std::nullopt;
    }
    if (flag == "--out") {
        o.out = value;
        return std::nullopt;
    }
    if (flag == "--epochs") return whole(o.epochs, 1);
    if (flag == "--batch-size") return whole(o.batch_size, 1);
    if (flag == "--lr") return real(o.lr, 0.0f, 1.0f);
    if (flag == "--lr-gamma") return real(o.lr_gamma, 0.0f, 1.0f);
    if (flag == "--final-lr") return real(o.final_lr, 0.0f, 1.0f);
    if (flag == "--warmup") return whole(o.warmup, 0);
    if (flag == "--weight-decay") return real(o.weight_decay, 0.0f, 1.0f);
    if (flag == "--result-weight") return real(o.result_weight, 0.0f, 1.0f);
    if (flag == "--score-scale") return real(o.score_scale, 1.0f, 10000.0f);
    if (flag == "--heldout") return real(o.heldout, 0.0f, 0.5f);
    // The least value is 1, so a 0 left in the field can only be the default, which parse_options
    // replaces.
    if (flag == "--threads") return whole(o.threads, 1);
    if (flag == "--stop-after") return whole(o.stop_after, 1);
    if (flag == "--seed") {
        const auto n = number<u64>(value);
        if (!n) return "--seed wants a whole number, not '" + value + "'";
        o.seed = *n;
        return std::nullopt;
    }
    if (flag == "--schedule") {
        if (value != "step" && value != "cosine")
            return "--schedule wants step or cosine, not '" + value + "'";
        o.schedule = value == "step" ? Schedule::Step : Schedule::Cosine;
        return std::nullopt;
    }
    if (flag == "--lr-drop") {
        const auto epochs = epoch_list(value);
        if (!epochs) return "--lr-drop wants epochs like 30 or 30,45, not '" + value + "'";
        o.lr_drops = *epochs;
        return std::nullopt;
    }
    return "unknown option " + flag;
}

}  // namespace

std::variant<Options, std::string> parse_options(std::span<const std::string> args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--resume") {
            o.resume = true;
            continue;
        }
        if (i + 1 == args.size()) return flag + " wants a value";
        // The pre-increment steps onto the value, and the loop's own ++i then moves past it to the
        // next flag.
        if (auto problem = set_option(o, flag, args[++i])) return *problem;
    }
    if (o.data.empty()) return "--data is required";
    if (o.out.empty()) return "--out is required";
    // hardware_concurrency may return 0 when the count is unknown; max keeps at least one thread.
    if (o.threads == 0)
        o.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Integer arithmetic: 40 epochs give 120 / 4 = 30, and a single epoch gives 0, which max
    // raises to 1. This has to wait until all arguments are read, because --epochs may come last.
    if (o.lr_drops.empty()) o.lr_drops.push_back(std::max(1, o.epochs * 3 / 4));
    return o;
}

std::string usage() {
    // The defaults in parentheses are typed by hand, so a new default in Options has to be copied
    // here.
    return "usage: kestrovane-train --data DIR|FILE [--data ...] --out DIR [options]\n"
           "  --epochs N          epochs (40)\n"
           "  --batch-size N      records per step (16384)\n"
           "  --lr X              learning rate after the warm-up (0.001)\n"
           "  --warmup N          batches of linear warm-up (200)\n"
           "  --schedule S        step or cosine (step)\n"
           "  --lr-drop E[,E..]   step: epochs after which the rate is multiplied by\n"
           "                      --lr-gamma (three quarters of the epochs)\n"
           "  --lr-gamma X        step: the factor of each drop (0.1)\n"
           "  --final-lr X        cosine: the rate at the end (1e-05)\n"
           "  --weight-decay X    AdamW's decay of the weights (0.01)\n"
           "  --result-weight X   the game result's share of the target (0.1)\n"
           "  --score-scale K     the target's sigmoid(score / K) (200)\n"
           "  --heldout X         share of the records held out (0.01)\n"
           "  --seed N            initial weights, order of the records, held-out set (1)\n"
           "  --threads N         threads (every core); the network does not depend on it\n"
           "  --resume            continue from the output directory's checkpoint\n"
           "  --stop-after E      stop after epoch E, to --resume later\n";
}

// Any change to this text, even to the order of the options, makes --resume refuse checkpoints
// written before it, because start_or_resume compares the strings whole. Only the chosen
// schedule's own options are written, so a different --final-lr does not matter to a step run.
std::string canonical_command(const Options& o) {
    std::string command = "kestrovane-train";
    for (const std::string& path : o.data) command += " --data " + path;
    command += " --epochs " + std::to_string(o.epochs);
    command += " --batch-size " + std::to_string(o.batch_size);
    command += " --lr " + shortest(o.lr);
    command += " --warmup " + std::to_string(o.warmup);
    if (o.schedule == Schedule::Step) {
        command += " --schedule step --lr-drop ";
        for (std::size_t i = 0; i < o.lr_drops.size(); ++i) {
            if (i > 0) command += ',';
            command += std::to_string(o.lr_drops[i]);
        }
        command += " --lr-gamma " + shortest(o.lr_gamma);
    } else {
        command += " --schedule cosine --final-lr " + shortest(o.final_lr);
    }
    command += " --weight-decay " + shortest(o.weight_decay);
    command += " --result-weight " + shortest(o.result_weight);
    command += " --score-scale " + shortest(o.score_scale);
    command += " --heldout " + shortest(o.heldout);
    command += " --seed " + std::to_string(o.seed);
    return command;
}

}  // namespace kestrovane::train
