#include "filter/utf8_piece_filter.h"

#include <string>

#include "filter/byte_search.h"
#include "filter/criteria_matcher.h"
#include "filter/line_sink.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

bool IsWellFormed(const char* begin, const char* end) {
    return FindInvalidUtf8(std::string_view(begin, end - begin)) == kUtf8Valid;
}

// Line by line: the well-formed lines as bytes, the others decoded.
void FilterLenientLines(std::string_view piece, CriteriaMatcher& matcher, LineSink& sink,
                        std::int64_t& linesRead) {
    std::u16string decoded;
    const char* p = piece.data();
    const char* const end = p + piece.size();
    while (p < end) {
        const char* lineEnd = FindLineBreak(p, end);
        ++linesRead;
        const std::string_view line(p, lineEnd - p);
        if (FindInvalidUtf8(line) == kUtf8Valid) {
            if (matcher.MatchesUtf8(line)) {
                sink.lineNumber = linesRead;
                sink.AppendUtf8(line);
            }
        } else {
            decoded.clear();
            AppendUtf8AsUtf16Lossy(decoded, line);
            if (matcher.Matches(decoded)) {
                sink.lineNumber = linesRead;
                sink.Append(decoded);
            }
        }
        p = SkipLineBreak(lineEnd, end);
    }
}

// The lines of a well-formed piece; with `check`, of a piece not checked yet, checked on the
// way: false at the first stretch that is not well-formed, or at once without a prefilter.
bool FilterWellFormed(std::string_view piece, CriteriaMatcher& matcher, LineSink& sink,
                      std::int64_t& linesRead, bool check) {
    const ByteSearcher* prefilter = matcher.Utf8Prefilter();
    if (check && !prefilter) return false;
    matcher.BeginUtf8Region(piece);
    const char* p = piece.data();
    const char* const end = p + piece.size();
    LineBreakScanner breaks(p, end);
    bool sawNonAscii = false;
    while (p < end) {
        const char* lineStart = p;
        const char* lineEnd = nullptr;
        if (prefilter) {
            std::uint64_t breaksBefore = 0;
            const char* hit =
                prefilter->FindCountingBreaks(p, end, breaksBefore, check ? &sawNonAscii : nullptr);
            // The scan has read the bytes up to the hit; only a stretch that is not all ASCII
            // is read again, by the check. It starts and ends at a character's start, as a
            // line's start and a hit of a well-formed text do.
            if (sawNonAscii && !IsWellFormed(p, hit ? hit : end)) return false;
            if (!hit) {
                linesRead += static_cast<std::int64_t>(breaksBefore) +
                             (AfterLastLineBreak(p, end) < end ? 1 : 0);
                break;
            }
            // No break lies between the line's start and the hit, so the breaks before the
            // hit are those before the line.
            lineStart = AfterLastLineBreak(p, hit);
            linesRead += static_cast<std::int64_t>(breaksBefore);
            lineEnd = breaks.Next(lineStart);
            // The matcher may need the line whole: the rest of it is checked before.
            if (check && !IsAscii(hit, lineEnd) && !IsWellFormed(hit, lineEnd)) return false;
        } else {
            lineEnd = breaks.Next(lineStart);
        }
        ++linesRead;
        const std::string_view line(lineStart, lineEnd - lineStart);
        if (matcher.MatchesUtf8(line)) {
            sink.lineNumber = linesRead;
            sink.AppendUtf8(line);
        }
        p = SkipLineBreak(lineEnd, end);
    }
    return true;
}

}  // namespace

const char* SkipLineBreak(const char* at, const char* end) {
    if (at == end) return end;
    if (*at == '\r' && at + 1 < end && at[1] == '\n') return at + 2;
    return at + 1;
}

std::int64_t CountLines(const char* begin, const char* end) {
    const auto breaks = static_cast<std::int64_t>(CountLineBreaks(begin, end));
    return breaks + (AfterLastLineBreak(begin, end) < end ? 1 : 0);
}

std::string_view DropLines(std::string_view piece, std::int64_t lines) {
    const char* p = piece.data();
    const char* const end = p + piece.size();
    for (; lines > 0 && p < end; --lines) p = SkipLineBreak(FindLineBreak(p, end), end);
    return std::string_view(p, end - p);
}

void FilterUtf8Piece(std::string_view piece, bool illFormed, CriteriaMatcher& matcher,
                     LineSink& sink, std::int64_t& linesRead) {
    if (illFormed) {
        matcher.BeginUtf8Region(piece);
        return FilterLenientLines(piece, matcher, sink, linesRead);
    }
    FilterWellFormed(piece, matcher, sink, linesRead, false);
}

bool FilterUncheckedUtf8Piece(std::string_view piece, CriteriaMatcher& matcher, LineSink& sink,
                              std::int64_t& linesRead) {
    return FilterWellFormed(piece, matcher, sink, linesRead, true);
}

}  // namespace pelmark
