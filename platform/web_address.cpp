#include "platform/web_address.h"

#include "platform/ascii.h"

namespace pelmark {
namespace {

bool StartsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        // Only the text is lowered here, so the prefix must be given in lower case.
        if (AsciiLower(text[i]) != lowerPrefix[i]) return false;
    }
    return true;
}

}  // namespace

bool IsWebAddress(std::u16string_view address) {
    return StartsWithIgnoringAsciiCase(address, u"http://") ||
           StartsWithIgnoringAsciiCase(address, u"https://");
}

}  // namespace pelmark
