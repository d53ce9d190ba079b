#include "filter/text/status_text.h"

#include <string>

#include "platform/user_locale.h"

namespace pelmark {
namespace {

std::u16string Digits(std::uint64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

// Read at each use: two look-ups per run cost nothing and follow the current locale.
NumberSymbols Symbols() { return UserNumberSymbols(); }

}  // namespace

std::u16string FormatThousands(std::int64_t value) {
    const bool negative = value < 0;
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    const std::u16string digits = Digits(magnitude);
    const std::u16string separator = Symbols().thousandsSeparator;
    std::u16string text = negative ? u"-" : u"";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += separator;
        text += digits[i];
    }
    return text;
}

// "1.234" for 1234 ms: at least one integer digit, three decimals, no thousands separator.
std::u16string SecondsText(std::uint32_t milliseconds) {
    std::u16string fraction = Digits(milliseconds % 1000);
    fraction.insert(0, 3 - fraction.size(), u'0');
    return Digits(milliseconds / 1000) + Symbols().decimalSeparator + fraction;
}

std::u16string ElapsedTimeText(std::uint32_t milliseconds) {
    return u"Elapsed Time: " + SecondsText(milliseconds) + u" sec";
}

std::u16string StoppedAfterText(std::uint32_t milliseconds) {
    return u"Stopped after " + SecondsText(milliseconds) + u" sec";
}

std::u16string RunProgressText(std::uint64_t done, std::uint64_t total,
                               std::uint32_t milliseconds) {
    if (total == 0) return u"Please wait... " + Digits(milliseconds / 1000) + u" sec";
    const auto percent = done >= total
                             ? 100
                             : static_cast<std::uint64_t>(100.0L * static_cast<long double>(done) /
                                                          static_cast<long double>(total));
    return u"Please wait... " + Digits(percent) + u"%";
}

std::u16string LinesText(std::int64_t kept, std::int64_t read) {
    return u"Lines: " + FormatThousands(kept) + u" / " + FormatThousands(read);
}

}  // namespace pelmark
