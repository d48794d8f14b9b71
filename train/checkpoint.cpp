/*
 * Turns a run's state into one string of bytes and back. Saving packs the fields in memory, writes
 * them to a temporary file and renames that over the target; loading reads the whole file and
 * takes the fields in the same order. Nothing in the bytes names a field, so a change to the order
 * or type in one function must be made in the other too.
 */
#include "checkpoint.hpp"

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kestrovane::train {
namespace {

// Values are written as their bytes in memory: the layout above on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

constexpr char MAGIC[8] = {'K', 'V', 'T', 'R', 'A', 'I', 'N', 1};
// 4 + 4 * 8 + 4 + 8 + 8 bytes: the fields are put one by one, so the struct's padding never
// reaches the file.
constexpr std::size_t ROW_SIZE = 56;

struct Writer {
    std::vector<char> bytes;

    template <typename T>
    void put(const T& value) {
        const auto* p = reinterpret_cast<const char*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    void put_floats(const std::vector<float>& values) {
        const auto* p = reinterpret_cast<const char*>(values.data());
        bytes.insert(bytes.end(), p, p + values.size() * sizeof(float));
    }
};

// Failure is sticky: a read past the end sets short_read, leaves `at` and the destination as they
// were, and get() then yields zero. Callers can thus read several fields and test the flag once,
// but must do so before relying on the values.
struct Reader {
    const std::vector<char>& bytes;
    std::size_t at = 0;
    bool short_read = false;

    bool take(void* out, std::size_t size) {
        // `at` never passes the end, so the subtraction cannot wrap.
        if (bytes.size() - at < size) return !(short_read = true);
        std::memcpy(out, bytes.data() + at, size);
        at += size;
        return true;
    }
    template <typename T>
    T get() {
        T value{};
        take(&value, sizeof(T));
        return value;
    }
};

}  // namespace

std::optional<std::string> save_checkpoint(const std::string& path, const Checkpoint& c) {
    Writer w;
    w.bytes.insert(w.bytes.end(), MAGIC, MAGIC + sizeof MAGIC);
    w.put(static_cast<u32>(c.command.size()));
    w.bytes.insert(w.bytes.end(), c.command.begin(), c.command.end());
    w.put(c.epochs_done);
    w.put(c.optimiser.steps);
    w.put(static_cast<u32>(c.history.size()));
    for (const EpochFigures& row : c.history) {
        w.put(row.epoch);
        w.put(row.train_loss);
        w.put(row.heldout_loss);
        w.put(row.heldout_score_loss);
        w.put(row.heldout_result_loss);
        w.put(row.lr);
        w.put(row.seconds);
        w.put(row.positions_per_second);
    }
    w.put_floats(c.model.parameters);
    w.put_floats(c.optimiser.m);
    w.put_floats(c.optimiser.v);

    const std::string temporary = path + ".tmp";
    {
        // The block closes the stream before the rename below.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(w.bytes.data(), static_cast<std::streamsize>(w.bytes.size()));
        // Flushing first brings out errors still held back by buffering; a failed open or write
        // shows here as well.
        if (!out.flush()) return temporary + ": cannot write";
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) return path + ": cannot write";
    return std::nullopt;
}

std::variant<Checkpoint, std::string> load_checkpoint(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return path + ": no checkpoint to resume from";
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    Reader r{bytes};
    char magic[sizeof MAGIC];
    if (!r.take(magic, sizeof magic) || std::memcmp(magic, MAGIC, sizeof MAGIC) != 0)
        return path + ": not a checkpoint";
    Checkpoint c;
    // A length is checked against the bytes left before anything is sized by it.
    const u32 command_length = r.get<u32>();
    // If the length itself was cut off it reads as 0 and passes; the short_read test after the row
    // count catches that.
    if (command_length > bytes.size() - r.at) return path + ": truncated";
    c.command.resize(command_length);
    r.take(c.command.data(), c.command.size());
    c.epochs_done = r.get<u32>();
    c.optimiser.steps = r.get<u64>();
    const u32 rows = r.get<u32>();
    // Dividing the bytes left avoids a product that could overflow: with 120 left, 2 rows pass and
    // 3 are refused.
    if (r.short_read || rows > (bytes.size() - r.at) / ROW_SIZE) return path + ": truncated";
    c.history.resize(rows);
    for (EpochFigures& row : c.history) {
        row.epoch = r.get<u32>();
        row.train_loss = r.get<double>();
        row.heldout_loss = r.get<double>();
        row.heldout_score_loss = r.get<double>();
        row.heldout_result_loss = r.get<double>();
        row.lr = r.get<float>();
        row.seconds = r.get<double>();
        row.positions_per_second = r.get<double>();
    }
    // The vectors already have PARAMETER_COUNT elements, and the file stores no count, so a file
    // made for another network size ends as truncated or with trailing bytes.
    for (std::vector<float>* values : {&c.model.parameters, &c.optimiser.m, &c.optimiser.v})
        r.take(values->data(), values->size() * sizeof(float));
    if (r.short_read) return path + ": truncated";
    if (r.at != bytes.size()) return path + ": trailing bytes";
    return c;
}

}  // namespace kestrovane::train
