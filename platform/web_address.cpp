#include "platform/web_address.h"

namespace pelmark {
namespace {

bool StartsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

}  // namespace

bool IsWebAddress(std::u16string_view address) {
    return StartsWithIgnoringAsciiCase(address, u"http://") ||
           StartsWithIgnoringAsciiCase(address, u"https://");
}

}  // namespace pelmark
