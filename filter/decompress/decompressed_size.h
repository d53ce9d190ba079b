// What a compressed file's records tell before its text is read: its format, and the size
// of its text where the format records it exactly, for a rule that depends on the size.
#pragma once

#include <cstdint>
#include <optional>

#include "filter/decompress/compression_format.h"

namespace pelmark {

class InputFile;

/// The format of a regular `file` from its first bytes, read at their offset (ReadAt), so
/// that reading it still starts at its beginning; kNone for a short or plain file. Empty
/// for a pipe or a terminal, whose first bytes only a reader of the stream can see (a
/// DecompressingReader passes them on when they are plain). Throws the file's read error.
std::optional<CompressionFormat> DetectFileCompression(InputFile& file);

/// The decompressed size of `file` in `format`, read at offsets (ReadAt), where the format
/// records it exactly:
/// - xz: the sum of its streams' indexes, which list every block's size;
/// - lzma: the size its header states, when it states one;
/// - zstd: the sum of its frames' content sizes, when every frame states its own.
/// Empty for gzip (its trailer keeps each member's size modulo 2^32 only), bzip2 and lz4
/// (no size recorded, or only optionally per frame), for a file that is not regular, and
/// whenever the records cannot be read or do not add up; it never throws. The decoder checks the
/// sizes it meets, so a file whose records lie fails while it is read.
std::optional<std::uint64_t> ExactDecompressedSize(InputFile& file, CompressionFormat format);

}  // namespace pelmark
