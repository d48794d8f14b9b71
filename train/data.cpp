#include "data.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "rng.hpp"

namespace kestrovane::train {
namespace fs = std::filesystem;
namespace {

bool is_unit_file(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.starts_with("unit-") && name.ends_with(".kvrecs");
}

// The data files a path names, in the order they are read; or why there are none.
std::variant<std::vector<fs::path>, std::string> files_of(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) return path + ": no such file or directory";
    if (!fs::is_directory(status)) return std::vector<fs::path>{path};
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
        if (entry.is_regular_file() && is_unit_file(entry.path())) files.push_back(entry.path());
    if (error) return path + ": cannot read";
    if (files.empty()) return path + ": no unit-*.kvrecs files";
    std::sort(files.begin(), files.end());
    return files;
}

// Appends a file's records to `records`, or says why its bytes are no data file.
std::optional<std::string> append_file(const fs::path& path,
                                       std::vector<datagen::TrainingRecord>& records) {
    std::ifstream in(path, std::ios::binary);
    std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return path.string() + ": cannot read";
    if (auto problem = datagen::file_problem(bytes)) return path.string() + ": " + *problem;
    const std::size_t count = (bytes.size() - datagen::HEADER_SIZE) / datagen::RECORD_SIZE;
    const std::size_t first = records.size();
    records.resize(first + count);
    std::copy(bytes.begin() + datagen::HEADER_SIZE, bytes.end(),
              reinterpret_cast<u8*>(records.data() + first));
    return std::nullopt;
}

// The lowest index of a record that does not decode, or records.size() when all do.
std::size_t first_corrupt(std::span<const datagen::TrainingRecord> records, WorkerPool& pool) {
    constexpr std::size_t BLOCK = 1 << 16;
    std::atomic<std::size_t> lowest = records.size();
    pool.for_each((records.size() + BLOCK - 1) / BLOCK, [&](std::size_t block) {
        const std::size_t end = std::min(records.size(), (block + 1) * BLOCK);
        for (std::size_t i = block * BLOCK; i < end; ++i)
            if (!datagen::decode(records[i])) {
                std::size_t seen = lowest.load();
                while (i < seen && !lowest.compare_exchange_weak(seen, i)) {
                }
                return;
            }
    });
    return lowest.load();
}

}  // namespace

std::variant<DataSet, std::string> load_data(std::span<const std::string> paths, WorkerPool& pool) {
    // Every file first, so that the records are read into memory sized once for them all.
    std::vector<std::vector<fs::path>> files;
    std::uintmax_t bytes = 0;
    for (const std::string& path : paths) {
        auto found = files_of(path);
        if (auto* problem = std::get_if<std::string>(&found)) return *problem;
        files.push_back(std::get<std::vector<fs::path>>(std::move(found)));
        for (const fs::path& file : files.back()) {
            std::error_code error;
            const std::uintmax_t size = fs::file_size(file, error);
            if (!error) bytes += size;  // a file that cannot be sized is refused when read
        }
    }
    DataSet data;
    data.records.reserve(bytes / datagen::RECORD_SIZE);
    std::vector<fs::path> file_of_start;
    for (std::size_t p = 0; p < paths.size(); ++p) {
        const std::size_t before = data.records.size();
        for (const fs::path& file : files[p]) {
            data.file_starts.push_back(data.records.size());
            file_of_start.push_back(file);
            if (auto problem = append_file(file, data.records)) return *problem;
            if (data.records.size() > std::numeric_limits<u32>::max())
                return file.string() + ": more than 2^32 records";
        }
        data.sources.push_back({paths[p], data.records.size() - before});
    }
    // Then every record decoded once, on every thread; the first bad one is named by its file.
    if (const std::size_t bad = first_corrupt(data.records, pool); bad < data.records.size()) {
        const auto next = std::upper_bound(data.file_starts.begin(), data.file_starts.end(), bad);
        const std::size_t file = static_cast<std::size_t>(next - data.file_starts.begin()) - 1;
        return file_of_start[file].string() + ": record " +
               std::to_string(bad - data.file_starts[file]) + " is corrupt";
    }
    return data;
}

Split split_data(const DataSet& data, u64 seed, double heldout_fraction) {
    // The held-out games are those whose hash falls below this share of the hash's range.
    const double bound = std::ldexp(heldout_fraction, 64);
    const u64 threshold = bound >= 0x1p64 ? ~u64{0} : static_cast<u64>(bound);
    Split split;
    u64 game = 0;
    u16 last_ply = 0;
    std::size_t next_file = 0;
    bool held = false;
    for (std::size_t i = 0; i < data.records.size(); ++i) {
        const u16 ply = datagen::decode(data.records[i])->ply;
        bool new_file = false;
        for (; next_file < data.file_starts.size() && data.file_starts[next_file] == i; ++next_file)
            new_file = true;  // (an empty file starts where the next one does)
        if (i == 0 || new_file || ply <= last_ply) held = mix64(mix64(seed) ^ game++) < threshold;
        last_ply = ply;
        (held ? split.heldout : split.train).push_back(static_cast<u32>(i));
    }
    return split;
}

void set_features(Sample& sample, const std::array<Piece, SQUARE_COUNT>& board, Color side) {
    // Each side's view is mirrored or not by where its king stands (a record has both kings);
    // a build that does not mirror skips the search for them.
    std::array<bool, COLOR_COUNT> mirror{};
    if constexpr (nnue::MIRRORED)
        for (int s = 0; s < SQUARE_COUNT; ++s)
            if (board[s] != NO_PIECE && kind_of(board[s]) == PieceKind::King)
                mirror[idx(color_of(board[s]))] = nnue::mirrored(square_at(s));
    int n = 0;
    for (int s = 0; s < SQUARE_COUNT; ++s) {
        const Piece piece = board[s];
        if (piece == NO_PIECE) continue;
        const Color color = color_of(piece);
        const PieceKind kind = kind_of(piece);
        sample.us[n] =
            static_cast<u16>(nnue::feature(side, color, kind, square_at(s), mirror[idx(side)]));
        sample.them[n] =
            static_cast<u16>(nnue::feature(~side, color, kind, square_at(s), mirror[idx(~side)]));
        ++n;
    }
    sample.count = n;
    sample.side_to_move = side;
}

Sample make_sample(const datagen::TrainingRecord& record, const TargetBlend& blend) {
    const datagen::DecodedRecord decoded = *datagen::decode(record);
    Sample sample;
    set_features(sample, decoded.board, decoded.side_to_move);
    const bool white = decoded.side_to_move == Color::White;
    const float score = white ? decoded.score_white : -decoded.score_white;
    const float result_white = 0.5f * static_cast<float>(decoded.result);
    const float result = white ? result_white : 1.0f - result_white;
    sample.expected = 1.0f / (1.0f + std::exp(-score / blend.score_scale));
    sample.result = result;
    sample.target = (1.0f - blend.result_weight) * sample.expected + blend.result_weight * result;
    return sample;
}

}  // namespace kestrovane::train
