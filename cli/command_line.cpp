#include "cli/command_line.h"

#include <sstream>

#include "platform/utf.h"

namespace pelmark {

const char kUsage[] =
    "Usage: pelmark-filter [OPTION]... FILE\n"
    "Print the lines of FILE that meet every criterion given.\n"
    "\n"
    "  --starts-with=TEXT  --ends-with=TEXT  --contains=TEXT  --lacks=TEXT  --regex=PATTERN\n"
    "  --case-sensitive=LIST   comma-separated subset of starts,ends,contains,lacks,regex\n"
    "  --encoding=auto|ansi|utf-8|utf-16le|utf-16be   default auto\n"
    "  --output=FILE     keep the lines, then save them as UTF-8 with CR LF breaks\n"
    "  --stats           print the elapsed time and the line counts on standard error\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 when a line was kept, 1 when none, 2 on any failure.\n";

namespace {

std::u16string Utf16Argument(const std::string& value) {
    if (FindInvalidUtf8(value) != kUtf8Valid)
        throw CommandLineError{"arguments must be valid UTF-8"};
    std::u16string text;
    AppendValidUtf8AsUtf16(text, value);
    return text;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool haveFile = false;
    bool optionsEnded = false;
    FilterCriteria& criteria = line.request.criteria;
    for (const std::string& arg : args) {
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (haveFile) throw CommandLineError{"only one FILE may be given"};
            Utf16Argument(arg);  // the path too must be valid UTF-8
            line.request.path = arg;
            haveFile = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const bool hasValue = eq != std::string::npos;
        const std::string value = hasValue ? arg.substr(eq + 1) : std::string();
        auto need = [&] {
            if (!hasValue) throw CommandLineError{"option '" + name + "' needs a value"};
        };
        if (name == "--starts-with") {
            need(); criteria.startsWith.text = Utf16Argument(value);
        } else if (name == "--ends-with") {
            need(); criteria.endsWith.text = Utf16Argument(value);
        } else if (name == "--contains") {
            need(); criteria.contains.text = Utf16Argument(value);
        } else if (name == "--lacks") {
            need(); criteria.lacks.text = Utf16Argument(value);
        } else if (name == "--regex") {
            need(); criteria.regex.text = Utf16Argument(value);
        } else if (name == "--case-sensitive") {
            need();
            std::stringstream list(value);
            std::string item;
            while (std::getline(list, item, ',')) {
                if (item == "starts") criteria.startsWith.caseSensitive = true;
                else if (item == "ends") criteria.endsWith.caseSensitive = true;
                else if (item == "contains") criteria.contains.caseSensitive = true;
                else if (item == "lacks") criteria.lacks.caseSensitive = true;
                else if (item == "regex") criteria.regex.caseSensitive = true;
                else if (!item.empty())
                    throw CommandLineError{"unknown criterion '" + item + "' in --case-sensitive"};
            }
        } else if (name == "--encoding") {
            need();
            EncodingChoice& choice = line.request.encoding;
            if (value == "auto") choice = EncodingChoice::AutoDetect;
            else if (value == "ansi") choice = EncodingChoice::Ansi;
            else if (value == "utf-8") choice = EncodingChoice::Utf8;
            else if (value == "utf-16le") choice = EncodingChoice::Utf16Le;
            else if (value == "utf-16be") choice = EncodingChoice::Utf16Be;
            else throw CommandLineError{"unknown encoding '" + value + "'"};
        } else if (name == "--output") {
            need();
            if (value.empty()) throw CommandLineError{"--output needs a file name"};
            Utf16Argument(value);
            line.output = value;
        } else if (name == "--stats" && !hasValue) {
            line.stats = true;
        } else if (name == "--help" && !hasValue) {
            line.help = true;
        } else if (name == "--version" && !hasValue) {
            line.version = true;
        } else {
            throw CommandLineError{"unknown option '" + arg + "'"};
        }
    }
    if (!haveFile && !line.help && !line.version) throw CommandLineError{"missing FILE"};
    return line;
}

}  // namespace pelmark
