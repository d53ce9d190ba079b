// pelmark-filter: filters the lines of a file with the same engine and the same results as
// the window. Exit status 0 when a line was kept, 1 when none, 2 on any failure.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/stream_sink.h"
#include "filter/filter_run.h"
#include "filter/line_store.h"
#include "filter/result_writer.h"
#include "filter/status_text.h"
#include "platform/failure.h"
#include "platform/tick.h"
#include "platform/utf.h"

namespace {

void PrintError(const std::string& text) {
    const std::string line = "pelmark-filter: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pelmark;
    CommandLine commandLine;
    try {
        commandLine = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const CommandLineError& error) {
        PrintError(error.hint + " (try --help)");
        return 2;
    }
    if (commandLine.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (commandLine.version) {
        std::puts("pelmark-filter " PELMARK_VERSION);
        return 0;
    }
    try {
        const std::uint32_t start = TickCount();
        std::int64_t kept = 0;
        std::int64_t read = 0;
        if (commandLine.output) {
            LineStore store;
            read = RunFilter(commandLine.request, store);
            SaveLinesAsUtf8(*commandLine.output, store);
            kept = static_cast<std::int64_t>(store.Count());
        } else {
            StreamSink sink(STDOUT_FILENO);
            read = RunFilter(commandLine.request, sink);
            kept = sink.Count();
        }
        if (commandLine.stats) {
            const std::string stats =
                Utf16ToUtf8(ElapsedTimeText(TicksBetween(start, TickCount()))) + "\n" +
                Utf16ToUtf8(LinesText(kept, read)) + "\n";
            std::fwrite(stats.data(), 1, stats.size(), stderr);
        }
        return kept > 0 ? 0 : 1;
    } catch (const Failure& failure) {
        PrintError(Utf16ToUtf8(WithFullStop(failure.Message())));
        return 2;
    } catch (const std::exception& error) {
        PrintError(error.what());
        return 2;
    }
}
