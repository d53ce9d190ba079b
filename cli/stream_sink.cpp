#include "cli/stream_sink.h"

#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/file_write.h"

namespace pelmark {

void WriteToStandardOutput(int fd, std::string_view bytes) {
    if (const int error = WriteAll(fd, bytes); error != 0) {
        throw Failure(u"Cannot write to standard output. " + SystemErrorText(error));
    }
}

}  // namespace pelmark
