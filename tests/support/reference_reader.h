// A deliberately plain line reader that follows the block rules literally: blocks of
// `blockSize` bytes, the mark in the first block, unfinished characters of a full block
// carried to the next, a CR at the end of the buffer resolved by reading the next block.
// It decodes UTF-8 with the plain code-point decoder of reference_utf8.h. It is the oracle
// for the fast reader.
#pragma once

#include <string>
#include <vector>

#include "filter/reading/input_encoding.h"

namespace pelmark::testing {

struct ReferenceResult {
    std::vector<std::u16string> lines;
    bool failed = false;  ///< ended with the no-mapping failure after `lines`
    bool operator==(const ReferenceResult&) const = default;
};

/// Reads `bytes` as the filter run does (mark detection on). ANSI is taken as Latin-1
/// here, so oracle runs use only UTF8, UTF16LE and UTF16BE or ASCII-only ANSI input.
ReferenceResult ReferenceRead(const std::string& bytes, InputEncoding encoding,
                              std::size_t blockSize = 4096);

}  // namespace pelmark::testing
