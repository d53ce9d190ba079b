#include "filter/filter_run.h"

#include "filter/byte_search.h"
#include "filter/criteria_matcher.h"
#include "filter/line_sink.h"
#include "platform/file_access.h"

namespace pelmark {
namespace {

// Just past the break that starts at `at` (CR LF counts as one), or `end`.
const char* SkipBreak(const char* at, const char* end) {
    if (at == end) return end;
    if (*at == '\r' && at + 1 < end && at[1] == '\n') return at + 2;
    return at + 1;
}

// Lines of [begin, end), where only the last may lack a break.
std::int64_t CountLines(const char* begin, const char* end) {
    const auto breaks = static_cast<std::int64_t>(CountLineBreaks(begin, end));
    return breaks + (AfterLastLineBreak(begin, end) < end ? 1 : 0);
}

// The plain way: every line widened to UTF-16 and tested.
std::int64_t FilterLines(LineReader& reader, CriteriaMatcher& matcher, LineSink& sink) {
    std::int64_t linesRead = 0;
    while (!reader.AtEnd()) {
        ++linesRead;
        const std::u16string_view line = reader.NextLine();
        if (matcher.Matches(line)) {
            sink.lineNumber = linesRead;
            sink.Append(line);
        }
    }
    return linesRead;
}

// UTF-8 input, kept as bytes: whole pieces of the file are searched at once when the
// criteria give a prefilter, and only the lines it hits are tested.
std::int64_t FilterUtf8(LineReader& reader, CriteriaMatcher& matcher, LineSink& sink) {
    const ByteSearcher* prefilter = matcher.Utf8Prefilter();
    std::int64_t linesRead = 0;
    for (;;) {
        const std::string_view region = reader.NextUtf8Region();
        if (region.empty()) break;
        matcher.BeginUtf8Region(region);
        const char* p = region.data();
        const char* const end = p + region.size();
        LineBreakScanner breaks(p, end);
        while (p < end) {
            const char* lineStart = p;
            if (prefilter) {
                const char* hit = prefilter->Find(p, end);
                if (!hit) {
                    linesRead += CountLines(p, end);
                    break;
                }
                lineStart = AfterLastLineBreak(p, hit);
                linesRead += static_cast<std::int64_t>(CountLineBreaks(p, lineStart));
            }
            const char* lineEnd = breaks.Next(lineStart);
            ++linesRead;
            const std::string_view line(lineStart, lineEnd - lineStart);
            if (matcher.MatchesUtf8(line)) {
                sink.lineNumber = linesRead;
                sink.AppendUtf8(line);
            }
            p = SkipBreak(lineEnd, end);
        }
    }
    return linesRead;
}

}  // namespace

std::int64_t RunFilter(const FilterRequest& request, LineSink& sink,
                       const LineReaderOptions& readerOptions) {
    CriteriaMatcher matcher(request.criteria);
    const InputEncoding encoding = EncodingForRun(request.encoding, request.path);
    InputFile file(request.path);
    LineReader reader(file, encoding, readerOptions);

    // One bulk update: finished only after a good run, abandoned after a failed one.
    sink.Begin();
    std::int64_t linesRead = 0;
    try {
        if (readerOptions.utf8AsBytes && reader.DetectedEncoding() == InputEncoding::UTF8)
            linesRead = FilterUtf8(reader, matcher, sink);
        else
            linesRead = FilterLines(reader, matcher, sink);
    } catch (...) {
        sink.Abandon();
        throw;
    }
    sink.Finish();
    return linesRead;
}

}  // namespace pelmark
