#include "tb/file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kestrovane::tb {

void refuse(std::string reason) { throw TableError{std::move(reason)}; }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    std::swap(address_, other.address_);
    std::swap(size_, other.size_);
    return *this;
}

MappedFile::~MappedFile() {
    if (address_ != nullptr) munmap(address_, size_);
}

MappedFile MappedFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) refuse(std::strerror(errno));
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        ::close(fd);
        refuse("not a regular, non-empty file");
    }
    MappedFile file;
    file.size_ = static_cast<std::size_t>(status.st_size);
    void* address = mmap(nullptr, file.size_, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping keeps the file open; the descriptor is not needed past this point.
    ::close(fd);
    if (address == MAP_FAILED) refuse(std::strerror(errno));
    file.address_ = address;
    // Probes jump across the file: read-ahead would only fill memory with pages never asked for.
    madvise(address, file.size_, MADV_RANDOM);
    return file;
}

}  // namespace kestrovane::tb
