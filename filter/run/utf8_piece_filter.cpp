#include "filter/run/utf8_piece_filter.h"

#include <string>

#include "filter/matching/any_of_search.h"
#include "filter/matching/criteria_matcher.h"
#include "filter/results/line_sink.h"
#include "filter/text/line_breaks.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

bool IsWellFormed(const char* begin, const char* end) {
    return FindInvalidUtf8(std::string_view(begin, end - begin)) == kUtf8Valid;
}

// Line by line: the well-formed lines as bytes, the others decoded.
PieceEnd FilterLenientLines(std::string_view piece, CriteriaMatcher& matcher, LineSink& sink,
                            std::int64_t& linesRead, PieceProgress* progress) {
    std::u16string decoded;
    const char* p = piece.data();
    const char* const end = p + piece.size();
    while (p < end) {
        const char* lineEnd = FindLineBreak(p, end);
        ++linesRead;
        if (progress) progress->Note(p - piece.data());
        const std::string_view line(p, lineEnd - p);
        if (FindInvalidUtf8(line) == kUtf8Valid) {
            if (matcher.MatchesUtf8(line) && !sink.AppendUtf8(linesRead, line))
                return PieceEnd::SinkStopped;
        } else {
            decoded.clear();
            AppendUtf8AsUtf16Lossy(decoded, line);
            if (matcher.Matches(decoded) && !sink.Append(linesRead, decoded))
                return PieceEnd::SinkStopped;
        }
        p = SkipLineBreak(lineEnd, end);
    }
    return PieceEnd::Done;
}

// The lines of a well-formed piece; with `check`, of a piece not checked yet, checked on the
// way: NotChecked at the first stretch that is not well-formed, or at once without a
// prefilter.
PieceEnd FilterWellFormed(std::string_view piece, CriteriaMatcher& matcher, LineSink& sink,
                          std::int64_t& linesRead, bool check, PieceProgress* progress) {
    const AnyOfByteSearcher* prefilter = matcher.Utf8Prefilter(piece);
    if (check && !prefilter) return PieceEnd::NotChecked;
    if (prefilter) prefilter->NewText();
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
            if (sawNonAscii && !IsWellFormed(p, hit ? hit : end)) return PieceEnd::NotChecked;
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
            if (check && !IsAscii(hit, lineEnd) && !IsWellFormed(hit, lineEnd))
                return PieceEnd::NotChecked;
        } else {
            lineEnd = breaks.Next(lineStart);
        }
        ++linesRead;
        if (progress) progress->Note(lineStart - piece.data());
        const std::string_view line(lineStart, lineEnd - lineStart);
        if (matcher.MatchesUtf8(line) && !sink.AppendUtf8(linesRead, line))
            return PieceEnd::SinkStopped;
        p = SkipLineBreak(lineEnd, end);
    }
    return PieceEnd::Done;
}

}  // namespace

PieceEnd FilterUtf8Piece(std::string_view piece, bool illFormed, CriteriaMatcher& matcher,
                         LineSink& sink, std::int64_t& linesRead, PieceProgress* progress) {
    if (illFormed) {
        matcher.BeginUtf8Region(piece);
        return FilterLenientLines(piece, matcher, sink, linesRead, progress);
    }
    return FilterWellFormed(piece, matcher, sink, linesRead, false, progress);
}

PieceEnd FilterUncheckedUtf8Piece(std::string_view piece, CriteriaMatcher& matcher, LineSink& sink,
                                  std::int64_t& linesRead, PieceProgress* progress) {
    return FilterWellFormed(piece, matcher, sink, linesRead, true, progress);
}

}  // namespace pelmark
