#include "identity/ini_store.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cerrno>

#include "platform/text_lines.h"

namespace pelmark {
namespace {

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
    return text;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    return u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                            static_cast<int32_t>(b.size()), U_FOLD_CASE_DEFAULT, &status) == 0 &&
           U_SUCCESS(status);
}

}  // namespace

IniStore::IniStore(const std::string& path) : path_(path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return;
    Section* current = nullptr;
    for (const std::u16string& raw : ReadUtf8Lines(path)) {
        const std::u16string_view line = Trim(raw);
        if (line.empty() || line.front() == u';') continue;
        if (line.front() == u'[' && line.back() == u']') {
            const std::u16string_view name = Trim(line.substr(1, line.size() - 2));
            current = nullptr;
            for (Section& s : sections_)
                if (SameName(s.name, name)) current = &s;
            if (!current) current = &sections_.emplace_back(Section{std::u16string(name), {}});
            continue;
        }
        const auto equals = line.find(u'=');
        if (!current || equals == std::u16string_view::npos) continue;
        current->values.emplace_back(Trim(line.substr(0, equals)), line.substr(equals + 1));
    }
}

const IniStore::Section* IniStore::Find(std::u16string_view section) const {
    for (const Section& s : sections_)
        if (SameName(s.name, section)) return &s;
    return nullptr;
}

bool IniStore::SectionExists(std::u16string_view section) const { return Find(section); }

std::u16string IniStore::ReadString(std::u16string_view section, std::u16string_view key,
                                    std::u16string_view fallback) const {
    if (const Section* s = Find(section))
        for (const auto& [name, value] : s->values)
            if (SameName(name, key)) return value;
    return std::u16string(fallback);
}

}  // namespace pelmark
