#include "cli/line_prefix.h"

namespace pelmark {

void LinePrefix::AppendName(std::string& out, std::string_view name) const {
    palette_.Paint(out, palette_.name, name);
}

void LinePrefix::AppendSeparator(std::string& out, char separator) const {
    palette_.Paint(out, palette_.separator, std::string_view(&separator, 1));
}

void LinePrefix::Append(std::string& out, std::string_view name, std::int64_t number,
                        char separator) const {
    if (options_.withName) {
        AppendName(out, name);
        if (options_.nullAfterName)
            out += '\0';
        else
            AppendSeparator(out, separator);
    }
    if (options_.withNumber) {
        palette_.Paint(out, palette_.number, std::to_string(number));
        AppendSeparator(out, separator);
    }
}

void LinePrefix::AppendGroupSeparator(std::string& out) const {
    palette_.Paint(out, palette_.separator, "--");
    out += '\n';
}

void LinePrefix::AppendNameLine(std::string& out, std::string_view name) const {
    AppendName(out, name);
    out += options_.nullAfterName ? '\0' : '\n';
}

void LinePrefix::AppendCountLine(std::string& out, std::string_view name,
                                 std::int64_t count) const {
    if (options_.withName) {
        AppendName(out, name);
        if (options_.nullAfterName)
            out += '\0';
        else
            AppendSeparator(out, ':');
    }
    out += std::to_string(count);
    out += '\n';
}

}  // namespace pelmark
