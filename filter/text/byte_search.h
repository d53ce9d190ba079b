// Fast searches for a needle over UTF-8 bytes and UTF-16 units, exactly or with A..Z folded
// to a..z. On well-formed UTF-8 these give the same answers as the same searches over the
// UTF-16 text, because A..Z, CR and LF are single bytes that never occur inside a multi-byte
// character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmark {

/// Searches a needle of code units (UTF-8 bytes or UTF-16 units), exactly or with A..Z
/// folded to a..z on both sides. Candidates come from a SIMD scan for two rare units of
/// the needle; when checking them costs more than a few passes over the text (periodic
/// text such as "abab..." with a long needle), the rest of the search runs as a two-way
/// search, so the worst case stays linear in the text and the needle.
template <typename Unit>
class UnitSearcher {
public:
    using Text = std::basic_string<Unit>;
    UnitSearcher(Text needle, bool foldAscii);

    /// The first occurrence in [begin, end), or null.
    const Unit* Find(const Unit* begin, const Unit* end) const;
    /// Find, and the line breaks before the occurrence (before `end` when there is none) as
    /// CountLineBreaks counts them; over bytes only (ByteSearcher). The scan counts them as it
    /// goes, so the text is read once where a search and a count would read it twice. With
    /// `sawNonAscii`, also tells whether a byte before that point may not be ASCII (false
    /// only when all of them are).
    const Unit* FindCountingBreaks(const Unit* begin, const Unit* end, std::uint64_t& breaks,
                                   bool* sawNonAscii = nullptr) const;
    bool Occurs(std::basic_string_view<Unit> text) const {
        return Find(text.data(), text.data() + text.size());
    }
    const Text& Needle() const { return needle_; }

    /// The two units the scan looks for, and where in the needle, for a scan that looks
    /// for several needles at once; a unit with `fold` is compared with bit 0x20 set.
    struct Probe {
        std::size_t offset1, offset2;
        Unit unit1, unit2;
        bool fold1, fold2;
    };
    Probe Probes() const { return {offset1_, offset2_, unit1_, unit2_, fold1_, fold2_}; }
    /// Whether the needle occurs at `at`, which has room for it.
    bool OccursAt(const Unit* at) const { return EqualAt(at); }

private:
    /// The LFs a counting scan met: those in [from, to), and whether a CR was among them.
    /// `from` stays null when no such scan ran.
    struct ScanCount {
        const Unit* from = nullptr;
        const Unit* to = nullptr;
        std::uint64_t lineFeeds = 0;
        bool sawCr = false;
        bool sawNonAscii = false;  ///< a byte of 0x80 or more among them
    };
    /// The search; with `count`, over bytes, by a scan that counts LFs as it goes.
    const Unit* Search(const Unit* begin, const Unit* end, ScanCount* count) const;
    bool EqualAt(const Unit* at) const;
    const Unit* TwoWayFind(const Unit* begin, const Unit* end) const;

    Text needle_;  ///< lowered when folding
    bool fold_;
    // Two units of the needle chosen for being rare in text; candidates must have both.
    std::size_t offset1_ = 0, offset2_ = 0;
    Unit unit1_ = 0, unit2_ = 0;
    bool fold1_ = false, fold2_ = false;  ///< compare that unit with bit 0x20 set
    // Two-way factorisation: needle = left (criticalPos_ units) + right, and its period.
    std::size_t criticalPos_ = 0, period_ = 1;
    bool periodic_ = false;
};

/// The needle's UTF-8 bytes; on well-formed UTF-8 text.
using ByteSearcher = UnitSearcher<char>;
/// The needle's UTF-16 units; on UTF-16 text (any units).
using Utf16Searcher = UnitSearcher<char16_t>;

/// True when every byte in [begin, end) is ASCII (below 0x80).
bool IsAscii(const char* begin, const char* end);

}  // namespace pelmark
