#include "cli/context_lines.h"

namespace pelmark {

bool ContextLines::TakeOther(std::int64_t number, std::string_view line) {
    if (afterLeft_ > 0) {
        --afterLeft_;
        return true;
    }
    if (before_ == 0) return false;
    if (static_cast<std::int64_t>(held_.size()) == before_) {
        // The oldest line's storage is taken over, so a long run of lines allocates little.
        std::pair<std::int64_t, std::string> reused = std::move(held_.front());
        held_.pop_front();
        reused.first = number;
        reused.second.assign(line);
        held_.push_back(std::move(reused));
    } else {
        held_.emplace_back(number, line);
    }
    return false;
}

}  // namespace pelmark
