#include "cli/match_highlight.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/failure.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

std::string Utf8Text(const Criterion& criterion) {
    std::string text = Utf16ToUtf8(criterion.text);
    if (!criterion.caseSensitive)
        for (char& c : text) c = AsciiLower(c);
    return text;
}

// Case is ignored for A..Z only, which UTF-8 keeps in single bytes: comparing bytes lowered
// gives the answer the criteria give.
bool EqualAt(std::string_view line, std::size_t at, std::string_view text, bool exact) {
    if (at + text.size() > line.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = exact ? line[at + i] : AsciiLower(line[at + i]);
        if (c != text[i]) return false;
    }
    return true;
}

}  // namespace

MatchHighlighter::MatchHighlighter(const FilterCriteria& criteria)
    : startsWith_(Utf8Text(criteria.startsWith)),
      endsWith_(Utf8Text(criteria.endsWith)),
      contains_(Utf8Text(criteria.contains)),
      startsWithExact_(criteria.startsWith.caseSensitive),
      endsWithExact_(criteria.endsWith.caseSensitive),
      containsExact_(criteria.contains.caseSensitive),
      invert_(criteria.invert) {
    if (criteria.regex.Filled())
        regex_ =
            std::make_unique<RegexCriterion>(criteria.regex.text, criteria.regex.caseSensitive);
    if (criteria.patterns.Filled())
        patterns_ = std::make_unique<RegexCriterion>(criteria.patterns.text,
                                                     criteria.patterns.caseSensitive);
}

void MatchHighlighter::AddAffixes(std::string_view line) {
    // Compared under the user's collation, an affix may match other bytes than its own:
    // such a line keeps its start or end uncoloured.
    if (!startsWith_.empty() && EqualAt(line, 0, startsWith_, startsWithExact_))
        spans_.emplace_back(0, startsWith_.size());
    if (!endsWith_.empty() && endsWith_.size() <= line.size() &&
        EqualAt(line, line.size() - endsWith_.size(), endsWith_, endsWithExact_))
        spans_.emplace_back(line.size() - endsWith_.size(), line.size());
}

void MatchHighlighter::AddOccurrences(std::string_view line) {
    if (contains_.empty()) return;
    for (std::size_t at = 0; at + contains_.size() <= line.size();) {
        if (EqualAt(line, at, contains_, containsExact_)) {
            spans_.emplace_back(at, at + contains_.size());
            at += contains_.size();
        } else {
            ++at;
        }
    }
}

void MatchHighlighter::AddRegexMatches(std::string_view line) {
    if (!regex_ && !patterns_) return;
    wide_.clear();
    byteOf_.clear();
    // The line widened unit by unit, remembering where each unit's bytes start.
    for (std::size_t at = 0; at < line.size();) {
        const auto lead = static_cast<unsigned char>(line[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t before = wide_.size();
        AppendValidUtf8AsUtf16(wide_, line.substr(at, length));
        for (std::size_t unit = before; unit < wide_.size(); ++unit) byteOf_.push_back(at);
        at += length;
    }
    byteOf_.push_back(line.size());
    if (regex_) AddPatternMatches(*regex_);
    if (patterns_) AddPatternMatches(*patterns_);
}

void MatchHighlighter::AddPatternMatches(RegexCriterion& regex) {
    try {
        for (std::size_t from = 0; from <= wide_.size();) {
            const auto match = regex.FindMatch(wide_, from);
            if (!match) break;
            if (match->second > match->first) {
                spans_.emplace_back(byteOf_[match->first], byteOf_[match->second]);
                from = match->second;
            } else {
                // An empty match: nothing to colour; on past the whole character.
                const char16_t unit = match->first < wide_.size() ? wide_[match->first] : 0;
                from = match->first + (unit >= 0xD800 && unit <= 0xDBFF ? 2 : 1);
            }
        }
    } catch (const Failure&) {
        // The line was kept; a pattern that gives up on it while colouring only leaves it
        // uncoloured.
    }
}

const std::vector<MatchHighlighter::Span>& MatchHighlighter::Parts(std::string_view line) {
    spans_.clear();
    parts_.clear();
    if (invert_) return parts_;
    AddAffixes(line);
    AddOccurrences(line);
    AddRegexMatches(line);
    std::sort(spans_.begin(), spans_.end());
    std::size_t done = 0;
    for (std::size_t i = 0; i < spans_.size();) {
        std::size_t begin = std::max(spans_[i].first, done);
        std::size_t end = spans_[i].second;
        // Overlapping parts become one; parts that only touch stay apart, as grep paints
        // each match.
        for (++i; i < spans_.size() && spans_[i].first < end; ++i)
            end = std::max(end, spans_[i].second);
        if (end <= begin) continue;
        parts_.emplace_back(begin, end);
        done = end;
    }
    return parts_;
}

void MatchHighlighter::Append(std::string& out, std::string_view line, const Palette& palette) {
    std::size_t done = 0;
    for (const auto& [begin, end] : Parts(line)) {
        out.append(line.substr(done, begin - done));
        palette.Paint(out, palette.match, line.substr(begin, end - begin));
        done = end;
    }
    out.append(line.substr(done));
}

}  // namespace pelmark
