#include "filter/decompress/byte_source.h"

#include <unistd.h>

#include <cerrno>

#include "platform/failure.h"
#include "platform/file_access.h"

namespace pelmark {

std::size_t InputFileSource::Read(char* buffer, std::size_t capacity) {
    return file_.ReadSome(buffer, capacity);
}

std::size_t DescriptorSource::Read(char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t got = ::read(descriptor_, buffer, capacity);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw Failure(u"Stream read error. " + SystemErrorText(errno));
    }
}

}  // namespace pelmark
