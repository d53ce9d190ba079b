#include "localisation/restart_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/file_write.h"

namespace pelmark {

std::string QuoteForShell(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string RestartScriptText(const std::string& programPath) {
    const std::string path =
        !programPath.empty() && programPath.front() == '/' ? programPath : "./" + programPath;
    return "#!/bin/sh\n"
           "# This file was created automatically to restart the program.\n"
           "# It is safe to delete this file.\n"
           "sleep 1\n" +
           QuoteForShell(path) + "\n";
}

std::string WriteRestartScript(const std::string& dataFolder, const std::string& programPath) {
    std::string path = dataFolder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kRestartScriptName;
    const std::string text = RestartScriptText(programPath);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    if (fd < 0) throw Failure(CannotCreateMessage(path, errno));
    if (WriteAll(fd, text) != 0) {
        ::close(fd);
        throw Failure(u"Stream write error");
    }
    if (::close(fd) != 0) throw Failure(u"Stream write error");
    return path;
}

}  // namespace pelmark
