// Follows one file as a following run reads it, and does nothing else: each whole line goes
// to standard output as soon as its break has arrived, a cut in place is said on standard
// error, and SIGINT or SIGTERM ends it with status 0. bench/run.py's follow job measures
// the time from a write to its line on the output, and the processor time while idle.
//   pelmark-follow-probe [--poll] FILE
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "filter/reading/input_encoding.h"
#include "filter/reading/whole_line_source.h"
#include "platform/failure.h"
#include "platform/growing_file.h"
#include "platform/stop_signal.h"

namespace {

const pelmark::StopSignal* stopOnSignal = nullptr;

void OnEndSignal(int) { stopOnSignal->Raise(); }

bool WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool poll = argc == 3 && std::strcmp(argv[1], "--poll") == 0;
    if (argc != 2 && !poll) {
        std::fprintf(stderr, "usage: pelmark-follow-probe [--poll] FILE\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    try {
        const pelmark::StopSignal stop;
        stopOnSignal = &stop;
        struct sigaction action = {};
        action.sa_handler = OnEndSignal;
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);

        pelmark::GrowingFile file(path, stop, {.watch = {.forcePolling = poll}, .beforeWait = {}});
        pelmark::WholeLineSource source(file, [](std::string_view first) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(first.data());
            return pelmark::LineUnitOf(pelmark::EncodingFromSignature(bytes, first.size()));
        });
        for (;;) {
            const pelmark::LinePiece piece = source.Next();
            switch (piece.kind) {
                case pelmark::LinePiece::Kind::Lines:
                    if (!WriteAll(piece.bytes)) return 2;
                    break;
                case pelmark::LinePiece::Kind::Truncated:
                    std::fprintf(stderr, "pelmark-follow-probe: %s: file truncated\n", path);
                    break;
                case pelmark::LinePiece::Kind::Stopped:
                    return 0;
                default:
                    break;
            }
        }
    } catch (const pelmark::Failure& failure) {
        std::fprintf(stderr, "pelmark-follow-probe: %s\n", failure.what());
        return 2;
    }
}
