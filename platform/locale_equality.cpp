#include "platform/locale_equality.h"

#include <unicode/ucol.h>

#include "platform/user_locale.h"

namespace pelmark {

LocaleEquality::LocaleEquality() : LocaleEquality(UserLocaleId(LocaleCategory::Collate)) {}

LocaleEquality::LocaleEquality(const std::string& localeId) {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(localeId.c_str(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        collator_ = ucol_open("", &status);  // the root collation
    }
    ucol_setStrength(collator_, UCOL_TERTIARY);
    // Printable ASCII all carries weight and differs at tertiary strength unless the
    // locale shifts spaces and punctuation out of the first three levels (as Thai does).
    status = U_ZERO_ERROR;
    const UColAttributeValue alternate = ucol_getAttribute(collator_, UCOL_ALTERNATE_HANDLING,
                                                           &status);
    printableAsciiIsExact_ = U_SUCCESS(status) && alternate == UCOL_NON_IGNORABLE;
}

LocaleEquality::~LocaleEquality() {
    if (collator_) ucol_close(collator_);
}

bool LocaleEquality::Equal(std::u16string_view a, std::u16string_view b) const {
    if (a == b) return true;
    if (printableAsciiIsExact_ && IsPrintableAscii(a) && IsPrintableAscii(b)) return false;
    return ucol_strcoll(collator_, a.data(), static_cast<int32_t>(a.size()), b.data(),
                        static_cast<int32_t>(b.size())) == UCOL_EQUAL;
}

bool IsPrintableAscii(std::u16string_view text) {
    for (char16_t c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace pelmark
