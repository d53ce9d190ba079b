// Writes kept lines as a UTF-8 file: byte-order mark, CR LF between lines, none after the
// last, each lone surrogate as U+FFFD.
//
// An existing file is replaced only once the new content is completely on disk: the text
// goes to a temporary file beside it that is renamed over it at the end, so a failed write
// (a full disk) leaves the previous file as it was.
#pragma once

#include <string>

namespace pelmark {

class LineStore;

/// Throws Failure "Cannot create file "%s". %s" or "Stream write error".
void SaveLinesAsUtf8(const std::string& path, const LineStore& lines);

}  // namespace pelmark
