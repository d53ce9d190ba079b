// The one exception type of the program: it carries the message the user sees.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace pelmark {

class Failure : public std::exception {
public:
    explicit Failure(std::u16string message);

    /// The message as the user reads it, without the full stop the error box adds.
    const std::u16string& Message() const noexcept { return message_; }
    /// The same message in UTF-8.
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    std::u16string message_;
    std::string utf8_;
};

/// The text an error box shows for a failure message: a full stop is added when the
/// message's last character has a code above that of "." (so "...)" gets one, "...." not).
std::u16string WithFullStop(std::u16string_view message);

}  // namespace pelmark
