// The INI store on arbitrary files: it either fails with the no-mapping message (exactly
// when the text is not UTF-8) or answers every query as a plain reading of the lines does.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "identity/ini_store.h"
#include "platform/failure.h"
#include "platform/text_lines.h"
#include "platform/utf.h"

namespace {

using pelmark::fuzz::Check;

// Cuts every code unit up to U+0020 from both ends, so tabs and control characters go as well as
// spaces, while U+00A0 stays. The result is a view into the caller's text and must not outlive it.
std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
    return text;
}

std::u16string Folded(std::u16string_view text) {
    // Full case folding can lengthen a text: U+FB03, one unit, folds to the three units "ffi".
    // Three units per input unit hold the worst case, and the extra one leaves room for a
    // terminator.
    std::u16string folded(text.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), text.data(),
                      static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &status);
    Check(U_SUCCESS(status), "case folding");
    // Drops the unused rest of the buffer; trailing zeros would make equal names compare unequal.
    folded.resize(length);
    return folded;
}

struct Section {
    std::u16string name;                                            ///< folded
    std::vector<std::pair<std::u16string, std::u16string>> values;  ///< folded key, value
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = pelmark::fuzz::WriteScratchFile("settings.ini", bytes);
    // A mark left in place would stick to the first line, and a header there would not start with
    // '['.
    const std::string_view body = bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
    const bool valid = pelmark::FindInvalidUtf8(body) == pelmark::kUtf8Valid;
    try {
        const pelmark::IniStore store(path);
        Check(valid, "an ill-formed file is refused");

        // The plain reading: sections and their values, first occurrences first.
        std::u16string text;
        pelmark::AppendValidUtf8AsUtf16(text, body);
        std::vector<Section> sections;
        Section* current = nullptr;
        std::vector<std::u16string> queries;
        for (const std::u16string& raw : pelmark::SplitTextLines(text)) {
            const std::u16string_view line = Trim(raw);
            if (line.empty() || line.front() == u';') continue;
            if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
                const std::u16string_view name = Trim(line.substr(1, line.size() - 2));
                queries.emplace_back(name);
                current = nullptr;
                for (Section& s : sections)
                    if (s.name == Folded(name)) current = &s;
                // Growing the vector can move its sections, so the pointer is taken afresh from
                // the new element. A repeated header, "[A]" after "[a]", finds the existing
                // section and adds to it.
                if (!current) current = &sections.emplace_back(Section{Folded(name), {}});
                continue;
            }
            const auto equals = line.find(u'=');
            // Lines before the first header belong to no section and are dropped.
            if (!current || equals == std::u16string_view::npos) continue;
            queries.emplace_back(Trim(line.substr(0, equals)));
            // Only the first '=' splits and only the key is trimmed again: "a = b=c" gives key "a"
            // and value " b=c".
            current->values.emplace_back(Folded(Trim(line.substr(0, equals))),
                                         std::u16string(line.substr(equals + 1)));
        }
        // Every query serves as section and as key, so the cap bounds the work at 42 * 42
        // ReadString calls.
        if (queries.size() > 40) queries.resize(40);
        queries.push_back(u"");
        queries.push_back(u"missing");

        for (const std::u16string& section : queries) {
            const Section* found = nullptr;
            for (const Section& s : sections)
                if (s.name == Folded(section)) found = &s;
            Check(store.SectionExists(section) == (found != nullptr), "SectionExists");
            if (!found) continue;
            for (const std::u16string& key : queries) {
                // A missing key must return this default, but a key with nothing after '=' must
                // return an empty text.
                std::u16string expected = u"\x01fallback";
                for (const auto& [name, value] : found->values) {
                    if (name == Folded(key)) {
                        expected = value;
                        break;
                    }
                }
                Check(store.ReadString(section, key, u"\x01fallback") == expected, "ReadString");
            }
        }
    } catch (const pelmark::Failure& failure) {
        // A failure thrown by a query on a well-formed file also ends here and is reported,
        // because valid is true then.
        Check(!valid && failure.Message() == pelmark::kUtf8NoMappingText,
              "only ill-formed UTF-8 fails, with the no-mapping message");
    }
    return 0;
}
