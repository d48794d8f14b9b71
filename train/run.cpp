/*
 * Runs a training from the data to the finished network file. run_training builds one Run, which
 * holds the data, the split and the checkpoint state that its methods share, and calls load, then
 * start_or_resume, then train_epoch and record_epoch for each epoch, and last write_network_files.
 * That order matters: the losses need a held-out set that is not empty, and the epoch loop starts
 * from the state's epochs_done. Problems travel up as strings, and the first one ends the run. A
 * run that stops early writes its checkpoint but no network.
 */
#include "run.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "batch.hpp"
#include "checkpoint.hpp"
#include "data.hpp"
#include "nnue/accumulator.hpp"
#include "nnue/file.hpp"
#include "rng.hpp"
#include "schedule.hpp"
#include "sha256.hpp"

namespace kestrovane::train {
namespace fs = std::filesystem;
namespace {

// Stream 1 + epoch of the seed orders each epoch's records (stream 0 drew the initial weights),
// so an epoch's order needs no state from the epochs before it.
constexpr u64 ORDER_STREAM = 1;

// Puts the training records back in index order, the order split_data made them in: every
// index but the held-out ones, which are in index order too. Each epoch shuffles the one list
// in place from there, rather than a copy of it, which at 500 million records is 2 GB saved.
void restore_index_order(std::vector<u32>& train, std::span<const u32> heldout) {
    // One pass over both lists, which relies on heldout being ascending. With heldout {1, 2} and
    // three training slots, the first slot gets 0, the inner loop then skips 1 and 2, and the
    // other slots get 3 and 4.
    std::size_t held = 0;
    u32 index = 0;
    for (u32& slot : train) {
        for (; held < heldout.size() && heldout[held] == index; ++held) ++index;
        slot = index++;
    }
}

// A fixed number of decimals, for columns of the log and figures that are read side by side.
std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Six significant digits, switching to an exponent for small values, so that a rate such as
// 0.00001 shows as 1e-05 rather than as zeros.
std::string general(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The shape this build trains, as the description and the JSON beside the file name it.
std::string architecture() {
    const std::string layers =
        "(" + std::to_string(nnue::INPUTS) + "->" + std::to_string(nnue::HIDDEN) + ")x2->1";
    return layers + (BUCKETS == 1 ? "" : " of " + std::to_string(BUCKETS) + " output buckets") +
           (nnue::MIRRORED ? ", inputs mirrored by the king's file" : "");
}

std::string json_string(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// The integer network's score of a sample, through the engine's own output layer.
i32 engine_score(const nnue::Network& net, const Sample& sample) {
    nnue::Accumulator acc;
    // Builds one side's values from nothing: the feature bias plus the weight column of each of
    // the sample's count inputs.
    const auto refresh = [&](std::array<i16, HIDDEN>& values, const auto& inputs) {
        values = net.feature_bias;
        for (int n = 0; n < sample.count; ++n)
            for (int i = 0; i < HIDDEN; ++i) values[i] += net.column(inputs[n])[i];
    };
    // A sample stores its inputs as us and them, while the accumulator is indexed by colour, so
    // the side to move decides which slot each list fills.
    refresh(acc.values[idx(sample.side_to_move)], sample.us);
    refresh(acc.values[idx(~sample.side_to_move)], sample.them);
    return nnue::evaluate_accumulator(acc, sample.side_to_move, sample.count, net,
                                      nnue::active_kernel_table());
}

// How far the engine's scores of the exported network are from the float model's.
struct QuantisationFigures {
    std::size_t positions = 0;
    double mean = 0.0;  // engine minus float, centipawns
    // Differences of opposite sign cancel in mean but not here, so a small mean beside a large
    // mean_abs points to scatter rather than to a common shift.
    double mean_abs = 0.0;
    double largest = 0.0;
    // Stays 0 for a bucket that none of the measured positions fall in.
    std::array<double, BUCKETS> bucket_mean{};  // the mean of each output bucket's positions
};

// Only references to the options and the log are kept, so both must outlive the Run. run_training
// initialises the members by position, so a new or moved member has to be matched there.
struct Run {
    const Options& options;
    std::ostream& log;
    WorkerPool pool;
    DataSet data;
    Split split;
    Checkpoint state;

    std::string path(const std::string& name) const {
        return (fs::path(options.out) / name).string();
    }
    // Training, the held-out losses and the quantisation samples all take their blend from here,
    // so their targets cannot drift apart.
    TargetBlend blend() const { return {options.result_weight, options.score_scale}; }

    // The held-out losses, each a mean.
    Losses heldout_losses() {
        // loss_sum gives sums over the records, so they are divided by the count here. The count
        // is not zero, because load refuses an empty held-out set.
        Losses sums = loss_sum(state.model, data.records, split.heldout, blend(), pool);
        const double n = static_cast<double>(split.heldout.size());
        return {sums.target / n, sums.score / n, sums.result / n};
    }

    std::optional<std::string> load();
    std::optional<std::string> start_or_resume();
    EpochFigures train_epoch(BatchTrainer& trainer, u32 epoch);
    std::optional<std::string> record_epoch(const EpochFigures& figures);
    std::variant<RunResult, std::string> write_network_files();
    std::string description() const;
    QuantisationFigures quantisation(const nnue::Network& net) const;
};

QuantisationFigures Run::quantisation(const nnue::Network& net) const {
    constexpr std::size_t MAX_POSITIONS = 20000;
    QuantisationFigures q;
    std::array<std::size_t, BUCKETS> bucket_positions{};
    // Takes the held-out list from its front, at most 20000 positions. Each call measures the same
    // ones, so the figures before and after the bias correction can be compared.
    q.positions = std::min(MAX_POSITIONS, split.heldout.size());
    for (std::size_t i = 0; i < q.positions; ++i) {
        const Sample sample = make_sample(data.records[split.heldout[i]], blend());
        // The float model's output is in units of SCALE centipawns, so multiplying by SCALE puts
        // both scores in the same unit. A positive difference means the engine scores higher.
        const double difference =
            engine_score(net, sample) - double{model_output(state.model, sample)} * nnue::SCALE;
        q.mean += difference;
        q.mean_abs += std::abs(difference);
        q.largest = std::max(q.largest, std::abs(difference));
        const int bucket = nnue::output_bucket(sample.count);
        q.bucket_mean[bucket] += difference;
        ++bucket_positions[bucket];
    }
    q.mean /= static_cast<double>(q.positions);
    q.mean_abs /= static_cast<double>(q.positions);
    // An empty bucket is skipped: 0 / 0 would give NaN, which write_network_files would then round
    // into an output bias.
    for (int b = 0; b < BUCKETS; ++b)
        if (bucket_positions[b] != 0) q.bucket_mean[b] /= static_cast<double>(bucket_positions[b]);
    return q;
}

std::optional<std::string> Run::load() {
    auto loaded = load_data(options.data, pool);
    if (auto* problem = std::get_if<std::string>(&loaded)) return *problem;
    data = std::move(std::get<DataSet>(loaded));
    for (const DataSource& source : data.sources)
        log << "data " << source.path << ": " << source.records << " records\n";
    // The split is made again from the seed on every run, a resumed one too.
    split = split_data(data, options.seed, options.heldout);
    log << "training on " << split.train.size() << " records, " << split.heldout.size()
        << " held out\n";
    if (split.train.empty()) return "no records to train on";
    if (split.heldout.empty()) return "no records held out: more data, or a larger --heldout";
    return std::nullopt;
}

std::optional<std::string> Run::start_or_resume() {
    // The error_code overload reports a failure instead of throwing, and a directory that already
    // exists is no error.
    std::error_code error;
    fs::create_directories(options.out, error);
    if (error) return options.out + ": cannot create the directory";
    const std::string command = canonical_command(options);
    if (options.resume) {
        auto loaded = load_checkpoint(path("checkpoint.bin"));
        if (auto* problem = std::get_if<std::string>(&loaded)) return *problem;
        state = std::move(std::get<Checkpoint>(loaded));
        // Guards against mixing two trainings: the model and history of one must not continue
        // under the settings of another. Since --epochs is part of the command, a finished run
        // cannot be lengthened by resuming it with a larger number.
        if (state.command != command)
            return "the checkpoint is of another training: " + state.command;
        log << "resuming after epoch " << state.epochs_done << "\n";
        return std::nullopt;
    }
    state.command = command;
    state.model = initial_model(options.seed);
    const Losses start = heldout_losses();
    // The row of the untrained model, a baseline for the later epochs. It has no training loss,
    // and NaN marks that; record_epoch leaves the cell empty.
    state.history.push_back({0, std::numeric_limits<double>::quiet_NaN(), start.target, start.score,
                             start.result, 0.0f, 0.0, 0.0});
    log << "epoch 0: held-out " << fixed(start.target, 6) << "\n";
    return std::nullopt;
}

EpochFigures Run::train_epoch(BatchTrainer& trainer, u32 epoch) {
    const auto begin = std::chrono::steady_clock::now();
    std::vector<u32>& order = split.train;
    // Without this the shuffle would start from the last epoch's order, and a resumed run, which
    // has only the order from split_data, would see its records in a different sequence from an
    // uninterrupted one.
    restore_index_order(order, split.heldout);
    Rng rng = stream_rng(options.seed, ORDER_STREAM + epoch);
    shuffle(std::span(order), rng);

    const std::size_t batch_size = static_cast<std::size_t>(options.batch_size);
    // Rounds up, so a short last batch counts: 100 records in batches of 32 give 131 / 32 = 4
    // batches, of 32, 32, 32 and 4.
    const u64 per_epoch = (order.size() + batch_size - 1) / batch_size;
    double loss = 0.0;
    float lr = 0.0f;
    for (u64 b = 0; b < per_epoch; ++b) {
        const std::size_t first = b * batch_size;
        const std::span<const u32> batch(order.data() + first,
                                         std::min(batch_size, order.size() - first));
        // Epochs count from 1 but steps from 0 over the whole run: with 4 batches per epoch, epoch
        // 2 starts at step 4. The rate follows from the step alone, so resuming needs no saved
        // schedule. The value from the last batch is the one reported.
        lr = learning_rate(options, (epoch - 1) * per_epoch + b, per_epoch);
        loss += trainer.train_batch(state.model, state.optimiser, data.records, batch,
                                    {lr, options.weight_decay, blend()}, pool);
    }
    // The clock is read before the held-out losses are computed, so seconds and positions per
    // second cover training only.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const Losses heldout = heldout_losses();
    return {epoch,          loss / static_cast<double>(order.size()),
            heldout.target, heldout.score,
            heldout.result, lr,
            seconds,        static_cast<double>(order.size()) / seconds};
}

// The history and epochs_done are updated before the checkpoint is saved, so the file includes the
// epoch just trained. The checkpoint comes last; if loss.csv cannot be written, the method returns
// before touching it.
std::optional<std::string> Run::record_epoch(const EpochFigures& f) {
    log << "epoch " << f.epoch << "/" << options.epochs << ": train " << fixed(f.train_loss, 6)
        << "  held-out " << fixed(f.heldout_loss, 6) << " (score " << fixed(f.heldout_score_loss, 6)
        << ", result " << fixed(f.heldout_result_loss, 6) << ")  lr " << general(f.lr) << "  "
        << fixed(f.seconds, 1) << " s  " << fixed(f.positions_per_second, 0) << " pos/s"
        << std::endl;
    state.history.push_back(f);
    state.epochs_done = f.epoch;

    // The whole history each time: a resumed run's file holds each epoch once.
    std::ofstream csv(path("loss.csv"), std::ios::trunc);
    csv << "epoch,train_loss,heldout_loss,heldout_score_loss,heldout_result_loss,lr,seconds,"
           "positions_per_second\n";
    for (const EpochFigures& row : state.history)
        csv << row.epoch << "," << (std::isnan(row.train_loss) ? "" : general(row.train_loss))
            << "," << general(row.heldout_loss) << "," << general(row.heldout_score_loss) << ","
            << general(row.heldout_result_loss) << "," << general(row.lr) << ","
            << fixed(row.seconds, 3) << "," << fixed(row.positions_per_second, 0) << "\n";
    // The stream buffers its output, so a failed write may show only at the flush. A file that
    // could not be opened is caught here too.
    if (!csv.flush()) return path("loss.csv") + ": cannot write";
    return save_checkpoint(path("checkpoint.bin"), state);
}

std::string Run::description() const {
    std::string text = architecture() +
                       " squared clipped ReLU, trained by kestrovane-train; seed " +
                       std::to_string(options.seed) + "; held-out loss " +
                       fixed(state.history.back().heldout_loss, 6) + " on " +
                       std::to_string(split.heldout.size()) + " records after " +
                       std::to_string(state.epochs_done) + " epochs; trained on " +
                       std::to_string(split.train.size()) + " records; data:";
    for (const DataSource& source : data.sources)
        text += " " + source.path + " (" + std::to_string(source.records) + " records)";
    text += "; command: " + state.command;
    // The file's limit, cut before a character, not inside one; the JSON beside it has it all.
    if (text.size() > nnue::MAX_DESCRIPTION) {
        // In UTF-8 the bytes after a character's first have the form 10xxxxxx. If the limit falls
        // on such a byte, cut moves back to the character's first byte, and resize drops the whole
        // character.
        std::size_t cut = nnue::MAX_DESCRIPTION;
        while ((static_cast<u8>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

std::variant<RunResult, std::string> Run::write_network_files() {
    const std::unique_ptr<nnue::Network> net = quantise(state.model);
    // Rounding the output weights shifts most scores alike by a few centipawns; each bucket's
    // output bias takes its held-out positions' mean shift back.
    const QuantisationFigures rounded = quantisation(*net);
    // The mean over all buckets, kept for the log and the JSON only; the correction itself goes
    // bucket by bucket. It is printed negated because the bias moves against the shift.
    const double shift = rounded.mean;
    // Converts centipawns to the units of the output bias: a mean shift of SCALE centipawns equals
    // QA * QB. Where the engine scores too high the mean is positive, so the bias goes down.
    for (int b = 0; b < BUCKETS; ++b)
        net->output_bias[b] -= static_cast<i32>(
            std::lround(rounded.bucket_mean[b] * nnue::QA * nnue::QB / nnue::SCALE));
    // Measured again on the corrected network, so the figures reported are those of the network
    // that is written.
    const QuantisationFigures q = quantisation(*net);
    log << "quantised: output bias corrected by " << fixed(-shift, 2) << " cp; engine minus float "
        << fixed(q.mean, 2) << " cp on average, " << fixed(q.mean_abs, 2)
        << " cp apart on average, " << fixed(q.largest, 1) << " cp at most, on " << q.positions
        << " held-out positions\n";
    const std::string text = description();
    const std::vector<std::byte> bytes = nnue::write_network(*net, text);
    // The name comes from the file's bytes, description included. The same bytes give the same
    // name and overwrite the same file, while another seed or command in the description changes
    // the hash.
    const std::string name = "kv-" + sha256_hex(bytes).substr(0, 12);
    const std::string file = path(name + ".nnue");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return file + ": cannot write";
    }

    std::ofstream json(path(name + ".json"), std::ios::trunc);
    json << "{\n  \"network\": " << json_string(name + ".nnue") << ",\n"
         << "  \"architecture\": " << json_string(architecture()) << ",\n"
         << "  \"data\": [";
    // The separator goes before each entry but the first, as JSON allows no trailing comma.
    for (std::size_t i = 0; i < data.sources.size(); ++i)
        json << (i ? ", " : "") << "{\"path\": " << json_string(data.sources[i].path)
             << ", \"records\": " << data.sources[i].records << "}";
    json << "],\n  \"training_records\": " << split.train.size() << ",\n"
         << "  \"heldout_records\": " << split.heldout.size() << ",\n"
         << "  \"command\": " << json_string(state.command) << ",\n"
         << "  \"seed\": " << options.seed << ",\n"
         << "  \"epochs\": " << state.epochs_done << ",\n"
         << "  \"heldout_loss\": " << general(state.history.back().heldout_loss) << ",\n"
         << "  \"quantisation\": {\"positions\": " << q.positions
         << ", \"output_bias_correction_cp\": " << fixed(-shift, 3)
         << ", \"mean_difference_cp\": " << fixed(q.mean, 3)
         << ", \"mean_absolute_difference_cp\": " << fixed(q.mean_abs, 3)
         << ", \"largest_difference_cp\": " << fixed(q.largest, 1) << "},\n"
         << "  \"description\": " << json_string(text) << "\n}\n";
    if (!json.flush()) return path(name + ".json") + ": cannot write";
    log << "network " << file << "\n";
    return RunResult{file, state.history.back().heldout_loss};
}

}  // namespace

std::variant<RunResult, std::string> run_training(const Options& options, std::ostream& log) {
    Run run{options, log, WorkerPool(options.threads), {}, {}, {}};
    if (auto problem = run.load()) return *problem;
    if (auto problem = run.start_or_resume()) return *problem;

    // One trainer serves all epochs, sized for a full batch; the last batch of an epoch may be
    // smaller.
    BatchTrainer trainer(static_cast<std::size_t>(options.batch_size));
    // A resumed run goes on after the last epoch in its checkpoint. If all epochs are done
    // already, the loop does not run and the network files are written straight away.
    for (u32 epoch = run.state.epochs_done + 1; epoch <= u32(options.epochs); ++epoch) {
        if (auto problem = run.record_epoch(run.train_epoch(trainer, epoch))) return *problem;
        // The default of 0 never matches, as epochs start at 1. Stopping after the last epoch
        // counts as finishing, so the network is still written.
        if (u32(options.stop_after) == epoch && epoch < u32(options.epochs)) {
            log << "stopped after epoch " << epoch << "; --resume continues\n";
            return RunResult{"", run.state.history.back().heldout_loss};
        }
    }
    return run.write_network_files();
}

}  // namespace kestrovane::train
