#include "identity/elf_section.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace pelmark {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

/// Reads exactly `size` bytes at `offset`; an errno value, or ENOEXEC when the file ends.
int ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
    out.assign(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOEXEC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::uint64_t Little(const std::string& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

}  // namespace

int ReadElfSection(const std::string& path, const std::string& name, std::string& out) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    std::string header;
    if (const int error = ReadAt(fd.get(), 0, 64, header)) return error;
    if (std::memcmp(header.data(),
                    "\x7F"
                    "ELF",
                    4) != 0 ||
        header[5] != 1)
        return ENOEXEC;
    const bool wide = header[4] == 2;
    if (!wide && header[4] != 1) return ENOEXEC;
    // Offsets of e_shoff, e_shentsize, e_shnum and e_shstrndx in the two classes.
    const std::uint64_t tableOffset = wide ? Little(header, 0x28, 8) : Little(header, 0x20, 4);
    const std::size_t entrySize = Little(header, wide ? 0x3A : 0x2E, 2);
    const std::size_t count = Little(header, wide ? 0x3C : 0x30, 2);
    const std::size_t namesIndex = Little(header, wide ? 0x3E : 0x32, 2);
    const std::size_t minimumEntry = wide ? 64 : 40;
    if (tableOffset == 0 || count == 0 || entrySize < minimumEntry || namesIndex >= count)
        return ENOEXEC;
    std::string table;
    if (const int error = ReadAt(fd.get(), tableOffset, entrySize * count, table)) return error;
    struct Section {
        std::uint32_t nameOffset;
        std::uint64_t offset;
        std::uint64_t size;
    };
    auto sectionAt = [&](std::size_t i) {
        const std::size_t at = i * entrySize;
        return wide ? Section{static_cast<std::uint32_t>(Little(table, at, 4)),
                              Little(table, at + 0x18, 8), Little(table, at + 0x20, 8)}
                    : Section{static_cast<std::uint32_t>(Little(table, at, 4)),
                              Little(table, at + 0x10, 4), Little(table, at + 0x14, 4)};
    };
    const Section names = sectionAt(namesIndex);
    if (names.size > (1u << 24)) return ENOEXEC;
    std::string nameBytes;
    if (const int error = ReadAt(fd.get(), names.offset, names.size, nameBytes)) return error;
    for (std::size_t i = 0; i < count; ++i) {
        const Section section = sectionAt(i);
        if (section.nameOffset >= nameBytes.size()) continue;
        if (std::strncmp(nameBytes.c_str() + section.nameOffset, name.c_str(),
                         nameBytes.size() - section.nameOffset) != 0)
            continue;
        if (section.size == 0) return ENODATA;
        if (section.size > (1u << 16)) return ENOEXEC;  // a version block is under 64 KiB
        return ReadAt(fd.get(), section.offset, section.size, out);
    }
    return ENODATA;
}

}  // namespace pelmark
