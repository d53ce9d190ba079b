#include "filter/matching/required_units.h"

#include <type_traits>

#include "platform/ascii.h"

namespace pelmark {

RequiredUnits::RequiredUnits(int first, int required, bool caseless) {
    for (const int unit : {first, required}) {
        // NUL is never wanted: the tables below use it for "none".
        if (unit <= 0 || unit >= 0x80) continue;
        const char c = static_cast<char>(unit);
        wanted_[count_][0] = caseless ? AsciiLower(c) : c;
        wanted_[count_][1] = caseless ? static_cast<char>(AsciiUpper(c)) : c;
        ++count_;
    }
}

template <typename Unit>
bool RequiredUnits::RuleOutUnits(const Unit* line, std::size_t size) const {
    if (count_ == 0) return false;
    bool seen[2] = {count_ < 1, count_ < 2};
    for (std::size_t i = 0; i < size; ++i) {
        const auto unit = static_cast<std::make_unsigned_t<Unit>>(line[i]);
        if (unit >= 0x80) return false;
        for (int w = 0; w < count_; ++w)
            seen[w] |= unit == static_cast<unsigned char>(wanted_[w][0]) ||
                       unit == static_cast<unsigned char>(wanted_[w][1]);
    }
    return !(seen[0] && seen[1]);
}

bool RequiredUnits::RuleOut(std::string_view line) const {
    return RuleOutUnits(line.data(), line.size());
}

bool RequiredUnits::RuleOut(std::u16string_view line) const {
    return RuleOutUnits(line.data(), line.size());
}

bool RequiredUnits::MayTurnOnCaseless(std::u16string_view pattern) {
    for (std::size_t at = pattern.find(u"(?"); at != std::u16string_view::npos;
         at = pattern.find(u"(?", at + 2)) {
        for (std::size_t i = at + 2; i < pattern.size(); ++i) {
            const char16_t c = pattern[i];
            if (c == u'i') return true;
            const char16_t lower = AsciiLower(c);
            if (!(c == u'-' || c == u'^' || (lower >= u'a' && lower <= u'z'))) break;
        }
    }
    return false;
}

}  // namespace pelmark
