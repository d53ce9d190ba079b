#include "filter/criteria_matcher.h"

#include <algorithm>

namespace pelmark {

std::u16string AsciiLower(std::u16string_view text) {
    std::u16string lowered(text);
    for (char16_t& c : lowered)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return lowered;
}

namespace {

bool HasAsciiLetter(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
}

void LowerInto(std::u16string& out, std::u16string_view text) {
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        out[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    }
}

}  // namespace

CriteriaMatcher::CriteriaMatcher(const FilterCriteria& criteria,
                                 std::shared_ptr<const LocaleEquality> equality)
    : equality_(std::move(equality)) {
    auto affix = [](const Criterion& c) {
        return Affix{c.Filled(), c.caseSensitive, c.caseSensitive ? c.text : AsciiLower(c.text)};
    };
    auto occurrence = [](const Criterion& c) {
        Occurrence o{c.Filled(), false, c.caseSensitive ? c.text : AsciiLower(c.text)};
        // A lowered needle without letters matches the lowered line exactly where it
        // matches the line itself, so only needles with letters need the lowered line.
        o.lowerLine = !c.caseSensitive && HasAsciiLetter(o.text);
        return o;
    };
    startsWith_ = affix(criteria.startsWith);
    endsWith_ = affix(criteria.endsWith);
    contains_ = occurrence(criteria.contains);
    lacks_ = occurrence(criteria.lacks);
    if (criteria.regex.Filled())
        regex_ = std::make_unique<RegexCriterion>(criteria.regex.text,
                                                  criteria.regex.caseSensitive);
    if ((startsWith_.filled || endsWith_.filled) && !equality_)
        equality_ = std::make_shared<LocaleEquality>();
}

bool CriteriaMatcher::StartsWith(std::u16string_view line) {
    const std::size_t n = startsWith_.text.size();
    if (line.size() < n) return false;
    std::u16string_view head = line.substr(0, n);
    if (!startsWith_.caseSensitive) {
        LowerInto(lowered_, head);
        head = lowered_;
    }
    return equality_->Equal(head, startsWith_.text);
}

bool CriteriaMatcher::EndsWith(std::u16string_view line) {
    const std::size_t n = endsWith_.text.size();
    if (line.size() < n) return false;
    // A match never starts inside a surrogate pair.
    if (line.size() > n) {
        const char16_t before = line[line.size() - n - 1];
        if (before >= 0xD800 && before <= 0xDBFF) return false;
    }
    std::u16string_view tail = line.substr(line.size() - n);
    if (!endsWith_.caseSensitive) {
        LowerInto(lowered_, tail);
        tail = lowered_;
    }
    return equality_->Equal(tail, endsWith_.text);
}

bool CriteriaMatcher::Occurs(const Occurrence& needle, std::u16string_view line) {
    if (!needle.lowerLine) return line.find(needle.text) != std::u16string_view::npos;
    if (!loweredValid_) {
        LowerInto(lowered_, line);
        loweredValid_ = true;
    }
    return std::u16string_view(lowered_).find(needle.text) != std::u16string_view::npos;
}

bool CriteriaMatcher::Matches(std::u16string_view line) {
    loweredValid_ = false;
    if (startsWith_.filled && !StartsWith(line)) return false;
    if (endsWith_.filled && !EndsWith(line)) return false;
    loweredValid_ = false;  // lowered_ held an affix until here
    if (contains_.filled && !Occurs(contains_, line)) return false;
    if (lacks_.filled && Occurs(lacks_, line)) return false;
    if (regex_ && !regex_->Matches(line)) return false;
    return true;
}

}  // namespace pelmark
