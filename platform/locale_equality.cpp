#include "platform/locale_equality.h"

#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include "platform/user_locale.h"

namespace pelmark {

namespace {
constexpr char32_t kCodePoints = 0x110000;
}

LocaleEquality::LocaleEquality() : LocaleEquality(UserLocaleId(LocaleCategory::Collate)) {}

LocaleEquality::LocaleEquality(const std::string& localeId)
    : ignorable_(new std::atomic<unsigned char>[kCodePoints]()) {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(localeId.c_str(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        collator_ = ucol_open("", &status);  // the root collation
    }
    // Spaces and punctuation carry weight even where the locale shifts them (Thai).
    status = U_ZERO_ERROR;
    ucol_setAttribute(collator_, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ucol_setStrength(collator_, UCOL_QUATERNARY);
    status = U_ZERO_ERROR;
    decomposition_ = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status)) decomposition_ = nullptr;
    printableAsciiIsExact_ = true;
    for (char32_t c = 0x20; c <= 0x7E; ++c)
        if (Ignorable(c)) printableAsciiIsExact_ = false;
}

LocaleEquality::~LocaleEquality() {
    if (collator_) ucol_close(collator_);
}

// A character is ignorable when the collation gives it no weight at any level: alone, it
// compares equal to the empty text.
bool LocaleEquality::Ignorable(char32_t c) const {
    if (c >= kCodePoints || !collator_) return false;
    unsigned char known = ignorable_[c].load(std::memory_order_relaxed);
    if (known == 0) {
        UChar units[2];
        int32_t length = 0;
        U16_APPEND_UNSAFE(units, length, c);
        static const UChar kNothing[1] = {0};
        known = ucol_strcoll(collator_, units, length, kNothing, 0) == UCOL_EQUAL ? 1 : 2;
        ignorable_[c].store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

bool LocaleEquality::ComparisonForm(std::u16string_view text, std::u16string& form) const {
    const auto* units = reinterpret_cast<const UChar*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    bool decomposed =
        !decomposition_ || unorm2_isNormalized(decomposition_, units, length, &status);
    if (U_FAILURE(status)) decomposed = true;
    bool anyIgnorable = false;
    for (int32_t i = 0; i < length && !anyIgnorable;) {
        char32_t c;
        U16_NEXT(units, i, length, c);
        anyIgnorable = !(c >= 0x20 && c <= 0x7E) && Ignorable(c);
    }
    if (decomposed && !anyIgnorable) return false;
    std::u16string nfd;
    if (!decomposed) {
        status = U_ZERO_ERROR;
        const int32_t needed = unorm2_normalize(decomposition_, units, length, nullptr, 0, &status);
        nfd.resize(static_cast<std::size_t>(needed));
        status = U_ZERO_ERROR;
        unorm2_normalize(decomposition_, units, length, reinterpret_cast<UChar*>(nfd.data()),
                         needed, &status);
        if (U_FAILURE(status)) nfd.assign(text);
    } else {
        nfd.assign(text);
    }
    form.clear();
    const auto* d = reinterpret_cast<const UChar*>(nfd.data());
    const auto n = static_cast<int32_t>(nfd.size());
    for (int32_t i = 0; i < n;) {
        const int32_t start = i;
        char32_t c;
        U16_NEXT(d, i, n, c);
        if (!Ignorable(c)) form.append(nfd, static_cast<std::size_t>(start), i - start);
    }
    return true;
}

bool LocaleEquality::Equal(std::u16string_view a, std::u16string_view b) const {
    if (a == b) return true;
    if (printableAsciiIsExact_ && IsPrintableAscii(a) && IsPrintableAscii(b)) return false;
    std::u16string formA, formB;
    const bool changedA = ComparisonForm(a, formA);
    const bool changedB = ComparisonForm(b, formB);
    if (!changedA && !changedB) return false;
    return (changedA ? std::u16string_view(formA) : a) ==
           (changedB ? std::u16string_view(formB) : b);
}

bool IsPrintableAscii(std::u16string_view text) {
    for (char16_t c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace pelmark
