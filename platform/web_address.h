// Which addresses the program hands to the desktop's browser.
#pragma once

#include <string_view>

namespace pelmark {

/// Whether `address` starts with "http://" or "https://" (scheme in any letter case).
/// Only such addresses are ever opened; anything else ("file:", "javascript:", a leading
/// space) is refused.
bool IsWebAddress(std::u16string_view address);

}  // namespace pelmark
