#include "filter/filter_run.h"

#include "filter/byte_search.h"
#include "filter/criteria_matcher.h"
#include "filter/line_sink.h"
#include "filter/regex_criterion.h"
#include "platform/file_access.h"
#include "platform/utf.h"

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
// `linesRead` counts the line being tested, also when a test fails.
std::int64_t FilterLines(LineReader& reader, CriteriaMatcher& matcher, LineSink& sink,
                         std::int64_t& linesRead) {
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

// A piece of lenient UTF-8 that holds ill-formed bytes: line by line, the well-formed
// lines as bytes, the others decoded with U+FFFD for each ill-formed subsequence.
void FilterLenientUtf8Region(std::string_view region, CriteriaMatcher& matcher, LineSink& sink,
                             std::u16string& decoded, std::int64_t& linesRead) {
    const char* p = region.data();
    const char* const end = p + region.size();
    while (p < end) {
        const char* lineEnd = FindLineBreak(p, end);
        ++linesRead;
        const std::string_view line(p, lineEnd - p);
        if (FindInvalidUtf8(line) == kUtf8Valid) {
            if (matcher.MatchesUtf8(line)) sink.AppendUtf8(line);
        } else {
            decoded.clear();
            AppendUtf8AsUtf16Lossy(decoded, line);
            if (matcher.Matches(decoded)) sink.Append(decoded);
        }
        p = SkipBreak(lineEnd, end);
    }
}

// UTF-8 input, kept as bytes: whole pieces of the file are searched at once when the
// criteria give a prefilter, and only the lines it hits are tested.
std::int64_t FilterUtf8(LineReader& reader, CriteriaMatcher& matcher, LineSink& sink,
                        std::int64_t& linesRead) {
    const ByteSearcher* prefilter = matcher.Utf8Prefilter();
    // ANSI in the UTF-8 code page: well-formed pieces take the same way as UTF-8.
    const bool lenient = reader.ReadsUtf8Leniently();
    std::u16string decoded;
    for (;;) {
        const std::string_view region = reader.NextUtf8Region();
        if (region.empty()) break;
        matcher.BeginUtf8Region(region);
        if (lenient && FindInvalidUtf8(region) != kUtf8Valid) {
            FilterLenientUtf8Region(region, matcher, sink, decoded, linesRead);
            continue;
        }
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
        if (readerOptions.utf8AsBytes &&
            (reader.DetectedEncoding() == InputEncoding::UTF8 || reader.ReadsUtf8Leniently()))
            FilterUtf8(reader, matcher, sink, linesRead);
        else
            FilterLines(reader, matcher, sink, linesRead);
    } catch (const RegexGaveUp& gaveUp) {
        sink.Abandon();
        throw Failure(gaveUp.OnLine(linesRead));
    } catch (...) {
        sink.Abandon();
        throw;
    }
    sink.Finish();
    return linesRead;
}

}  // namespace pelmark
