// The lines around kept lines (-B, -A): which of the lines that were not kept are printed
// as context, and which are held in case a kept line follows.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace pelmark {

class ContextLines {
public:
    ContextLines(std::int64_t before, std::int64_t after) : before_(before), after_(after) {}

    /// A line that was not kept: true when it is to be printed now, as context after a kept
    /// line; otherwise it is held as a possible line before the next kept one.
    bool TakeOther(std::int64_t number, std::string_view line);

    /// A kept line: hands each held line to `print(number, line)`, oldest first, and opens
    /// the context after it.
    template <class Print>
    void TakeKept(Print&& print) {
        for (const auto& [number, line] : held_) print(number, std::string_view(line));
        held_.clear();
        afterLeft_ = after_;
    }

    /// True while lines after a kept line are still to be printed.
    bool AfterOpen() const { return afterLeft_ > 0; }

private:
    std::int64_t before_;
    std::int64_t after_;
    std::int64_t afterLeft_ = 0;
    std::deque<std::pair<std::int64_t, std::string>> held_;  ///< at most before_ lines
};

}  // namespace pelmark
