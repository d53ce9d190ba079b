#include "filter/matching/match_spans.h"

#include <algorithm>

#include "platform/failure.h"

namespace pelmark {
namespace {

// Matches in one line beyond this many are left unmarked: a line of a million hits is
// marked as far as anyone reads it, and a repaint stays cheap.
constexpr std::size_t kMostSpans = 4096;

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

std::u16string LoweredAscii(std::u16string text) {
    for (char16_t& c : text) c = LowerAscii(c);
    return text;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

MatchSpanFinder::MatchSpanFinder(const FilterCriteria& criteria,
                                 std::shared_ptr<const LocaleEquality> equality)
    : startsWith_(criteria.startsWith),
      endsWith_(criteria.endsWith),
      contains_(criteria.contains),
      equality_(std::move(equality)) {
    if (!contains_.caseSensitive) contains_.text = LoweredAscii(std::move(contains_.text));
    if (criteria.regex.Filled())
        regex_ =
            std::make_unique<RegexCriterion>(criteria.regex.text, criteria.regex.caseSensitive);
    if ((startsWith_.Filled() || endsWith_.Filled()) && !equality_)
        equality_ = std::make_shared<const LocaleEquality>();
}

MatchSpanFinder::~MatchSpanFinder() = default;

bool MatchSpanFinder::Empty() const {
    return !startsWith_.Filled() && !endsWith_.Filled() && !contains_.Filled() && !regex_;
}

std::vector<MatchSpan> MatchSpanFinder::Find(std::u16string_view line) {
    std::vector<MatchSpan> spans;
    if (!AddRegexMatches(line, spans)) return {};
    AddAffixes(line, spans);
    AddOccurrences(line, spans);
    std::stable_sort(spans.begin(), spans.end(),
                     [](const MatchSpan& a, const MatchSpan& b) { return a.begin < b.begin; });
    return spans;
}

// The filter compares affixes under the user's collation, which may take a piece of
// another length than the criterion's own (é against e + U+0301): the same length is tried
// first, then the others up to twice it, shortest first.
std::size_t MatchSpanFinder::AffixLength(std::u16string_view line, const Criterion& criterion,
                                         bool atEnd) const {
    const std::u16string_view text = criterion.text;
    auto piece = [&](std::size_t length) {
        return atEnd ? line.substr(line.size() - length) : line.substr(0, length);
    };
    auto equal = [&](std::size_t length) {
        if (length > line.size()) return false;
        const std::u16string_view candidate = piece(length);
        if (criterion.caseSensitive) return equality_->Equal(candidate, text);
        std::u16string a(candidate), b(text);
        return equality_->Equal(LoweredAscii(std::move(a)), LoweredAscii(std::move(b)));
    };
    if (equal(text.size())) return text.size();
    const std::size_t longest = std::min(line.size(), 2 * text.size() + 2);
    for (std::size_t length = 1; length <= longest; ++length) {
        if (length != text.size() && equal(length)) return length;
    }
    return 0;
}

void MatchSpanFinder::AddAffixes(std::u16string_view line, std::vector<MatchSpan>& spans) const {
    if (startsWith_.Filled()) {
        if (const std::size_t length = AffixLength(line, startsWith_, false))
            spans.push_back({0, length, MatchKind::StartsWith});
    }
    if (endsWith_.Filled()) {
        if (const std::size_t length = AffixLength(line, endsWith_, true))
            spans.push_back({line.size() - length, line.size(), MatchKind::EndsWith});
    }
}

// Code units compared exactly, A..Z lowered on both sides when the box is not ticked: the
// filter's own rule. Occurrences do not overlap, as a search from left to right finds them.
void MatchSpanFinder::AddOccurrences(std::u16string_view line,
                                     std::vector<MatchSpan>& spans) const {
    const std::u16string_view text = contains_.text;
    if (text.empty()) return;
    const bool exact = contains_.caseSensitive;
    for (std::size_t at = 0; at + text.size() <= line.size() && spans.size() < kMostSpans;) {
        std::size_t i = 0;
        while (i < text.size() && (exact ? line[at + i] : LowerAscii(line[at + i])) == text[i]) ++i;
        if (i == text.size()) {
            spans.push_back({at, at + text.size(), MatchKind::Contains});
            at += text.size();
        } else {
            ++at;
        }
    }
}

bool MatchSpanFinder::AddRegexMatches(std::u16string_view line, std::vector<MatchSpan>& spans) {
    if (!regex_) return true;
    try {
        for (std::size_t from = 0; from <= line.size() && spans.size() < kMostSpans;) {
            const auto match = regex_->FindMatch(line, from);
            if (!match) break;
            if (match->second > match->first) {
                spans.push_back({match->first, match->second, MatchKind::Regex});
                from = match->second;
            } else {
                // An empty match marks nothing; on past the whole character.
                const bool pair = match->first < line.size() && IsHighSurrogate(line[match->first]);
                from = match->first + (pair ? 2 : 1);
            }
        }
    } catch (const Failure&) {
        // Out of its step budget, or a line the pattern cannot read: the line stays plain.
        return false;
    }
    return true;
}

}  // namespace pelmark
