#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pelmark {
namespace {

bool standIn[3] = {false, false, false};

}  // namespace

std::vector<bool> OccupyClosedStandardDescriptors() {
    std::vector<bool> closed(3, false);
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closed[fd] = true;
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {  // cannot happen: the lowest free number is fd
            ::dup2(null, fd);
            ::close(null);
        }
        standIn[fd] = true;
    }
    return closed;
}

bool IsStandInDescriptor(int fd) { return fd >= 0 && fd < 3 && standIn[fd]; }

std::u16string StandardDescriptorName(int fd) {
    switch (fd) {
        case 0:
            return u"standard input";
        case 1:
            return u"standard output";
        default:
            return u"standard error";
    }
}

}  // namespace pelmark
