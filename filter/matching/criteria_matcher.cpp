#include "filter/matching/criteria_matcher.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "filter/matching/regex_literals.h"
#include "filter/text/line_breaks.h"
#include "platform/ascii.h"
#include "platform/utf.h"

namespace pelmark {

namespace {

bool HasAsciiLetter(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
}

void LowerInto(std::u16string& out, std::u16string_view text) {
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = AsciiLower(text[i]);
}

// A prefilter's hits must lie inside a line: a text with a CR or LF lies in none, and a hit
// on the LF of a CR LF would be taken for an empty line of its own between the two.
template <typename Unit>
bool ServesAsPrefilter(const UnitSearcher<Unit>& search) {
    const auto& needle = search.Needle();
    return std::none_of(needle.begin(), needle.end(),
                        [](Unit c) { return c == Unit('\n') || c == Unit('\r'); });
}

template <typename Unit>
bool ServesAsPrefilter(const AnyOfSearcher<Unit>& set) {
    const auto& needles = set.Needles();
    return std::all_of(needles.begin(), needles.end(),
                       [](const UnitSearcher<Unit>& needle) { return ServesAsPrefilter(needle); });
}

// Moves the first of the pattern's sets of texts that can serve as a prefilter to the front
// (their order only decides which is tested first); false when none can.
template <typename Unit>
bool ServingSetToFront(std::vector<AnyOfSearcher<Unit>>& sets) {
    const auto serving = std::find_if(sets.begin(), sets.end(),
                                      [](const auto& set) { return ServesAsPrefilter(set); });
    if (serving == sets.end()) return false;
    std::rotate(sets.begin(), serving, serving + 1);
    return true;
}

}  // namespace

CriteriaMatcher::CriteriaMatcher(const FilterCriteria& criteria,
                                 std::shared_ptr<const LocaleEquality> equality)
    : equality_(std::move(equality)) {
    auto affix = [](const Criterion& c) {
        return Affix{c.Filled(), c.caseSensitive,
                     c.caseSensitive ? c.text : AsciiLowerCopy(c.text)};
    };
    auto occurrence = [](const Criterion& c) {
        Occurrence o{c.Filled(), false, c.caseSensitive ? c.text : AsciiLowerCopy(c.text), {}, {}};
        // A lowered needle without letters matches the lowered line exactly where it
        // matches the line itself, so only needles with letters need the lowered line.
        o.lowerLine = !c.caseSensitive && HasAsciiLetter(o.text);
        // Over well-formed UTF-8 the same search runs on bytes; a needle holding a lone
        // surrogate could match half of a pair, which bytes cannot show.
        if (IsValidUtf16(o.text)) o.bytes.emplace(Utf16ToUtf8(o.text), o.lowerLine);
        if (o.filled) o.units.emplace(o.text, o.lowerLine);
        return o;
    };
    startsWith_ = affix(criteria.startsWith);
    endsWith_ = affix(criteria.endsWith);
    contains_ = occurrence(criteria.contains);
    lacks_ = occurrence(criteria.lacks);
    if (criteria.regex.Filled())
        regex_ =
            std::make_unique<RegexCriterion>(criteria.regex.text, criteria.regex.caseSensitive);
    // Patterns alone take the RegEx criterion's place, and with it its literal prefilters.
    if (criteria.patterns.Filled())
        (regex_ ? patterns_ : regex_) = std::make_unique<RegexCriterion>(
            criteria.patterns.text, criteria.patterns.caseSensitive);
    // A prefilter passes by lines that fail, which inverted are the ones kept.
    invert_ = criteria.invert;
    prefilterChosen_ = utf16PrefilterChosen_ = invert_;
    if ((startsWith_.filled || endsWith_.filled) && !equality_)
        equality_ = std::make_shared<LocaleEquality>();
    printableAsciiIsExact_ = equality_ && equality_->PrintableAsciiIsExact();
    startsWithAscii_ = printableAsciiIsExact_ && IsPrintableAscii(startsWith_.text);
    endsWithAscii_ = printableAsciiIsExact_ && IsPrintableAscii(endsWith_.text);
    if (startsWithAscii_) startsWithAsciiText_ = AsciiAffix(Utf16ToUtf8(startsWith_.text));
    if (endsWithAscii_) endsWithAsciiText_ = AsciiAffix(Utf16ToUtf8(endsWith_.text));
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
    // The searcher lowers the line's A..Z itself when the needle needs it.
    return needle.units->Occurs(line);
}

void CriteriaMatcher::WatchStop(const StopFlag* stop) {
    if (regex_) regex_->WatchStop(stop);
    if (patterns_) patterns_->WatchStop(stop);
}

bool CriteriaMatcher::Matches(std::u16string_view line) { return invert_ != Passes(line); }

bool CriteriaMatcher::MatchesUtf8(std::string_view line) { return invert_ != PassesUtf8(line); }

bool CriteriaMatcher::Passes(std::u16string_view line) {
    if (startsWith_.filled && !StartsWith(line)) return false;
    if (endsWith_.filled && !EndsWith(line)) return false;
    if (contains_.filled && !Occurs(contains_, line)) return false;
    if (lacks_.filled && Occurs(lacks_, line)) return false;
    if (regex_) {
        PrepareRegexLiterals();
        if (RegexLiteralsAbsent(line) || !regex_->Matches(line)) return false;
    }
    return !patterns_ || patterns_->Matches(line);
}

}  // namespace pelmark

