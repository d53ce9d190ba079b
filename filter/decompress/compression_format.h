// The compressed formats the engine reads as text, told apart by their first bytes: a
// name says nothing, so "syslog.2.gz" that holds plain text is read as plain text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pelmark {

enum class CompressionFormat { kNone, kGzip, kBzip2, kXz, kLzma, kZstd, kLz4 };

/// How many first bytes DetectCompression needs to tell every format apart.
inline constexpr std::size_t kCompressionMagicSize = 13;

/// The format whose magic bytes `head` starts with (the first bytes of the input, as many
/// as kCompressionMagicSize when the input has them); kNone for anything else.
CompressionFormat DetectCompression(std::span<const std::uint8_t> head);

/// True when `head` starts one more stream of `format`, as may follow a stream that ended
/// (gzip members, zstd and lz4 frames, bzip2 and xz streams one after another). Needs as
/// many bytes as StreamMagicSize(format) or the end of the input.
bool StartsStream(CompressionFormat format, std::span<const std::uint8_t> head);

/// Bytes StartsStream looks at.
std::size_t StreamMagicSize(CompressionFormat format);

/// The format's usual name in messages: "gzip", "bzip2", "xz", "lzma", "zstd", "lz4".
std::u16string_view CompressionFormatName(CompressionFormat format);

}  // namespace pelmark
