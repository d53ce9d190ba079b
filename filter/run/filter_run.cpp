#include "filter/run/filter_run.h"

#include <optional>
#include <string_view>

#include "filter/matching/criteria_matcher.h"
#include "filter/matching/regex_criterion.h"
#include "filter/results/line_sink.h"
#include "filter/run/parallel_filter.h"
#include "filter/run/read_ahead.h"
#include "filter/run/run_control.h"
#include "filter/run/utf8_piece_filter.h"
#include "filter/text/line_breaks.h"
#include "platform/file_access.h"
#include "platform/stop_flag.h"

namespace pelmark {
namespace {

InputFile& OpenInput(const FilterRequest& request, std::optional<InputFile>& own) {
    if (request.descriptor >= 0) return own.emplace(request.descriptor, request.path);
    return own.emplace(request.path);
}

// One run: the open file with its reader and the matcher, the sink, and the count of lines
// read. Each Filter... function returns false when the sink asked to stop.
class FilterRun {
public:
    /// Reads `file`, or when there is none, the file the request names.
    FilterRun(InputFile* file, const FilterRequest& request, LineSink& sink,
              const FilterRunOptions& options)
        : request_(request),
          sink_(sink),
          options_(options),
          matcher_(options.matcher ? *options.matcher
                                   : ownMatcher_.emplace(request.criteria, options.equality)),
          file_(file ? *file : OpenInput(request, ownFile_)),
          reader_(file_, EncodingForRun(request.encoding, file_), options.reader) {
        // A matcher from an earlier run must not take this file's lines for that run's text.
        matcher_.BeginUtf8Region({});
        if (RunControl* control = options_.control) {
            control->bytesTotal.store(file_.IsRegular() ? file_.Size() : 0);
            file_.WatchStop(&control->stop);
            matcher_.WatchStop(&control->stop);
        }
    }

    std::int64_t Run() {
        // One bulk update: finished only after a good run, abandoned after a failed one.
        sink_.Begin();
        try {
            if (UsesPieces())
                FilterPieces();
            else
                FilterLines();
        } catch (const Stopped&) {
            options_.control->stopped.store(true);
        } catch (const RegexGaveUp& gaveUp) {
            sink_.Abandon();
            throw Failure(gaveUp.OnLine(linesRead_));
        } catch (...) {
            sink_.Abandon();
            throw;
        }
        sink_.Finish();
        return linesRead_;
    }

private:
    // UTF-8 and UTF-16 are searched in whole pieces; other encodings line by line.
    bool UsesPieces() {
        if (!options_.utf8AsBytes) return false;
        const InputEncoding used = reader_.DetectedEncoding();
        return used == InputEncoding::UTF8 || used == InputEncoding::UTF16LE ||
               used == InputEncoding::UTF16BE || reader_.ReadsUtf8Leniently();
    }

    // The plain way: every line widened to UTF-16 and tested. `linesRead_` counts the line
    // being tested, also when a test fails.
    bool FilterLines() {
        while (!reader_.AtEnd()) {
            ++linesRead_;
            const std::u16string_view line = reader_.NextLine();
            if (matcher_.Matches(line) && !sink_.Append(linesRead_, line)) return false;
            if ((linesRead_ & 1023) == 0) Report(reader_.BytesConsumed());
        }
        return true;
    }

    // Tells the watcher how far the run has come, and ends the run when it asks.
    void Report(std::uint64_t bytesDone) {
        RunControl* control = options_.control;
        if (!control) return;
        control->bytesDone.store(bytesDone, std::memory_order_relaxed);
        control->linesRead.store(linesRead_, std::memory_order_relaxed);
        if (StopAsked(&control->stop)) throw Stopped{};
    }