namespace pelmark {
namespace {

// Eight bytes at a time (SWAR): printable-ASCII test, lowering of A..Z, comparison.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// `count` bytes as a word, the missing high bytes zero; reads 8 when `available` allows.
std::uint64_t LoadWord(const char* bytes, std::size_t count, std::size_t available) {
    std::uint64_t word = 0;
    if (available >= 8) {
        std::memcpy(&word, bytes, 8);
        return count == 8 ? word : word & ((1ULL << (8 * count)) - 1);
    }
    for (std::size_t i = 0; i < count; ++i)
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return word;
}

// High bit set in each byte that is not printable ASCII. A byte above a flagged one may be
// flagged too (borrows run upwards), never one below: "any flag" is exact.
std::uint64_t UnprintableBytes(std::uint64_t x) {
    const std::uint64_t nonAscii = x;
    const std::uint64_t control = (x - 0x20 * kOnes) & ~x;
    const std::uint64_t del = ((x ^ 0x7F * kOnes) - kOnes) & ~(x ^ 0x7F * kOnes);
    return (nonAscii | control | del) & kHighBits;
}

// A..Z to a..z in a word of ASCII bytes.
std::uint64_t LowerWord(std::uint64_t x) {
    const std::uint64_t upper = ((x + 0x3F * kOnes) ^ (x + 0x25 * kOnes)) & kHighBits;
    return x | (upper >> 2);
}

}  // namespace

CriteriaMatcher::AsciiAffix::AsciiAffix(std::string_view text) : size(text.size()) {
    for (std::size_t at = 0; at < text.size(); at += 8)
        words.push_back(LoadWord(text.data() + at, std::min<std::size_t>(8, text.size() - at),
                                 text.size() - at));
}

// Compares the criterion's printable ASCII with as many bytes of the line, lowering them
// when asked; Unknown when a byte is not printable ASCII (the caller takes the full path).
CriteriaMatcher::QuickAnswer CriteriaMatcher::QuickCompare(const char* bytes, std::size_t available,
                                                           const AsciiAffix& affix, bool lower) {
    std::uint64_t difference = 0;
    for (std::size_t k = 0; k < affix.words.size(); ++k) {
        const std::size_t count = std::min<std::size_t>(8, affix.size - 8 * k);
        std::uint64_t x = LoadWord(bytes + 8 * k, count, available - 8 * k);
        const std::uint64_t valid = count == 8 ? ~0ULL : (1ULL << (8 * count)) - 1;
        if (UnprintableBytes(x) & valid) return QuickAnswer::Unknown;
        if (lower) x = LowerWord(x);
        difference |= (x ^ affix.words[k]) & valid;
    }
    return difference == 0 ? QuickAnswer::Equal : QuickAnswer::Different;
}

namespace {}  // namespace

std::u16string_view CriteriaMatcher::Widened(std::string_view line) {
    if (!widenedValid_) {
        widened_.clear();
        AppendValidUtf8AsUtf16(widened_, line);
        widenedValid_ = true;
    }
    return widened_;
}

bool CriteriaMatcher::StartsWithUtf8(std::string_view line) {
    const std::u16string& text = startsWith_.text;
    const std::size_t n = text.size();
    if (line.size() < n) return false;  // never more units than bytes
    if (startsWithAscii_) {
        const QuickAnswer quick = QuickCompare(line.data(), line.size(), startsWithAsciiText_,
                                               !startsWith_.caseSensitive);
        if (quick != QuickAnswer::Unknown) return quick == QuickAnswer::Equal;
    }
    // Widen just enough characters for n units.
    affix_.clear();
    std::size_t bytes = 0;
    while (affix_.size() < n && bytes < line.size()) {
        const unsigned char b = static_cast<unsigned char>(line[bytes]);
        const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        AppendValidUtf8AsUtf16(affix_, line.substr(bytes, len));
        bytes += len;
    }
    return StartsWith(affix_);
}

bool CriteriaMatcher::EndsWithUtf8(std::string_view line) {
    const std::u16string& text = endsWith_.text;
    const std::size_t n = text.size();
    if (line.size() < n) return false;
    if (endsWithAscii_) {
        // n ASCII bytes at the end are the last n units, and the unit before them is never
        // a high surrogate.
        const QuickAnswer quick = QuickCompare(line.data() + line.size() - n, n, endsWithAsciiText_,
                                               !endsWith_.caseSensitive);
        if (quick != QuickAnswer::Unknown) return quick == QuickAnswer::Equal;
    }
    // Widen the last characters: n units and the one before them, when the line has it.
    std::size_t start = line.size();
    std::size_t units = 0;
    while (start > 0 && units < n + 1) {
        --start;
        const unsigned char b = static_cast<unsigned char>(line[start]);
        if ((b & 0xC0) == 0x80) continue;
        units += b >= 0xF0 ? 2 : 1;
    }
    affix_.clear();
    AppendValidUtf8AsUtf16(affix_, line.substr(start));
    return EndsWith(affix_);
}

void CriteriaMatcher::BeginUtf8Region(std::string_view region) {
    region_ = region;
    contains_.nextHitKnown = false;
    lacks_.nextHitKnown = false;
}

bool CriteriaMatcher::OccursUtf8(Occurrence& needle, std::string_view line) {
    const char* const regionEnd = region_.data() + region_.size();
    if (needle.bytes && line.data() >= region_.data() && line.data() + line.size() <= regionEnd) {
        // One search serves every line up to the next hit.
        if (!needle.nextHitKnown || (needle.nextHit && needle.nextHit < line.data())) {
            needle.nextHit = needle.bytes->Find(line.data(), regionEnd);
            needle.nextHitKnown = true;
        }
        return needle.nextHit &&
               needle.nextHit + needle.bytes->Needle().size() <= line.data() + line.size();
    }
    if (needle.bytes) return needle.bytes->Occurs(line);
    return Occurs(needle, Widened(line));
}

bool CriteriaMatcher::PassesUtf8(std::string_view line) {
    widenedValid_ = false;
    if (startsWith_.filled && !StartsWithUtf8(line)) return false;
    if (endsWith_.filled && !EndsWithUtf8(line)) return false;
    if (contains_.filled && !OccursUtf8(contains_, line)) return false;
    if (lacks_.filled && OccursUtf8(lacks_, line)) return false;
    if (regex_) {
        PrepareRegexLiterals();
        if (RegexLiteralsAbsent(line) || !regex_->MatchesUtf8(line)) return false;
    }
    return !patterns_ || patterns_->MatchesUtf8(line);
}

namespace {

// Sets of more texts than this cost more passes over the text than they save.
constexpr std::size_t kMostTextsInSet = 8;

// The searches for a set of texts, one of which a line holds when the pattern matches it.
// Caseless, k and s also match K (U+212A) and ſ (U+017F): a line holding those characters
// is handed on as if it held a text.
template <typename Unit>
AnyOfSearcher<Unit> SearchForAny(const AnyOfTexts& texts, bool fold) {
    std::vector<UnitSearcher<Unit>> needles;
    bool k = false, s = false;
    for (const std::u16string& text : texts) {
        if constexpr (sizeof(Unit) == 1)
            needles.emplace_back(Utf16ToUtf8(text), fold);
        else
            needles.emplace_back(text, fold);
        k = k || text.find_first_of(u"kK") != std::u16string::npos;
        s = s || text.find_first_of(u"sS") != std::u16string::npos;
    }
    auto partner = [&](std::u16string_view character) {
        if constexpr (sizeof(Unit) == 1)
            needles.emplace_back(Utf16ToUtf8(character), false);
        else
            needles.emplace_back(std::u16string(character), false);
    };
    if (fold && k) partner(u"\u212A");
    if (fold && s) partner(u"\u017F");
    return AnyOfSearcher<Unit>(std::move(needles));
}

}  // namespace

// Every path tests a line's texts before PCRE, with or without a prefilter, so that a line
// without them is rejected alike on each, also where PCRE would give up on it.
void CriteriaMatcher::PrepareRegexLiterals() {
    if (regexLiteralsPrepared_) return;
    regexLiteralsPrepared_ = true;
    // Only a pattern that compiles: an invalid one must fail at the first line that
    // reaches it, which a skipped line would have been.
    if (!regex_ || !regex_->TryCompile()) return;
    const bool fold = !regex_->CaseSensitive();
    std::vector<AnyOfTexts> sets = RequiredRegexTexts(regex_->Pattern(), regex_->CaseSensitive());
    sets.erase(
        std::remove_if(sets.begin(), sets.end(),
                       [](const AnyOfTexts& texts) { return texts.size() > kMostTextsInSet; }),
        sets.end());
    // The strongest first: it serves as the prefilter when Contains does not.
    std::stable_sort(sets.begin(), sets.end(),
                     [](const auto& a, const auto& b) { return Strength(a) > Strength(b); });
    for (const AnyOfTexts& texts : sets) {
        regexLiterals16_.push_back(SearchForAny<char16_t>(texts, fold));
        // Over UTF-8, searched as bytes; texts are whole characters, so valid UTF-16.
        regexLiterals8_.push_back(SearchForAny<char>(texts, fold));
    }
}

bool CriteriaMatcher::RegexLiteralsAbsent(std::string_view line) const {
    // Every set, the prefilter's too: a line may come by a way that the prefilter did not
    // scan (a lenient line, the reader of blocks, another file for the same matcher).
    for (const AnyOfByteSearcher& texts : regexLiterals8_)
        if (!texts.Occurs(line)) return true;
    return false;
}

bool CriteriaMatcher::RegexLiteralsAbsent(std::u16string_view line) const {
    for (const AnyOfUtf16Searcher& texts : regexLiterals16_)
        if (!texts.Occurs(line)) return true;
    return false;
}

namespace {

// How many lines of `text` hold one of the searcher's texts.
std::size_t LinesHit(const AnyOfByteSearcher& searcher, std::string_view text) {
    std::size_t lines = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    searcher.NewText();
    while (const char* hit = searcher.Find(p, end)) {
        ++lines;
        p = FindLineBreak(hit, end);
        if (p == end) break;
        ++p;
    }
    return lines;
}

}  // namespace

const AnyOfByteSearcher* CriteriaMatcher::Utf8Prefilter(std::string_view sample) {
    if (prefilterChosen_) return prefilter_;
    prefilterChosen_ = true;
    PrepareRegexLiterals();
    // Which words are common depends on the file: the sets are put in the order of the
    // lines they hit in a sample, the fewest first; that set serves as the prefilter, and
    // each line test meets the set most likely to reject it first.
    constexpr std::size_t kSample = std::size_t{256} << 10;
    if (regexLiterals8_.size() > 1 && !sample.empty()) {
        sample = sample.substr(0, kSample);
        std::vector<std::pair<std::size_t, std::size_t>> hits;  // lines hit, index
        for (std::size_t k = 0; k < regexLiterals8_.size(); ++k)
            hits.emplace_back(LinesHit(regexLiterals8_[k], sample), k);
        std::stable_sort(hits.begin(), hits.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<AnyOfByteSearcher> ordered;
        for (const auto& [lines, k] : hits) ordered.push_back(std::move(regexLiterals8_[k]));
        regexLiterals8_ = std::move(ordered);
    }
    if (contains_.filled && contains_.bytes && ServesAsPrefilter(*contains_.bytes)) {
        containsPrefilter8_.emplace(std::vector<ByteSearcher>{*contains_.bytes});
        prefilter_ = &*containsPrefilter8_;
    } else if (ServingSetToFront(regexLiterals8_)) {
        prefilter_ = &regexLiterals8_.front();
    }
    return prefilter_;
}

const AnyOfUtf16Searcher* CriteriaMatcher::Utf16Prefilter() {
    if (utf16PrefilterChosen_) return utf16Prefilter_;
    utf16PrefilterChosen_ = true;
    PrepareRegexLiterals();
    if (contains_.filled && ServesAsPrefilter(*contains_.units)) {
        containsPrefilter16_.emplace(std::vector<Utf16Searcher>{*contains_.units});
        utf16Prefilter_ = &*containsPrefilter16_;
    } else if (ServingSetToFront(regexLiterals16_)) {
        utf16Prefilter_ = &regexLiterals16_.front();
    }
    return utf16Prefilter_;
}

}  // namespace pelmark
