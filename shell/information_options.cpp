#include "shell/information_options.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/file_access.h"
#include "platform/file_write.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

constexpr std::string_view kUsage =
    "Usage: pelmark [FILE]\n"
    "Open the Pelmark window, which filters the lines of a text file; with FILE, that file\n"
    "is loaded as if it were dropped on the window.\n"
    "\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "To filter files from the command line, see pelmark-filter --help.\n";

}  // namespace

std::optional<int> AnswerInformationOptions(int argc, char** argv, const char* version) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument != "--help" && argument != "--version") continue;
        const std::string text =
            argument == "--help" ? std::string(kUsage) : "pelmark " + std::string(version) + "\n";
        if (const int error = WriteAll(STDOUT_FILENO, text); error != 0) {
            const std::string message = "pelmark: Cannot write to standard output. " +
                                        Utf16ToUtf8(SystemErrorText(error)) + ".\n";
            std::fwrite(message.data(), 1, message.size(), stderr);
            return 2;
        }
        return 0;
    }
    return std::nullopt;
}

}  // namespace pelmark
