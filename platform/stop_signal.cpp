#include "platform/stop_signal.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>

#include "platform/failure.h"
#include "platform/file_access.h"

namespace pelmark {

StopSignal::StopSignal() : event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!event_) throw Failure(SystemErrorText(errno));
}

void StopSignal::Raise() const noexcept {
    // The counter is never read down, so the descriptor stays readable. A full counter
    // (EAGAIN) is raised already.
    const std::uint64_t one = 1;
    const int saved = errno;  // a signal handler leaves errno as it found it
    [[maybe_unused]] const auto written = ::write(event_.Get(), &one, sizeof one);
    errno = saved;
}

bool StopSignal::Raised() const {
    pollfd entry{event_.Get(), POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN);
}

}  // namespace pelmark
