/*
 * Turns a network into the bytes of a network file and back. Reading goes through one chain of
 * checks: load_network collects a bounded amount of the file and hands it to read_network, which
 * walks the header with a Reader, settles the exact size and the checksum, and only then fills a
 * Network. A failed check returns a NetworkError, while write_network treats bad input as an
 * internal failure. Reader and writer share the field order and the constants of the header, so a
 * change to the layout has to be made in both functions at once.
 */
#include "nnue/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "error.hpp"

namespace kestrovane::nnue {

namespace {

// The file's bytes, read forward from the start.
class Reader {
public:
    // Holds a view, not a copy: the bytes must outlive the Reader and the spans it hands out.
    explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}

    u32 u32_le() { return static_cast<u32>(take(4)); }
    // Passing through the unsigned type of the same width keeps the bit pattern, so the bytes FF
    // FF read as 65535 and become -1.
    i16 i16_le() { return static_cast<i16>(static_cast<u16>(take(2))); }
    i32 i32_le() { return static_cast<i32>(static_cast<u32>(take(4))); }
    u64 u64_le() { return take(8); }
    std::span<const std::byte> span(std::size_t length) {
        const std::span<const std::byte> part = bytes_.subspan(at_, length);
        at_ += length;
        return part;
    }
    void skip(std::size_t length) { at_ += length; }

private:
    // Callers check the size first: a read past the end is a broken precondition.
    u64 take(std::size_t length) {
        if (at_ + length > bytes_.size()) [[unlikely]]
            fail_index(bytes_.size(), at_ + length - 1);
        // Shifting each byte into place makes the result independent of the machine's byte order:
        // 90 01 gives 0x90 + (0x01 << 8) = 400.
        u64 value = 0;
        for (std::size_t i = 0; i < length; ++i)
            value |= u64{std::to_integer<u8>(bytes_[at_ + i])} << (8 * i);
        at_ += length;
        return value;
    }

