// Locale-aware equality of two texts: the user's collation at tertiary strength, so case,
// accents and width count, while characters the collation gives no weight (most control
// characters) are disregarded.
#pragma once

#include <string>
#include <string_view>

struct UCollator;

namespace pelmark {

class LocaleEquality {
public:
    /// `localeId` in ICU's form; by default the user's collation locale.
    explicit LocaleEquality(const std::string& localeId);
    LocaleEquality();
    ~LocaleEquality();
    LocaleEquality(const LocaleEquality&) = delete;
    LocaleEquality& operator=(const LocaleEquality&) = delete;

    bool Equal(std::u16string_view a, std::u16string_view b) const;

    /// True when texts made only of printable ASCII (U+0020..U+007E) are equal exactly when
    /// their code units are: then such texts need no collator.
    bool PrintableAsciiIsExact() const { return printableAsciiIsExact_; }

private:
    UCollator* collator_ = nullptr;
    bool printableAsciiIsExact_ = false;
};

/// True when every code unit is printable ASCII.
bool IsPrintableAscii(std::u16string_view text);

}  // namespace pelmark
