// The size of a compressed file's text, where its format records it exactly, so that a
// rule that depends on a file's size can use it before the text is read.
#pragma once

#include <cstdint>
#include <optional>

#include "filter/decompress/compression_format.h"

namespace pelmark {

/// The decompressed size of the regular file open as `descriptor`, whose `format` was
/// detected from its current offset on, read with pread (the offset does not move):
/// - xz: the sum of its streams' indexes, which list every block's size;
/// - lzma: the size its header states, when it states one;
/// - zstd: the sum of its frames' content sizes, when every frame states its own.
/// Empty for gzip (its trailer keeps each member's size modulo 2^32 only), bzip2 and lz4
/// (no size recorded, or only optionally per frame), for a file that is not regular, and
/// whenever the records cannot be read or do not add up. The decoder checks the sizes it
/// meets, so a file whose records lie fails while it is read.
std::optional<std::uint64_t> ExactDecompressedSize(int descriptor, CompressionFormat format);

}  // namespace pelmark
