#include "cli/input_runs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "cli/input_walk.h"
#include "cli/match_highlight.h"
#include "cli/printing_sink.h"
#include "cli/stream_sink.h"
#include "filter/criteria_matcher.h"
#include "filter/regex_criterion.h"
#include "platform/ansi_code_page.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

// "-" is read from the descriptor the program was given; grep's name for it is kept.
constexpr std::string_view kStandardInputName = "(standard input)";

PrintMode ModeOf(const CommandLine& commandLine) {
    if (commandLine.filesWithMatches) return PrintMode::FilesWithMatch;
    if (commandLine.filesWithoutMatch) return PrintMode::FilesWithoutMatch;
    if (commandLine.count) return PrintMode::Count;
    return PrintMode::Lines;
}

// The errno of opening `path` for reading, 0 when it opens. Without waiting for a writer
// of a named pipe.
int OpenError(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

// Threads pay once a file holds several of the chunks they share out; for the many small
// files of a folder, starting them costs more than the reading itself.
bool ThreadsPay(const std::string& path, const FilterRunOptions& options) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
    return static_cast<std::uint64_t>(info.st_size) >= 4 * std::uint64_t{options.chunkSize};
}

bool PatternCompiles(const FilterCriteria& criteria) {
    if (!criteria.regex.Filled()) return true;
    RegexCriterion pattern(criteria.regex.text, criteria.regex.caseSensitive);
    return pattern.TryCompile();
}

}  // namespace

void ReportInputError(std::string_view name, std::string_view reason) {
    std::string line = "pelmark-filter: ";
    line.append(name);
    line += ": ";
    line.append(reason);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

bool NamesInputs(const CommandLine& commandLine) {
    if (commandLine.withFileName) return *commandLine.withFileName;
    return commandLine.walkCurrentFolder || commandLine.inputs.size() > 1 ||
           IsFolderOperand(commandLine.inputs.front());
}

InputTotals RunInputs(const CommandLine& commandLine, PrintedOutput& output,
                      const LinePrefix& prefix, const FilterRunOptions& runOptions) {
    InputTotals totals;
    // A pattern error is the run's, not a file's: it ends the run at the first line that
    // reaches the pattern, as with one input.
    const bool patternCompiles = PatternCompiles(commandLine.request.criteria);
    FilterRequest request = commandLine.request;
    // The system's character set, looked up once instead of for each file of a folder.
    FilterRunOptions sharedOptions = runOptions;
    if (sharedOptions.reader.ansiCodePage == 0)
        sharedOptions.reader.ansiCodePage = SystemAnsiCodePage();
    const PrintMode mode = ModeOf(commandLine);
    const PrintLimits limits{.maxCount = commandLine.maxCount,
                             .before = commandLine.before,
                             .after = commandLine.after,
                             .groups = mode == PrintMode::Lines && commandLine.contextGiven};
    if (limits.maxCount == 0) return totals;  // no line may be kept: nothing is read
    // Context needs the lines that are not kept as well: the run hands over every line,
    // and the sink keeps those the criteria match.
    std::optional<CriteriaMatcher> selector;
    if (mode == PrintMode::Lines && !commandLine.quiet && (limits.before > 0 || limits.after > 0)) {
        selector.emplace(request.criteria);
        request.criteria = FilterCriteria{};
    }
    std::optional<MatchHighlighter> highlighter;
    if (mode == PrintMode::Lines && !prefix.Colours().match.empty())
        highlighter.emplace(commandLine.request.criteria);
    const auto fail = [&](std::string_view name, std::string_view reason) {
        output.Flush();  // what came before the failure shows before its message
        ReportInputError(name, reason);
        totals.inputFailed = true;
    };
    WalkInputs(commandLine.inputs, commandLine.walkCurrentFolder, [&](const WalkedInput& input) {
        if (input.loop) {
            output.Flush();
            ReportInputError("warning: " + input.name, "recursive directory loop");
            return true;
        }
        if (input.error != 0) {
            fail(input.name, Utf16ToUtf8(SystemErrorText(input.error)));
            return true;
        }
        const bool standardInput = input.name == "-";
        const std::string_view name = standardInput ? kStandardInputName : input.name;
        request.path = standardInput ? "/dev/stdin" : input.name;
        FilterRunOptions options = sharedOptions;
        options.readAhead = options.readAhead && ThreadsPay(request.path, options);
        try {
            if (commandLine.quiet) {
                QuietSink sink;
                totals.read += RunFilter(request, sink, options);
                if (sink.KeptAny()) ++totals.kept;
                return totals.kept == 0;  // the first kept line ends the whole run
            }
            PrintingSink sink(output, prefix, mode, name, limits, selector ? &*selector : nullptr,
                              highlighter ? &*highlighter : nullptr);
            totals.read += RunFilter(request, sink, options);
            totals.kept += sink.Count();
        } catch (const Failure& failure) {
            if (!patternCompiles || output.WriteFailed()) throw;
            // A file that cannot be opened is named with the system's reason alone; it is
            // looked for only after a failure, which saves an open on every other file.
            const int error = standardInput ? 0 : OpenError(request.path);
            fail(name, Utf16ToUtf8(error != 0 ? SystemErrorText(error)
                                              : WithFullStop(failure.Message())));
        }
        return true;
    });
    return totals;
}

}  // namespace pelmark
