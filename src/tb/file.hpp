// A tablebase file mapped read-only into memory, and the bounds-checked reads of its bytes. A table
// file comes from outside the program: every offset read from it is checked against its size, and
// a read past the end refuses the file (TableError) instead of touching memory it does not own.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "types.hpp"

namespace kestrovane::tb {

// Why a table file cannot be used: truncated, corrupted or not a table of this kind. Thrown by the
// readers of file.hpp, pairs.hpp and table.hpp; caught where a table is opened or probed.
struct TableError {
    std::string reason;
};

[[noreturn]] void refuse(std::string reason);

// Bytes of a table: the whole mapped file, or any bytes a test or fuzzer hands in.
struct TableBytes {
    std::span<const u8> bytes;

    std::size_t size() const { return bytes.size(); }

    // Refuses the file unless [offset, offset + length) lies inside it.
    void require(std::size_t offset, std::size_t length) const {
        if (offset > bytes.size() || length > bytes.size() - offset) [[unlikely]]
            refuse("truncated: a read at byte " + std::to_string(offset) + " passes the end");
    }
    u8 u8_at(std::size_t offset) const {
        require(offset, 1);
        return bytes[offset];
    }
    u16 le16(std::size_t offset) const {
        require(offset, 2);
        return static_cast<u16>(bytes[offset] | bytes[offset + 1] << 8);
    }
    u32 le32(std::size_t offset) const {
        require(offset, 4);
        return u32{bytes[offset]} | u32{bytes[offset + 1]} << 8 | u32{bytes[offset + 2]} << 16 |
               u32{bytes[offset + 3]} << 24;
    }
    u32 be32(std::size_t offset) const {
        require(offset, 4);
        return u32{bytes[offset]} << 24 | u32{bytes[offset + 1]} << 16 |
               u32{bytes[offset + 2]} << 8 | u32{bytes[offset + 3]};
    }
    u64 be64(std::size_t offset) const { return u64{be32(offset)} << 32 | be32(offset + 4); }
};

// A read-only private mapping of a whole file, unmapped when dropped. The kernel pages in only
// what probes touch, so a set of many gigabytes costs address space, not memory.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

    // Maps the file at `path`, or refuses with the system's reason.
    static MappedFile open(const std::string& path);

    TableBytes bytes() const { return {{static_cast<const u8*>(address_), size_}}; }

private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace kestrovane::tb
