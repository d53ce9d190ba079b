// A regular file's bytes mapped read-only, so that they are read where the system caches
// them instead of being copied out first. Another program may shrink the file meanwhile;
// reading a mapped page past its new end then raises SIGBUS, which would end the process.
// A thread that reads inside a FileMapping::Reading scope gets zeros there instead, and the
// mapping no longer reports itself intact, so that the reader can discard what it read and
// go back to reading the file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pelmark {

class InputFile;

class FileMapping {
public:
    /// Maps the bytes `file` (a regular file) holds now, from where its reading starts on.
    /// Not mapped when the file is empty
    /// or the system cannot map it. `file` must outlive the mapping.
    explicit FileMapping(const InputFile& file);
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    bool Mapped() const { return data_ != nullptr; }
    const char* data() const { return data_; }
    std::uint64_t size() const { return size_; }
    /// True while what was read of it is the file's: no read inside a Reading scope has
    /// found a page the file no longer has (its bytes read as zeros from then on), and the
    /// file is no shorter than the mapping (the part of its last page that it lost reads as
    /// zeros without a bus error). Asks the system for the file's size.
    bool Intact() const;

    /// While one lives, a bus error that the calling thread meets inside `mapping` is
    /// caught. Scopes nest; each thread has its own.
    class Reading {
    public:
        explicit Reading(const FileMapping& mapping);
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        const FileMapping* outer_;
    };

private:
    friend struct BusErrorHandler;
    int fd_ = -1;
    void* mapped_ = nullptr;  ///< from a page boundary at or before data_
    std::size_t mappedLength_ = 0;
    const char* data_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t end_ = 0;  ///< the file's size when mapped
    mutable std::atomic<bool> damaged_{false};
};

}  // namespace pelmark
