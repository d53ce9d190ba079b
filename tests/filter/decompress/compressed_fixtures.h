// Compressed test inputs, made with the formats' own libraries as the tools make them.
#pragma once

#include <cstdint>
#include <string>

#include "filter/decompress/compression_format.h"

namespace pelmark::testing {

/// `text` as one stream of `format` (not kNone), with the checksums the tools write.
std::string Compress(CompressionFormat format, const std::string& text);

/// A gzip member whose header has every optional field (extra field, name, comment and
/// header CRC), as some tools write them.
std::string GzipWithHeaderFields(const std::string& text);

/// An xz stream of many blocks of `blockSize` bytes of text, as `xz -T0` writes it.
std::string XzInBlocks(const std::string& text, std::uint64_t blockSize);

/// A zstd frame that does not state its content size, as a stream from a pipe makes it.
std::string CompressZstdWithoutSize(const std::string& text);

}  // namespace pelmark::testing
