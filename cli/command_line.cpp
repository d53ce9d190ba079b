#include "cli/command_line.h"

#include <getopt.h>

#include <set>
#include <sstream>

#include "platform/utf.h"

namespace pelmark {

const char kUsage[] =
    "Usage: pelmark-filter [OPTION]... [FILE]\n"
    "Print the lines of FILE that meet every criterion given, unchanged and in file order.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "Criteria (each at most once):\n"
    "      --starts-with=TEXT     keep lines that start with TEXT\n"
    "      --ends-with=TEXT       keep lines that end with TEXT\n"
    "      --contains=TEXT        keep lines that contain TEXT\n"
    "      --lacks=TEXT           keep lines that do not contain TEXT\n"
    "      --regex=PATTERN        keep lines that match the regular expression PATTERN\n"
    "      --case-sensitive=LIST  comma-separated subset of starts,ends,contains,lacks,regex;\n"
    "                             criteria not named here ignore case (ASCII letters only)\n"
    "\n"
    "Input:\n"
    "      --encoding=auto|ansi|utf-8|utf-16le|utf-16be   default auto\n"
    "  Auto Detect: a byte-order mark decides; otherwise a file below 10,000,000 bytes\n"
    "  that is valid UTF-8 is read as UTF-8, and larger files and pipes are read as ANSI.\n"
    "  ANSI is the locale's character set: UTF-8 in a UTF-8 locale, otherwise the Windows\n"
    "  code page of the locale's language.\n"
    "\n"
    "Output:\n"
    "      --output=FILE          once the whole input is read, save the kept lines in FILE\n"
    "                             as UTF-8 with a byte-order mark and CR LF between lines\n"
    "  -c, --count                print only the number of kept lines\n"
    "  -q, --quiet                print nothing; exit 0 at the first kept line\n"
    "  -n, --line-number          print each line's number in the file and a colon first\n"
    "      --line-buffered        write each kept line as soon as it is found (the default\n"
    "                             when standard output is a terminal); lines printed before\n"
    "                             a decoding error stay printed\n"
    "      --stats                print the elapsed time and the line counts on standard error\n"
    "  -h, --help                 show this help and exit\n"
    "  -V, --version              show the version and exit\n"
    "\n"
    "Printed lines are UTF-8, each followed by LF.\n"
    "Exit status: 0 when a line was kept, 1 when none, 2 on any failure.\n";

namespace {

enum LongOnly {
    kStartsWith = 256,
    kEndsWith,
    kContains,
    kLacks,
    kRegex,
    kCaseSensitive,
    kEncoding,
    kOutput,
    kStats,
    kLineBuffered,
};

const option kOptions[] = {
    {"starts-with", required_argument, nullptr, kStartsWith},
    {"ends-with", required_argument, nullptr, kEndsWith},
    {"contains", required_argument, nullptr, kContains},
    {"lacks", required_argument, nullptr, kLacks},
    {"regex", required_argument, nullptr, kRegex},
    {"case-sensitive", required_argument, nullptr, kCaseSensitive},
    {"encoding", required_argument, nullptr, kEncoding},
    {"output", required_argument, nullptr, kOutput},
    {"stats", no_argument, nullptr, kStats},
    {"line-buffered", no_argument, nullptr, kLineBuffered},
    {"count", no_argument, nullptr, 'c'},
    {"quiet", no_argument, nullptr, 'q'},
    {"line-number", no_argument, nullptr, 'n'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

std::string OptionName(int code) {
    for (const option& o : kOptions)
        if (o.val == code) return std::string("--") + o.name;
    return {};
}

std::u16string Utf16Argument(const std::string& value, const std::string& what) {
    if (FindInvalidUtf8(value) != kUtf8Valid) throw CommandLineError{what + " is not valid UTF-8"};
    std::u16string text;
    AppendValidUtf8AsUtf16(text, value);
    return text;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, bool stdinIsTerminal) {
    // getopt_long works on a writable argv; its messages name the program by argv[0].
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.emplace_back("pelmark-filter");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    CommandLine line;
    FilterCriteria& criteria = line.request.criteria;
    std::set<int> seen;  // criteria given so far
    bool encodingGiven = false;
    optind = 0;  // a full restart, also of glibc's internal state
    opterr = 1;
    for (;;) {
        const int code =
            getopt_long(static_cast<int>(storage.size()), argv.data(), "cqnhV", kOptions, nullptr);
        if (code == -1) break;
        const std::string value = optarg ? optarg : "";
        auto setCriterion = [&](Criterion& criterion) {
            if (!seen.insert(code).second)
                throw CommandLineError{"option '" + OptionName(code) + "' given twice"};
            criterion.text = Utf16Argument(value, "the value of " + OptionName(code));
        };
        switch (code) {
            case kStartsWith:
                setCriterion(criteria.startsWith);
                break;
            case kEndsWith:
                setCriterion(criteria.endsWith);
                break;
            case kContains:
                setCriterion(criteria.contains);
                break;
            case kLacks:
                setCriterion(criteria.lacks);
                break;
            case kRegex:
                setCriterion(criteria.regex);
                break;
            case kCaseSensitive: {
                std::stringstream list(value);
                std::string item;
                while (std::getline(list, item, ',')) {
                    if (item == "starts")
                        criteria.startsWith.caseSensitive = true;
                    else if (item == "ends")
                        criteria.endsWith.caseSensitive = true;
                    else if (item == "contains")
                        criteria.contains.caseSensitive = true;
                    else if (item == "lacks")
                        criteria.lacks.caseSensitive = true;
                    else if (item == "regex")
                        criteria.regex.caseSensitive = true;
                    else if (!item.empty())
                        throw CommandLineError{"unknown criterion '" + item +
                                               "' in --case-sensitive"};
                }
                break;
            }
            case kEncoding: {
                if (encodingGiven) throw CommandLineError{"option '--encoding' given twice"};
                encodingGiven = true;
                EncodingChoice& choice = line.request.encoding;
                if (value == "auto")
                    choice = EncodingChoice::AutoDetect;
                else if (value == "ansi")
                    choice = EncodingChoice::Ansi;
                else if (value == "utf-8")
                    choice = EncodingChoice::Utf8;
                else if (value == "utf-16le")
                    choice = EncodingChoice::Utf16Le;
                else if (value == "utf-16be")
                    choice = EncodingChoice::Utf16Be;
                else
                    throw CommandLineError{"unknown encoding '" + value + "'"};
                break;
            }
            case kOutput:
                if (line.output) throw CommandLineError{"option '--output' given twice"};
                if (value.empty()) throw CommandLineError{"option '--output' needs a file name"};
                Utf16Argument(value, "the value of --output");
                line.output = value;
                break;
            case kStats:
                line.stats = true;
                break;
            case kLineBuffered:
                line.lineBuffered = true;
                break;
            case 'c':
                line.count = true;
                break;
            case 'q':
                line.quiet = true;
                break;
            case 'n':
                line.lineNumbers = true;
                break;
            case 'h':
                line.help = true;
                break;
            case 'V':
                line.version = true;
                break;
            default:
                throw CommandLineError{};  // getopt_long has said what is wrong
        }
    }
    if (line.help || line.version) return line;

    const int operands = static_cast<int>(storage.size()) - optind;
    if (operands > 1) throw CommandLineError{"only one FILE may be given"};
    if (operands == 1) {
        const std::string file = argv[optind];
        Utf16Argument(file, "the FILE argument");
        line.request.path = file;
    } else if (stdinIsTerminal) {
        throw CommandLineError{"missing FILE (or - for standard input)"};
    } else {
        line.request.path = "-";
    }
    if (line.quiet && line.output)
        throw CommandLineError{"options '--quiet' and '--output' cannot be combined"};
    if (line.lineNumbers && line.output)
        throw CommandLineError{
            "options '--line-number' and '--output' cannot be combined; the saved lines stay "
            "unchanged"};
    return line;
}

}  // namespace pelmark