    // The UTF-8 or UTF-16 path over the reader's pieces: UTF-8 of a regular file matched on
    // several threads, UTF-16 read ahead on a second thread, when asked.
    bool FilterPieces() {
        // Only regular files: a pipe could hold a failed run until its writer sends more.
        const bool threads = options_.readAhead && file_.IsRegular();
        const InputEncoding used = reader_.DetectedEncoding();
        if (used == InputEncoding::UTF8 || reader_.ReadsUtf8Leniently()) {
            if (threads) {
                const bool lenient = used != InputEncoding::UTF8;
                const ParallelFilterOptions parallel{
                    options_.chunkSize, options_.matchThreads, options_.reader.blockSize,
                    options_.mapFile,   options_.control,      options_.chunkKeptLines};
                switch (FilterUtf8InParallel(file_, reader_.MarkLength(), lenient,
                                             request_.criteria, sink_, parallel, linesRead_)) {
                    case ParallelEnd::Done:
                        return true;
                    case ParallelEnd::SinkStopped:
                        return false;
                    case ParallelEnd::Stopped:
                        options_.control->stopped.store(true);
                        return false;
                    case ParallelEnd::IllFormed:
                        // The reader, which has not handed out anything yet, finds where
                        // exactly its blocks fail.
                        break;
                }
            }
            return FilterUtf8Pieces(linesRead_);
        }
        if (!threads) return FilterUtf16([&] { return reader_.NextTextRegion(); });
        reader_.RetainTextRegions();
        ReadAhead<char16_t> pieces(
            [&] { return reader_.NextTextRegion(); },
            [&](const char16_t* piece) { reader_.ReleaseTextRegion(piece); });
        return FilterUtf16([&] { return pieces.Next(); });
    }

    // UTF-8 input through the reader's pieces, one thread, after `skip` lines that were
    // filtered already.
    bool FilterUtf8Pieces(std::int64_t skip) {
        // The reader checks strict UTF-8 itself; lenient pieces are checked here.
        const bool lenient = reader_.DetectedEncoding() != InputEncoding::UTF8;
        std::uint64_t bytesDone = reader_.MarkLength();
        for (;;) {
            Report(bytesDone);
            std::string_view piece = reader_.NextUtf8Region();
            if (piece.empty()) return true;
            bytesDone += piece.size();
            if (skip > 0) {
                const std::int64_t lines = CountLines(piece.data(), piece.data() + piece.size());
                if (lines <= skip) {
                    skip -= lines;
                    continue;
                }
                piece = DropLines(piece, skip);
                skip = 0;
            }
            const bool illFormed = lenient && FindInvalidUtf8(piece) != kUtf8Valid;
            if (FilterUtf8Piece(piece, illFormed, matcher_, sink_, linesRead_) ==
                PieceEnd::SinkStopped)
                return false;
        }
    }

    // UTF-16 input: whole pieces of decoded text are searched at once as for UTF-8.
    template <typename NextPiece>
    bool FilterUtf16(NextPiece next) {
        const AnyOfUtf16Searcher* prefilter = matcher_.Utf16Prefilter();
        std::uint64_t bytesDone = reader_.MarkLength();
        for (;;) {
            Report(bytesDone);
            const std::u16string_view piece = next();
            if (piece.empty()) return true;
            bytesDone += 2 * piece.size();
            if (prefilter) prefilter->NewText();  // pieces may be decoded into one buffer
            const char16_t* p = piece.data();
            const char16_t* const end = p + piece.size();
            while (p < end) {
                const char16_t* lineStart = p;
                if (prefilter) {
                    const char16_t* hit = prefilter->Find(p, end);
                    if (!hit) {
                        linesRead_ += CountLines(p, end);
                        break;
                    }
                    lineStart = AfterLastLineBreak(p, hit);
                    linesRead_ += CountLines(p, lineStart);
                }
                const char16_t* lineEnd = FindLineBreak(lineStart, end);
                ++linesRead_;
                const std::u16string_view line(lineStart, lineEnd - lineStart);
                if (matcher_.Matches(line) && !sink_.Append(linesRead_, line)) return false;
                p = SkipLineBreak(lineEnd, end);
            }
        }
    }

    const FilterRequest& request_;
    LineSink& sink_;
    const FilterRunOptions& options_;
    std::optional<CriteriaMatcher> ownMatcher_;
    CriteriaMatcher& matcher_;
    std::optional<InputFile> ownFile_;
    InputFile& file_;
    LineReader reader_;
    std::int64_t linesRead_ = 0;
};

}  // namespace

std::int64_t RunFilter(const FilterRequest& request, LineSink& sink,
                       const FilterRunOptions& options) {
    FilterRun run(nullptr, request, sink, options);
    return run.Run();
}

std::int64_t RunFilter(InputFile& file, const FilterRequest& request, LineSink& sink,
                       const FilterRunOptions& options) {
    FilterRun run(&file, request, sink, options);
    return run.Run();
}

}  // namespace pelmark
