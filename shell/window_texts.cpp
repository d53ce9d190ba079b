#include "shell/window_texts.h"

#include <algorithm>
#include <string_view>

#include "localisation/language.h"

namespace pelmark {
namespace {

// The words of the status texts; what follows them is numbers.
constexpr std::u16string_view kStatusWords[] = {u"Please wait...", u"Elapsed Time:",
                                                u"Stopped after", u"Lines:"};
constexpr std::u16string_view kSeconds = u" sec";

}  // namespace

QString Tr(const char16_t* english) { return QString::fromStdU16String(Translate(english)); }

QString Tr(const QString& english) {
    return QString::fromStdU16String(Translate(english.toStdU16String()));
}

QString TranslatedStatus(const std::u16string& english) {
    std::u16string_view rest = english;
    std::u16string out;
    for (const std::u16string_view word : kStatusWords) {
        if (!rest.starts_with(word)) continue;
        out = Translate(word);
        rest.remove_prefix(word.size());
        break;
    }
    if (rest.ends_with(kSeconds)) {
        rest.remove_suffix(kSeconds.size());
        out.append(rest);
        out += u' ';
        out += Translate(u"sec");
    } else {
        out.append(rest);
    }
    return QString::fromStdU16String(out);
}

QString SavingText(std::uint64_t done, std::uint64_t total) {
    const std::uint64_t percent = total == 0 ? 0 : std::min<std::uint64_t>(100, done * 100 / total);
    return Tr(u"Saving...") + u' ' + QString::number(percent) + u'%';
}

}  // namespace pelmark
