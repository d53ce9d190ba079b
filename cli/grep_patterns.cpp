#include "cli/grep_patterns.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/command_line.h"
#include "platform/file_access.h"
#include "platform/unique_descriptor.h"
#include "platform/utf.h"

namespace pelmark {

void AddPatternLines(std::vector<std::string>& patterns, const std::string& value) {
    std::size_t start = 0;
    for (std::size_t end; (end = value.find('\n', start)) != std::string::npos; start = end + 1)
        patterns.push_back(value.substr(start, end - start));
    patterns.push_back(value.substr(start));
}

void AddPatternFile(std::vector<std::string>& patterns, const std::string& path) {
    const bool standardInput = path == "-";
    UniqueDescriptor own;
    if (!standardInput) own = UniqueDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = standardInput ? STDIN_FILENO : own.Get();
    std::string text;
    int error = fd < 0 ? errno : 0;
    char buffer[65536];
    while (error == 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            error = errno;
    }
    if (error != 0)
        throw CommandLineError{(standardInput ? "(standard input)" : path) + ": " +
                               Utf16ToUtf8(SystemErrorText(error))};
    if (text.empty()) return;
    if (text.back() == '\n') text.pop_back();  // the last line's end starts no pattern
    AddPatternLines(patterns, text);
}

}  // namespace pelmark
