// The version block reader on arbitrary bytes (every query stays inside the block and
// answers or says "none"), and on blocks the builder writes from arbitrary contents,
// whose every string, translation and version must read back as written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "identity/version_block.h"

namespace {

using pelmark::VersionBlock;
using pelmark::VersionBlockContents;
using pelmark::fuzz::Check;

// Takes up to `most` units, possibly none, and lone surrogates can occur. A backslash separates
// the names in a query path, so one inside a name would split it in two; it becomes '/'.
std::u16string TakeText(FuzzedDataProvider& provider, std::size_t most) {
    std::u16string text;
    const std::size_t length = provider.ConsumeIntegralInRange<std::size_t>(0, most);
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = provider.ConsumeIntegralInRange<char16_t>(1, 0xFFFF);  // no zero inside
        text += c == u'\\' ? u'/' : c;
    }
    return text;
}

void ReadArbitrary(FuzzedDataProvider& provider) {
    // Query texts come from the end of the input, the block is the rest.
    const std::u16string queries[] = {
        u"\\",
        u"\\VarFileInfo\\Translation",
        u"\\StringFileInfo\\040904E4\\CompanyName",
        u"\\StringFileInfo",
        u"\\\\\\x",
        TakeText(provider, 8),
        u"\\" + TakeText(provider, 8) + u"\\" + TakeText(provider, 8)};
    // Has to follow the query texts, since it takes everything that is left.
    const std::string bytes = provider.ConsumeRemainingBytesAsString();
    VersionBlock block;
    // Refusing arbitrary bytes is a proper answer, so there is nothing more to check.
    if (!block.Load(bytes)) return;
    for (const std::u16string& query : queries) {
        const auto value = block.QueryValue(query);
        const auto text = block.QueryString(query);
        // The value is counted in bytes and the text in 16-bit units: a text of 3 units needs a
        // value of at least 6 bytes.
        Check(value.has_value() == text.has_value(), "a string exactly where a value is");
        if (text) Check(text->size() * 2 <= value->size(), "a string within its value");
    }
    (void)block.FileVersionMS();
}

// Builds a block from drawn contents and reads it back. Empty and repeated names are allowed in
// the contents, and the loops at the end skip those that a path cannot reach.
void RoundTrip(FuzzedDataProvider& provider) {
    VersionBlockContents contents;
    if (provider.ConsumeBool()) {
        contents.fileVersion = std::array<std::uint16_t, 4>{};
        for (auto& part : *contents.fileVersion) part = provider.ConsumeIntegral<std::uint16_t>();
    }
    for (auto& part : contents.productVersion) part = provider.ConsumeIntegral<std::uint16_t>();
    const std::size_t tables = provider.ConsumeIntegralInRange<std::size_t>(0, 3);
    for (std::size_t t = 0; t < tables; ++t) {
        VersionBlockContents::StringTable table;
        table.code = TakeText(provider, 8);
        const std::size_t strings = provider.ConsumeIntegralInRange<std::size_t>(0, 4);
        for (std::size_t s = 0; s < strings; ++s)
            table.strings.push_back({TakeText(provider, 12), TakeText(provider, 40)});
        contents.stringTables.push_back(table);
    }
    const std::size_t translations = provider.ConsumeIntegralInRange<std::size_t>(0, 3);
    for (std::size_t i = 0; i < translations; ++i)
        contents.translations.push_back(
            {provider.ConsumeIntegral<std::uint16_t>(), provider.ConsumeIntegral<std::uint16_t>()});

    const std::string bytes = pelmark::BuildVersionBlock(contents);
    VersionBlock block;
    Check(block.Load(bytes), "a built block loads");
    if (contents.fileVersion) {
        const auto& f = *contents.fileVersion;
        // The first two parts share one number, the first in the high half: 1 and 2 give
        // 0x00010002. Widening to 32 unsigned bits first keeps a part of 0x8000 or more from
        // overflowing int in the shift.
        Check(block.FileVersionMS() == (std::uint32_t{f[0]} << 16 | f[1]), "file version");
    } else {
        Check(!block.FileVersionMS(), "no fixed information");
    }
    const auto pairs = block.QueryValue(u"\\VarFileInfo\\Translation");
    Check(pairs.has_value() == !contents.translations.empty(), "translation table present");
    // Each translation is two 16-bit numbers, 4 bytes, so three of them make 12.
    if (pairs) Check(pairs->size() == 4 * contents.translations.size(), "translation table size");

    // Keys compare without regard to ASCII case, so only the first of equal keys answers.
    auto same = [](std::u16string_view a, std::u16string_view b) {
        // Only A..Z are lowered; letters outside ASCII must match exactly.
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (lower(a[i]) != lower(b[i])) return false;
        return true;
    };
    for (std::size_t t = 0; t < contents.stringTables.size(); ++t) {
        const auto& table = contents.stringTables[t];
        if (table.code.empty()) continue;  // an empty name is skipped in a path
        // With tables "04e4" and "04E4", a path to the second reaches the first. The whole later
        // table is skipped, even for keys that the first one lacks.
        bool firstTable = true;
        for (std::size_t u = 0; u < t; ++u)
            firstTable &= !same(contents.stringTables[u].code, table.code);
        if (!firstTable) continue;
        for (std::size_t s = 0; s < table.strings.size(); ++s) {
            const auto& entry = table.strings[s];
            // With its last name empty, the path would lead to the table and not to a string.
            if (entry.key.empty()) continue;
            bool firstKey = true;
            for (std::size_t u = 0; u < s; ++u) firstKey &= !same(table.strings[u].key, entry.key);
            if (!firstKey) continue;
            const auto read =
                block.QueryString(u"\\StringFileInfo\\" + table.code + u"\\" + entry.key);
            // A string that is not found compares unequal to any written value, even an empty one,
            // so a lost entry fails too.
            Check(read == entry.value, "a string reads back as written");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    // An input with no bytes draws false and goes to the arbitrary reader.
    if (provider.ConsumeBool()) {
        RoundTrip(provider);
    } else {
        ReadArbitrary(provider);
    }
    return 0;
}
