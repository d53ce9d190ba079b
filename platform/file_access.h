// Files as the engine sees them: opening for reading with the program's failure messages,
// sizes from the directory entry, full paths for messages, and the system's error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/stop_flag.h"
#include "platform/unique_descriptor.h"

namespace pelmark {

/// The absolute, lexically normalised form of `path` (links are not resolved);
/// an empty path stays empty.
std::string FullPathOf(const std::string& path);

/// The system's text for an errno value, e.g. "No such file or directory".
std::u16string SystemErrorText(int error);

/// Size in bytes from the directory entry, or -1 when there is none.
std::int64_t FileSizeOf(const std::string& path);

/// True when `path` names a regular file (links followed). Like FileSizeOf and InputFile,
/// it looks at FullPathOf(path).
bool IsRegularFile(const std::string& path);

/// What the system says of a file: a regular file's size and identity, or that it is
/// something else (a pipe, a device, a folder) or cannot be looked at.
struct FileStatus {
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool regular = false;  ///< false: anything else, or a file that cannot be looked at
};

/// The status of what `path` names, links followed (a relative path from the current
/// folder).
FileStatus FileStatusAt(const std::string& path);
/// The status of the open descriptor `fd`; -1 gives the status of nothing.
FileStatus FileStatusOf(int fd);
/// True when both are the same regular file, by whatever names.
bool SameFile(const FileStatus& a, const FileStatus& b);
/// The errno of opening `path` for reading, 0 when it opens; without waiting for a writer
/// of a named pipe.
int OpenError(const std::string& path);

/// Opens `entry` of the open folder `folder` for reading as a walk reads what it lists: a
/// symbolic link is not followed (the open fails with ELOOP, so an entry swapped for a link
/// after the listing is not read through it) and a pipe is not waited on. Returns the
/// descriptor, or none with errno set.
UniqueDescriptor OpenFolderEntry(int folder, const char* entry);

/// A file opened for reading; other programs may go on reading and writing it. Regular
/// files, pipes, terminals and /dev/null are read; a pipe with no writer reads as empty.
/// A descriptor handed over (standard input) may also be a socket, read like a pipe.
class InputFile {
public:
    /// Throws Failure "Cannot open file "<full path>". <system text>"; a folder fails too,
    /// and so does a device ("... Not a regular file"), whose data may never end.
    explicit InputFile(const std::string& path);
    /// Reads the open `descriptor` (through a copy) from where it stands: the file starts
    /// at its current offset, and offsets given to ReadAt count from there. `name` stands
    /// for it in messages. Throws as the other constructor does.
    InputFile(int descriptor, const std::string& name);
    /// Takes over `descriptor`, just opened on a regular file of `size` bytes as its status
    /// said and not read yet (as OpenFolderEntry gives it, once the caller has seen that it
    /// is regular): reading starts at its beginning, with no further system call before the
    /// first read, and a read that stops short exactly at `size` ends the file without
    /// another read to see it end. `name` stands for it in messages, as FullPathOf(name).
    InputFile(UniqueDescriptor descriptor, const std::string& name, std::uint64_t size);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    /// Reads until `size` bytes or the end of the file; returns the count (0 at the end).
    /// Throws Failure "Stream read error on "<full path>". <system text>" when the system
    /// reports a read error.
    std::size_t Read(char* buffer, std::size_t size);
    /// Reads what is there, waiting only while nothing is: at most `size` bytes, 0 at the
    /// end of the file. Throws as Read does.
    std::size_t ReadSome(char* buffer, std::size_t size);
    /// Reads like Read, from `offset` on, without moving the position Read goes on from.
    /// Several threads may call it at once. Only for a regular file.
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size);
    /// True when the file opened is a regular file, which has an end and can be read at
    /// any offset.
    bool IsRegular() const { return regular_; }
    /// The size the open file has now from where reading started, from the system; 0 when
    /// it cannot tell.
    std::uint64_t Size() const;
    /// From now on, a read that waits for a pipe or a terminal looks at `stop` a few times
    /// a second and throws Stopped once it is set. Regular files never wait.
    void WatchStop(const StopFlag* stop) { stop_ = stop; }

private:
    friend class FileMapping;  // maps the open file
    /// Takes the open fd_ when it is a kind of file that can be read; throws otherwise.
    void Accept(const std::string& path);
    /// Waits until the file has bytes or has ended, looking at stop_ meanwhile.
    void AwaitInput() const;
    /// Waits for a descriptor handed over non-blocking to have bytes; throws Stopped.
    void AwaitReadable() const;
    /// Read, from `offset` on when there is one, else from the current position.
    std::size_t ReadFully(char* buffer, std::size_t size, std::optional<std::uint64_t> offset);
    [[noreturn]] void ThrowReadError(int error) const;
    std::string path_;  ///< as given; messages show FullPathOf(path_)
    int fd_ = -1;
    bool regular_ = false;
    std::uint64_t start_ = 0;  ///< the offset reading started at (a descriptor handed over)
    /// The size the file's status gave before it was read; none: unknown.
    std::optional<std::uint64_t> statusSize_;
    std::uint64_t readTo_ = 0;  ///< bytes Read and ReadSome have read
    const StopFlag* stop_ = nullptr;
};

/// "Cannot open file "<full path>". <system text>"
std::u16string CannotOpenMessage(const std::string& path, int error);
/// "Cannot create file "<full path>". <system text>"
std::u16string CannotCreateMessage(const std::string& path, int error);

}  // namespace pelmark
