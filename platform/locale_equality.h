// Locale-aware equality of two texts, as Starts with and Ends with need it: sensitive to
// case, accents, width and kana in every locale, while canonically equivalent sequences
// (é and e + U+0301) are equal and characters the user's collation gives no weight at all
// (most controls, soft hyphen, zero-width space, U+FEFF) are disregarded.
//
// A collator at tertiary strength is not enough for that: ICU's Japanese tailoring puts
// the kana and width differences below the tertiary level, and Thai shifts spaces and
// punctuation out of the first three levels. So two texts are compared as their canonical
// decompositions with the completely ignorable characters removed; the collation decides
// only which characters are ignorable.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

struct UCollator;
struct UNormalizer2;

namespace pelmark {

class LocaleEquality {
public:
    /// `localeId` in ICU's form; by default the user's collation locale.
    explicit LocaleEquality(const std::string& localeId);
    LocaleEquality();
    ~LocaleEquality();
    LocaleEquality(const LocaleEquality&) = delete;
    LocaleEquality& operator=(const LocaleEquality&) = delete;

    /// Safe to call from several threads at once.
    bool Equal(std::u16string_view a, std::u16string_view b) const;

    /// True when texts made only of printable ASCII (U+0020..U+007E) are equal exactly when
    /// their code units are: then such texts need no collator.
    bool PrintableAsciiIsExact() const { return printableAsciiIsExact_; }

private:
    bool Ignorable(char32_t c) const;
    /// The text as it is compared, or false when that is the text itself.
    bool ComparisonForm(std::u16string_view text, std::u16string& form) const;

    UCollator* collator_ = nullptr;
    const UNormalizer2* decomposition_ = nullptr;
    /// Per code point: 0 not yet known, 1 ignorable, 2 not.
    std::unique_ptr<std::atomic<unsigned char>[]> ignorable_;
    bool printableAsciiIsExact_ = false;
};

/// True when every code unit is printable ASCII.
bool IsPrintableAscii(std::u16string_view text);

}  // namespace pelmark
