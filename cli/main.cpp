// pelmark-filter: filters the lines of files with the same engine and the same results as
// the window. Exit status 0 when a line was kept, 1 when none, 2 on any failure.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/colour.h"
#include "cli/command_line.h"
#include "cli/input_runs.h"
#include "cli/input_walk.h"
#include "cli/limited_sink.h"
#include "cli/line_prefix.h"
#include "cli/named_pipe.h"
#include "cli/printed_output.h"
#include "cli/same_file.h"
#include "cli/stream_sink.h"
#include "filter/results/line_store.h"
#include "filter/results/result_writer.h"
#include "filter/run/filter_run.h"
#include "filter/text/status_text.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/standard_descriptors.h"
#include "platform/tick.h"
#include "platform/utf.h"

namespace {

using namespace pelmark;

const char kTryHelp[] = "Try 'pelmark-filter --help' for more information.\n";

void PrintError(const std::string& text) {
    const std::string line = "pelmark-filter: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int Run(int argc, char** argv) {
    const std::vector<bool> closed = OccupyClosedStandardDescriptors();
    InstallSaveSignalCleanup();
    // A write past the file size limit (ulimit -f) then fails with its reason, reported as
    // any failed write is, instead of ending the program half-way through a file.
    ::signal(SIGXFSZ, SIG_IGN);

    const int stdoutFd = closed[1] ? -1 : STDOUT_FILENO;
    CommandLine commandLine;
    try {
        commandLine = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                       closed[0] || ::isatty(STDIN_FILENO));
    } catch (const CommandLineError& error) {
        if (!error.message.empty()) PrintError(error.message);
        std::fputs(kTryHelp, stderr);
        return 2;
    }
    if (commandLine.help || commandLine.version) {
        WriteToStandardOutput(stdoutFd, commandLine.help ? std::string_view(kUsage)
                                                         : "pelmark-filter " PELMARK_VERSION "\n");
        return 0;
    }

    FilterRequest& request = commandLine.request;
    for (const std::string& input : commandLine.inputs)
        if (input == "-" && closed[0]) throw Failure(CannotOpenMessage("/dev/stdin", EBADF));
    const bool printsLines = !commandLine.output && !commandLine.count && !commandLine.quiet &&
                             !commandLine.filesWithMatches && !commandLine.filesWithoutMatch;
    const bool lineBuffered =
        printsLines && (commandLine.lineBuffered || (!closed[1] && ::isatty(STDOUT_FILENO)));
    FilterRunOptions runOptions;
    // -q ends at the first kept line, so a pipe held open (tail -f) must not hold it back.
    runOptions.reader.handOutEarly = lineBuffered || commandLine.quiet;

    const std::uint32_t start = TickCount();
    std::int64_t kept = 0;
    std::int64_t read = 0;
    bool inputFailed = false;
    if (commandLine.output) {
        request.path = commandLine.inputs.front();
        if (request.path == "-") {
            // Descriptor 0 itself, from where it stands: a socket cannot be opened again, and
            // the caller may have read part of a file already.
            request.path = "/dev/stdin";
            request.descriptor = STDIN_FILENO;
        }
        if (IsFolderOperand(request.path)) {
            PrintError("option '--output' takes a single FILE, not a folder");
            std::fputs(kTryHelp, stderr);
            return 2;
        }
        // "-" is standard output, where it stands, as the descriptor paths are written.
        const std::string outputPath =
            *commandLine.output == "-" ? "/proc/self/fd/1" : *commandLine.output;
        // Saved over its own input, the file would lose what the run left out.
        if (OutputIsInput(outputPath, request.path, request.descriptor)) {
            const std::string& input = commandLine.inputs.front();
            PrintError((input == "-" ? std::string("(standard input)") : input) +
                       ": input file is also the output");
            return 2;
        }
        const UniqueDescriptor pipe =
            request.descriptor < 0 ? OpenNamedPipe(request.path) : UniqueDescriptor();
        if (pipe) request.descriptor = pipe.Get();
        // Saved only after the whole input was read: a failed run leaves the file alone.
        LineStore store(LineStore::kDefaultMemoryLimit, true);
        if (!commandLine.maxCount) {
            read = RunFilter(request, store, runOptions);
        } else if (*commandLine.maxCount > 0) {
            LimitedSink limited(store, *commandLine.maxCount);
            read = RunFilter(request, limited, runOptions);
        }  // -m 0: no line may be kept, nothing is read, and the empty result is saved
        try {
            SaveLinesAsUtf8(outputPath, store);
        } catch (const SaveWriteFailure& failure) {
            // Which file, and why: the window's message says neither.
            const std::string reason = Utf16ToUtf8(SystemErrorText(failure.error));
            if (*commandLine.output == "-")
                PrintError("Cannot write to standard output. " + reason + ".");
            else
                PrintError(*commandLine.output + ": " + reason);
            return 2;
        }
        kept = static_cast<std::int64_t>(store.Count());
        if (commandLine.count) WriteToStandardOutput(stdoutFd, std::to_string(kept) + "\n");
    } else {
        PrintedOutput output(stdoutFd, lineBuffered);
        const LinePrefix prefix(
            {.withName = NamesInputs(commandLine),
             .withNumber = commandLine.lineNumbers,
             .nullAfterName = commandLine.nullAfterName},
            ColourWanted(commandLine.colour, stdoutFd) ? Palette::Standard() : Palette::Off());
        const InputTotals totals = RunInputs(commandLine, output, prefix, runOptions);
        output.Flush();
        kept = totals.kept;
        read = totals.read;
        inputFailed = totals.inputFailed;
        if (commandLine.quiet) return kept > 0 ? 0 : totals.inputFailed ? 2 : 1;
    }
    if (commandLine.stats) {
        const std::string stats = Utf16ToUtf8(ElapsedTimeText(TicksBetween(start, TickCount()))) +
                                  "\n" + Utf16ToUtf8(LinesText(kept, read)) + "\n";
        std::fwrite(stats.data(), 1, stats.size(), stderr);
    }
    if (inputFailed) return 2;
    return kept > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const Failure& failure) {
        PrintError(Utf16ToUtf8(WithFullStop(failure.Message())));
    } catch (const std::bad_alloc&) {
        PrintError("Out of memory");
    } catch (const std::exception& error) {
        PrintError(error.what());
    }
    return 2;
}
