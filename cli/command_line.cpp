#include "cli/command_line.h"

#include <getopt.h>

#include <set>
#include <sstream>

#include "cli/grep_patterns.h"
#include "platform/utf.h"

namespace pelmark {

const char kUsage[] =
    "Usage: pelmark-filter [OPTION]... PATTERN [FILE]...\n"
    "  or:  pelmark-filter [OPTION]... CRITERION... [FILE]...\n"
    "Print the lines of each FILE that match PATTERN (or a pattern given with -e or -f) and\n"
    "meet every criterion given, unchanged and in file order. Without a criterion, -e or -f,\n"
    "the first operand is PATTERN. A folder is walked: the regular files beneath it, in name\n"
    "order. With no FILE, or when FILE is -, read standard input (with -r, walk the current\n"
    "folder).\n"
    "\n"
    "Patterns (PCRE regular expressions, as grep -P):\n"
    "  -e, --regexp=PATTERN       use PATTERN; may be repeated, and any may match\n"
    "  -f, --file=FILE            take the patterns from FILE, one a line\n"
    "  -i, --ignore-case          patterns ignore case\n"
    "      --no-ignore-case       patterns heed case (the default)\n"
    "  -F, --fixed-strings        patterns are texts, not expressions\n"
    "  -E, --extended-regexp      accepted: patterns are expressions (the default)\n"
    "  -P, --perl-regexp          accepted: patterns are expressions (the default)\n"
    "  -w, --word-regexp          a match is neither preceded nor followed by a word character\n"
    "  -x, --line-regexp          a match is the whole line\n"
    "  -v, --invert-match         print the lines that the patterns and criteria reject\n"
    "\n"
    "Criteria (each at most once; a line must meet them all):\n"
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
    "  -a, --text                 read binary files as text\n"
    "  -I                         skip binary files (--binary-files=without-match)\n"
    "      --binary-files=TYPE    binary (the default: say that a named binary file\n"
    "                             matches), without-match or text; a file is binary when\n"
    "                             its first 64 KiB hold a NUL byte and no UTF-16 mark\n"
    "                             (for patterns with --encoding=utf-8, also bytes that\n"
    "                             are no UTF-8).\n"
    "                             Beneath a folder, binary files are passed by\n"
    "  -r, --recursive            without FILE, walk the current folder; symbolic links\n"
    "                             are followed only when named as FILE\n"
    "  -R, --dereference-recursive  likewise, following links beneath folders too\n"
    "      --include=GLOB         read only files whose name matches GLOB\n"
    "      --exclude=GLOB         skip files whose name matches GLOB\n"
    "      --exclude-dir=GLOB     skip folders whose name matches GLOB\n"
    "  -g, --glob=GLOB            beneath folders, read only what matches GLOB (a GLOB\n"
    "                             with a / matches the path below the folder); !GLOB\n"
    "                             leaves out; the last that matches decides\n"
    "      --one-file-system      do not walk into folders on other file systems\n"
    "  -s, --no-messages          say nothing of files that cannot be read\n"
    "\n"
    "Output:\n"
    "  -o, --only-matching        print only the matching parts, one a line\n"
    "      --output=FILE          once the whole input is read, save the kept lines in FILE\n"
    "                             as UTF-8 with a byte-order mark and CR LF between lines\n"
    "                             (one input only; FILE - is standard output)\n"
    "  -c, --count                print only the number of kept lines (per file)\n"
    "  -q, --quiet                print nothing; exit 0 at the first kept line\n"
    "  -n, --line-number          print each line's number in the file and a colon first\n"
    "  -H, --with-filename        print each line's file name and a colon first (the\n"
    "                             default with several inputs or a folder)\n"
    "  -h, --no-filename          never print file names before lines\n"
    "      --label=NAME           the name printed for standard input\n"
    "  -l, --files-with-matches   print only the names of files with a kept line\n"
    "  -L, --files-without-match  print only the names of files without a kept line\n"
    "  -Z, --null                 end each printed file name with a NUL byte\n"
    "  -m, --max-count=NUM        stop reading a file after NUM kept lines\n"
    "  -A, --after-context=NUM    print NUM lines after each kept line\n"
    "  -B, --before-context=NUM   print NUM lines before each kept line\n"
    "  -C, --context=NUM          print NUM lines before and after each kept line;\n"
    "                             \"--\" separates groups, \"-\" follows context line numbers\n"
    "      --color[=WHEN], --colour[=WHEN]\n"
    "                             highlight matches, names, numbers and separators;\n"
    "                             WHEN is auto (a terminal, without NO_COLOR), always or\n"
    "                             never\n"
    "      --line-buffered        write each kept line as soon as it is found (the default\n"
    "                             when standard output is a terminal); lines printed before\n"
    "                             a decoding error stay printed\n"
    "      --stats                print the elapsed time and the line counts on standard error\n"
    "      --help                 show this help and exit\n"
    "  -V, --version              show the version and exit\n"
    "\n"
    "Printed lines are UTF-8, each followed by LF. A file that cannot be read is named on\n"
    "standard error and the others are still read.\n"
    "Exit status: 0 when a line was kept, 1 when none, 2 when an input or the run failed\n"
    "(with -q, 0 once a line was kept).\n";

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
    kColour,
    kHelp,
    kNoIgnoreCase,
    kLabel,
    kBinaryFiles,
    kInclude,
    kExclude,
    kExcludeDir,
    kOneFileSystem,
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
    {"null", no_argument, nullptr, 'Z'},
    {"color", optional_argument, nullptr, kColour},
    {"colour", optional_argument, nullptr, kColour},
    {"regexp", required_argument, nullptr, 'e'},
    {"file", required_argument, nullptr, 'f'},
    {"ignore-case", no_argument, nullptr, 'i'},
    {"no-ignore-case", no_argument, nullptr, kNoIgnoreCase},
    {"fixed-strings", no_argument, nullptr, 'F'},
    {"extended-regexp", no_argument, nullptr, 'E'},
    {"perl-regexp", no_argument, nullptr, 'P'},
    {"word-regexp", no_argument, nullptr, 'w'},
    {"line-regexp", no_argument, nullptr, 'x'},
    {"invert-match", no_argument, nullptr, 'v'},
    {"only-matching", no_argument, nullptr, 'o'},
    {"label", required_argument, nullptr, kLabel},
    {"text", no_argument, nullptr, 'a'},
    {"binary-files", required_argument, nullptr, kBinaryFiles},
    {"no-messages", no_argument, nullptr, 's'},
    {"include", required_argument, nullptr, kInclude},
    {"exclude", required_argument, nullptr, kExclude},
    {"exclude-dir", required_argument, nullptr, kExcludeDir},
    {"glob", required_argument, nullptr, 'g'},
    {"one-file-system", no_argument, nullptr, kOneFileSystem},
    {"recursive", no_argument, nullptr, 'r'},
    {"dereference-recursive", no_argument, nullptr, 'R'},
    {"with-filename", no_argument, nullptr, 'H'},
    {"no-filename", no_argument, nullptr, 'h'},
    {"files-with-matches", no_argument, nullptr, 'l'},
    {"files-without-match", no_argument, nullptr, 'L'},
    {"max-count", required_argument, nullptr, 'm'},
    {"after-context", required_argument, nullptr, 'A'},
    {"before-context", required_argument, nullptr, 'B'},
    {"context", required_argument, nullptr, 'C'},
    {"count", no_argument, nullptr, 'c'},
    {"quiet", no_argument, nullptr, 'q'},
    {"line-number", no_argument, nullptr, 'n'},
    {"help", no_argument, nullptr, kHelp},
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

// A count given to -m, -A, -B or -C: digits only; a value too large to hold means no limit.
std::int64_t CountArgument(const std::string& value, const std::string& what) {
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
        throw CommandLineError{"invalid " + what + " '" + value + "'"};
    std::int64_t number = 0;
    for (char digit : value) {
        if (number > (INT64_MAX - 9) / 10) return INT64_MAX;
        number = number * 10 + (digit - '0');
    }
    return number;
}

ColourWhen ColourArgument(const std::string& value) {
    if (value.empty() || value == "auto" || value == "tty" || value == "if-tty")
        return ColourWhen::Auto;
    if (value == "always" || value == "yes" || value == "force") return ColourWhen::Always;
    if (value == "never" || value == "no" || value == "none") return ColourWhen::Never;
    throw CommandLineError{"invalid argument '" + value + "' for '--color'"};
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
    std::optional<std::int64_t> before, after, context;
    std::vector<std::string> patternTexts;  // from -e and -f, as bytes
    optind = 0;                             // a full restart, also of glibc's internal state
    opterr = 1;
    for (;;) {
        const int code = getopt_long(static_cast<int>(storage.size()), argv.data(),
                                     "cqnhVrRHIlLm:A:B:C:e:f:iFEPwxvoaZsg:", kOptions, nullptr);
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
            case 'Z':
                line.nullAfterName = true;
                break;
            case kColour:
                line.colour = ColourArgument(value);
                break;
            case 'r':
                line.recursive = true;
                break;
            case 'H':
                line.withFileName = true;
                break;
            case 'h':
                line.withFileName = false;
                break;
            case 'e':
                line.patternsGiven = true;
                AddPatternLines(patternTexts, value);
                break;
            case 'f':
                line.patternsGiven = true;
                AddPatternFile(patternTexts, value);
                break;
            case 'i':
                line.patterns.ignoreCase = true;
                break;
            case kNoIgnoreCase:
                line.patterns.ignoreCase = false;
                break;
            case 'F':
                line.patterns.fixedStrings = true;
                break;
            case 'E':
            case 'P':
                line.patterns.fixedStrings = false;  // the last of -E, -F and -P counts
                break;
            case 'w':
                line.patterns.wholeWords = true;
                break;
            case 'x':
                line.patterns.wholeLines = true;
                break;
            case 'v':
                criteria.invert = true;
                break;
            case 'o':
                line.onlyMatching = true;
                break;
            case kLabel:
                line.label = value;
                break;
            case 'a':
                line.binaryFiles = BinaryFiles::Text;
                break;
            case 'I':
                line.binaryFiles = BinaryFiles::WithoutMatch;
                break;
            case kBinaryFiles:
                if (value == "binary")
                    line.binaryFiles = BinaryFiles::Binary;
                else if (value == "without-match")
                    line.binaryFiles = BinaryFiles::WithoutMatch;
                else if (value == "text")
                    line.binaryFiles = BinaryFiles::Text;
                else
                    throw CommandLineError{"unknown binary-files type '" + value + "'"};
                break;
            case 's':
                line.noMessages = true;
                break;
            case kInclude:
                line.globs.push_back({WalkGlob::Kind::Include, value});
                break;
            case kExclude:
                line.globs.push_back({WalkGlob::Kind::Exclude, value});
                break;
            case kExcludeDir:
                line.globs.push_back({WalkGlob::Kind::ExcludeDir, value});
                break;
            case 'g':
                line.globs.push_back({WalkGlob::Kind::Glob, value});
                break;
            case kOneFileSystem:
                line.oneFileSystem = true;
                break;
            case 'R':
                line.recursive = true;
                line.followLinks = true;
                break;
            case 'l':
                line.filesWithMatches = true;
                break;
            case 'L':
                line.filesWithoutMatch = true;
                break;
            case 'm':
                line.maxCount = CountArgument(value, "max count");
                break;
            case 'A':
                after = CountArgument(value, "context length");
                break;
            case 'B':
                before = CountArgument(value, "context length");
                break;
            case 'C':
                context = CountArgument(value, "context length");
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
            case kHelp:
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
    // -A and -B win over -C, whatever their order.
    line.before = before.value_or(context.value_or(0));
    line.after = after.value_or(context.value_or(0));
    line.contextGiven = before || after || context;

    // File names are bytes: any name the system gives is taken, UTF-8 or not.
    line.inputs.assign(argv.begin() + optind, argv.end() - 1);
    // Without a criterion, -e or -f, the first operand is the pattern, as with grep.
    if (!line.patternsGiven && seen.empty()) {
        if (line.inputs.empty()) throw CommandLineError{"missing PATTERN (or a criterion)"};
        line.patternsGiven = true;
        AddPatternLines(patternTexts, line.inputs.front());
        line.inputs.erase(line.inputs.begin());
    }
    if (line.patternsGiven) {
        for (const std::string& text : patternTexts)
            line.patterns.patterns.push_back(Utf16Argument(text, "a pattern"));
        criteria.patterns = PatternSetAsRegex(line.patterns);
    }
    if (line.inputs.empty()) {
        if (line.recursive)
            line.walkCurrentFolder = true;
        else if (stdinIsTerminal)
            throw CommandLineError{"missing FILE (or - for standard input)"};
        else
            line.inputs.push_back("-");
    }
    if (line.output && (line.inputs.size() > 1 || line.recursive))
        throw CommandLineError{"option '--output' takes a single FILE"};
    if (line.filesWithMatches && line.filesWithoutMatch)
        throw CommandLineError{
            "options '--files-with-matches' and '--files-without-match' cannot be combined"};
    if (line.output && (line.filesWithMatches || line.filesWithoutMatch))
        throw CommandLineError{
            "options '--files-with-matches', '--files-without-match' and "
            "'--output' cannot be combined"};
    if (line.quiet && line.output)
        throw CommandLineError{"options '--quiet' and '--output' cannot be combined"};
    if (line.lineNumbers && line.output)
        throw CommandLineError{
            "options '--line-number' and '--output' cannot be combined; the saved lines stay "
            "unchanged"};
    return line;
}

}  // namespace pelmark
