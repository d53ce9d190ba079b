// A named file read as it grows, the way `tail -F` follows a log: after its end the read
// waits for more; a file renamed away and replaced under the name is read to its end, then
// the new one from its start; a file cut in place is read again from its start; a name
// that leads nowhere is waited on until a file comes back under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_watch.h"
#include "platform/unique_descriptor.h"

namespace pelmark {

class StopSignal;

/// What one read of a growing input gave.
struct GrowingRead {
    enum class Event {
        Data,       ///< `size` bytes, following those before
        NewFile,    ///< another file has the name: the bytes after start it (decide its
                    ///< encoding again)
        Truncated,  ///< the file was cut: the bytes after are read again from its start
        Removed,    ///< the name leads nowhere; the next read waits for a file to come
        Stopped,    ///< the stop signal ended a wait
    };
    Event event = Event::Data;
    std::size_t size = 0;  ///< bytes read; 0 unless Data
};

/// A source of bytes that may grow while it is read, as the run's reading sees it.
class GrowingInput {
public:
    virtual ~GrowingInput() = default;
    /// What is there, up to `capacity` bytes; waits while there is nothing, and says an
    /// event by itself (size 0). Each event is said once.
    virtual GrowingRead Read(char* buffer, std::size_t capacity) = 0;
};

struct GrowingFileOptions {
    FileWatchOptions watch;
    /// Called on the reading thread each time a read is about to wait (every poll tick
    /// when polling): the input has been read to its end.
    std::function<void()> beforeWait;
};

class GrowingFile : public GrowingInput {
public:
    /// Opens `path` (a regular file) to be read from its start; waits end when `stop` is
    /// raised. Throws Failure "Cannot open file "<full path>". <system text>", or "...
    /// Not a regular file".
    GrowingFile(const std::string& path, const StopSignal& stop, GrowingFileOptions options = {});
    /// Goes on where another reader stopped: `file` is open on `path` (a regular file) and
    /// its first `offset` bytes have been read. If the name has come to lead elsewhere
    /// meanwhile, the rest of `file` is read first, then the new file, as for a rotation.
    GrowingFile(UniqueDescriptor file, std::uint64_t offset, const std::string& path,
                const StopSignal& stop, GrowingFileOptions options = {});

    /// `capacity` is above 0. The stop ends waits only: bytes that are there are given
    /// even after it (the run's own stop flag ends a run that is still reading). Throws Failure
    /// "Stream read error on "<full path>". <system text>" on a read error.
    GrowingRead Read(char* buffer, std::size_t capacity) override;

    /// The full path messages show.
    const std::string& Path() const { return path_; }
    /// True when waits poll rather than follow the system's events.
    bool Polls() const { return watch_.Polls(); }

private:
    /// The file that now has the name, when it is a regular file that opens.
    UniqueDescriptor OpenName() const;
    void Follow(UniqueDescriptor file, std::uint64_t offset = 0);
    /// Throws the open failure unless `file` is open on a regular file.
    void Accept(const UniqueDescriptor& file, const std::string& path) const;
    /// Waits for a change; false when the stop ended the wait.
    bool AwaitChange();

    std::string path_;
    const StopSignal& stop_;
    GrowingFileOptions options_;
    FileWatch watch_;
    UniqueDescriptor file_;     ///< the file being read; none while the name leads nowhere
    std::uint64_t offset_ = 0;  ///< bytes of file_ read
};

}  // namespace pelmark