    std::span<const std::byte> bytes_;
    std::size_t at_ = 0;
};

void put_le(std::vector<std::byte>& out, u64 value, int length) {
    // The cast keeps only the low eight bits of each shifted value, so the least significant byte
    // goes out first.
    for (int i = 0; i < length; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or code points
// beyond U+10FFFF.
bool is_utf8(std::span<const std::byte> text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const u8 lead = std::to_integer<u8>(text[at]);
        // The length follows from the lead byte, with 0 for one that cannot start a character: 80
        // to BF are continuation bytes, C0 and C1 could only begin overlong forms, and F5 upwards
        // would pass U+10FFFF.
        const std::size_t length = lead < 0x80   ? 1
                                   : lead < 0xC2 ? 0
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF5 ? 4
                                                 : 0;
        if (length == 0 || at + length > text.size()) return false;
        // The mask strips the length marker from the lead: 0x1F, 0x0F and 0x07 for two, three and
        // four bytes. E2 82 AC thus starts as 2, becomes 0x82 and ends as 0x20AC.
        u32 cp = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const u8 next = std::to_integer<u8>(text[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            cp = cp << 6 | (next & 0x3F);
        }
        // Indexed by length, the least code point that needs that many bytes. E0 80 80 decodes to
        // 0, below 0x800, and is refused as overlong.
        constexpr u32 SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < SMALLEST[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        at += length;
    }
    return true;
}

NetworkError refusal(std::string reason) { return NetworkError{std::move(reason)}; }

}  // namespace

u64 fnv1a64(std::span<const std::byte> bytes) {
    u64 hash = 0xCBF29CE484222325ull;
    for (const std::byte b : bytes) {
        hash ^= std::to_integer<u8>(b);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

NetworkOrError read_network(std::span<const std::byte> bytes) {
    // 1. The magic: a file cut inside it is a truncated network file, not a foreign one.
    if (bytes.empty()) return refusal("empty file");
    // Compares only as many bytes as there are, so a three-byte file 4B 56 4E passes the loop and
    // is then called truncated.
    const std::size_t magic_seen = std::min(bytes.size(), FILE_MAGIC.size());
    for (std::size_t i = 0; i < magic_seen; ++i)
        if (std::to_integer<u8>(bytes[i]) != FILE_MAGIC[i]) return refusal("not a network file");
    // Covers every header read below: 8 bytes of magic and ten u32 fields make 48.
    if (bytes.size() < HEADER_SIZE) return refusal("truncated");

    // 2. The header, field by field: the version first, since another version may lay out
    //    everything after it differently.
    Reader in(bytes);
    in.skip(FILE_MAGIC.size());
    const u32 version = in.u32_le();
    if (version != FILE_VERSION)
        return refusal("format version " + std::to_string(version) + ", expected " +
                       std::to_string(FILE_VERSION));
    const u32 inputs = in.u32_le(), hidden = in.u32_le(), buckets = in.u32_le();
    if (inputs != INPUTS || hidden != HIDDEN || buckets != OUTPUT_BUCKETS)
        return refusal("architecture " + std::to_string(inputs) + "x" + std::to_string(hidden) +
                       "x" + std::to_string(buckets) + ", expected " + std::to_string(INPUTS) +
                       "x" + std::to_string(HIDDEN) + "x" + std::to_string(OUTPUT_BUCKETS));
    const u32 mirroring = in.u32_le();
    if (mirroring != u32{MIRRORED})
        return refusal("mirroring " + std::to_string(mirroring) + ", expected " +
                       std::to_string(u32{MIRRORED}));
    const u32 activation = in.u32_le();
    if (activation != ACTIVATION_SCRELU)
        return refusal("activation " + std::to_string(activation) + ", expected " +
                       std::to_string(ACTIVATION_SCRELU));
    const u32 qa = in.u32_le(), qb = in.u32_le(), scale = in.u32_le();
    if (qa != QA || qb != QB || scale != SCALE)
        return refusal("quantisation " + std::to_string(qa) + "/" + std::to_string(qb) + "/" +
                       std::to_string(scale) + ", expected " + std::to_string(QA) + "/" +
                       std::to_string(QB) + "/" + std::to_string(SCALE));
    // Bounded before it enters the size computation, which also keeps every acceptable file within
    // the buffer load_network allocates.
    const u32 description_length = in.u32_le();
    if (description_length > MAX_DESCRIPTION)
        return refusal("description of " + std::to_string(description_length) +
                       " bytes, more than " + std::to_string(MAX_DESCRIPTION));

    // 3. The size the header implies, then the checksum over everything before it.
    const std::size_t expected = file_size(description_length);
    // Once both comparisons pass, the size is exact, and the description and payload reads below
    // cannot run past the end.
    if (bytes.size() < expected) return refusal("truncated");
    if (bytes.size() > expected) return refusal("trailing bytes");
    const std::size_t checked = expected - CHECKSUM_SIZE;
    // A second Reader fetches the stored sum from the last 8 bytes, leaving `in` at the start of
    // the description.
    if (Reader(bytes.subspan(checked)).u64_le() != fnv1a64(bytes.first(checked)))
        return refusal("checksum mismatch");

    // 4. The contents.
    if (!is_utf8(in.span(description_length))) return refusal("description not UTF-8");
    auto net = std::make_unique<Network>();
    for (i16& w : net->feature_weights) w = in.i16_le();
    for (i16& b : net->feature_bias) b = in.i16_le();
    for (std::size_t i = 0; i < net->output_weights.size(); ++i) {
        // The kernels multiply a clamped value by this weight in 16 bits, which holds because 255
        // * 127 = 32,385 fits an i16. On a refusal here the partly filled network is freed with
        // `net`.
        const i16 w = in.i16_le();
        if (w < -OUTPUT_WEIGHT_LIMIT || w > OUTPUT_WEIGHT_LIMIT)
            return refusal("output weight " + std::to_string(i) + " is " + std::to_string(w) +
                           ", outside +-" + std::to_string(OUTPUT_WEIGHT_LIMIT));
        net->output_weights[i] = w;
    }
    for (i32& b : net->output_bias) b = in.i32_le();
    return net;
}

NetworkOrError load_network(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return refusal("no such file");
        return refusal(std::string("cannot read: ") + std::strerror(error));
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        // Saved before close, which may set errno itself.
        const int error = errno;
        ::close(fd);
        return refusal(std::string("cannot read: ") + std::strerror(error));
    }
    // Opening a directory for reading can succeed, so it is told apart here rather than by a
    // failing read.
    if (S_ISDIR(status.st_mode)) {
        ::close(fd);
        return refusal("is a directory");
    }
    // One byte past the largest valid file is enough to call any longer one trailing, so a
    // huge file or an endless device is never read whole.
    std::vector<std::byte> bytes(file_size(MAX_DESCRIPTION) + 1);
    std::size_t used = 0;
    // One read may return less than was asked for, so the loop goes on until the end of the file
    // or a full buffer.
    while (used < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        // A signal interrupted the call before it delivered anything, so it is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return refusal(std::string("cannot read: ") + std::strerror(error));
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // Cuts off the unused tail of the buffer, which would otherwise count as trailing bytes.
    bytes.resize(used);
    return read_network(bytes);
}

std::vector<std::byte> write_network(const Network& net, std::string_view description) {
    const std::span<const std::byte> text(reinterpret_cast<const std::byte*>(description.data()),
                                          description.size());
    if (description.size() > MAX_DESCRIPTION) fail("network description too long");
    if (!is_utf8(text)) fail("network description not UTF-8");

    std::vector<std::byte> out;
    out.reserve(file_size(description.size()));
    for (const u8 b : FILE_MAGIC) out.push_back(std::byte{b});
    // The same ten fields in the order read_network takes them, each as four bytes.
    for (const u32 field :
         {FILE_VERSION, u32{INPUTS}, u32{HIDDEN}, u32{OUTPUT_BUCKETS}, u32{MIRRORED},
          ACTIVATION_SCRELU, u32{QA}, u32{QB}, u32{SCALE}, static_cast<u32>(description.size())})
        put_le(out, field, 4);
    out.insert(out.end(), text.begin(), text.end());
    for (const i16 w : net.feature_weights) put_le(out, static_cast<u16>(w), 2);
    for (const i16 b : net.feature_bias) put_le(out, static_cast<u16>(b), 2);
    for (const i16 w : net.output_weights) {
        if (w < -OUTPUT_WEIGHT_LIMIT || w > OUTPUT_WEIGHT_LIMIT) fail("output weight beyond +-127");
        put_le(out, static_cast<u16>(w), 2);
    }
    for (const i32 b : net.output_bias) put_le(out, static_cast<u32>(b), 4);
    // The hash is computed before put_le appends anything, so it covers exactly the bytes ahead of
    // the checksum.
    put_le(out, fnv1a64(out), 8);
    return out;
}

}  // namespace kestrovane::nnue
