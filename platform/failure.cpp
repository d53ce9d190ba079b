#include "platform/failure.h"

#include "platform/utf.h"

namespace pelmark {

Failure::Failure(std::u16string message)
    : message_(std::move(message)), utf8_(Utf16ToUtf8(message_)) {}

std::u16string WithFullStop(std::u16string_view message) {
    std::u16string shown(message);
    if (!shown.empty() && shown.back() > u'.') shown += u'.';
    return shown;
}

}  // namespace pelmark
