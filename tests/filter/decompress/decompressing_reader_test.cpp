// The decoding front end: every format through every read size, streams one after
// another, and the faults of a broken input, each with the text that came before it.
#include "filter/decompress/decompressing_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compressed_fixtures.h"
#include "filter/decompress/byte_source.h"
#include "filter/decompress/decompressed_size.h"
#include "filter/decompress/stream_decoder.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

using testing::Compress;
using testing::TempFile;

/// Gives out `bytes` at most `most` at a time, as a trickling pipe does.
class StringSource final : public ByteSource {
public:
    StringSource(std::string bytes, std::size_t most) : bytes_(std::move(bytes)), most_(most) {}
    std::size_t Read(char* buffer, std::size_t capacity) override {
        const std::size_t count = std::min({capacity, most_, bytes_.size() - at_});
        std::copy_n(bytes_.data() + at_, count, buffer);
        at_ += count;
        return count;
    }

private:
    std::string bytes_;
    std::size_t most_;
    std::size_t at_ = 0;
};

struct Outcome {
    std::string text;     ///< what was read before the end or the fault
    std::string failure;  ///< the fault's message, empty when the input ended well
    CompressionFormat format = CompressionFormat::kNone;
};

Outcome ReadAll(const std::string& input, std::size_t sourceChunk = 1 << 20,
                std::size_t readSize = 1 << 16, const DecoderOptions& options = {}) {
    StringSource source(input, sourceChunk);
    Outcome outcome;
    std::vector<char> buffer(readSize);
    try {
        DecompressingReader reader(source, options);
        outcome.format = reader.Format();
        while (const std::size_t got = reader.Read(buffer.data(), buffer.size())) {
            EXPECT_LE(got, buffer.size());
            outcome.text.append(buffer.data(), got);
        }
    } catch (const Failure& failure) {
        outcome.failure = failure.what();
    }
    return outcome;
}

// Log-like lines, with random words so that the text does not shrink to nothing, larger
// than the reader's input buffer.
std::string LogText(std::size_t size, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::string text;
    for (int line = 0; text.size() < size; ++line) {
        text += "2027-01-04 15:31:" + std::to_string(line % 60) + " host app[" +
                std::to_string(random() % 5000) + "]: ";
        for (int word = 0; word < 8; ++word) text += std::to_string(random()) + ' ';
        text += "error\n";
    }
    return text;
}

constexpr CompressionFormat kFormats[] = {CompressionFormat::kGzip, CompressionFormat::kBzip2,
                                          CompressionFormat::kXz,   CompressionFormat::kLzma,
                                          CompressionFormat::kZstd, CompressionFormat::kLz4};

// Formats whose streams may follow one another in one input.
constexpr CompressionFormat kJoinable[] = {CompressionFormat::kGzip, CompressionFormat::kBzip2,
                                           CompressionFormat::kXz, CompressionFormat::kZstd,
                                           CompressionFormat::kLz4};

std::string Name(CompressionFormat format) {
    const std::u16string_view name = CompressionFormatName(format);
    return std::string(name.begin(), name.end());
}

class EveryFormat : public ::testing::TestWithParam<CompressionFormat> {};
INSTANTIATE_TEST_SUITE_P(Decompress, EveryFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return Name(info.param); });

TEST_P(EveryFormat, ReadsTheTextThroughEveryReadSize) {
    const std::string text = LogText(600 << 10);
    const std::string compressed = Compress(GetParam(), text);
    struct Path {
        const char* label;
        std::size_t sourceChunk;
        std::size_t readSize;
    };
    for (const Path path : {Path{"whole", 1 << 20, 1 << 20}, Path{"trickle-1", 1, 4096},
                            Path{"read-1", 1 << 16, 1}, Path{"odd", 7, 13}}) {
        const Outcome outcome = ReadAll(compressed, path.sourceChunk, path.readSize);
        EXPECT_EQ(outcome.format, GetParam()) << path.label;
        EXPECT_EQ(outcome.failure, "") << path.label;
        EXPECT_TRUE(outcome.text == text) << path.label << ": " << outcome.text.size();
    }
}

TEST_P(EveryFormat, EmptyStreamIsEmptyText) {
    const Outcome outcome = ReadAll(Compress(GetParam(), ""));
    EXPECT_EQ(outcome.format, GetParam());
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.text, "");
}

TEST_P(EveryFormat, CutStreamEndsWithTheTextBeforeTheCut) {
    const std::string text = LogText(300 << 10);
    const std::string compressed = Compress(GetParam(), text);
    for (const std::size_t kept : {compressed.size() / 2, compressed.size() - 1}) {
        const Outcome outcome = ReadAll(compressed.substr(0, kept), 4096, 4096);
        EXPECT_EQ(outcome.failure, "Compressed data ends unexpectedly (" + Name(GetParam()) + ")")
            << kept;
        EXPECT_EQ(text.compare(0, outcome.text.size(), outcome.text), 0) << kept;
    }
}

// What comes out before the checks catch it may differ from the text (a CRC is checked
// at the end of the stream, as `gzip -dc` checks it), so only the fault is checked here.
TEST_P(EveryFormat, FlippedByteIsCorrupt) {
    std::string compressed = Compress(GetParam(), LogText(300 << 10));
    compressed[compressed.size() / 2] ^= 0x55;
    const std::string corrupt = "Compressed data is corrupt (" + Name(GetParam()) + ")";
    EXPECT_EQ(ReadAll(compressed).failure, corrupt);
    // A caller that reads on is told the same, and the failed decoder is not asked again.
    StringSource source(compressed, 1 << 20);
    DecompressingReader reader(source);
    std::vector<char> buffer(1 << 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            while (reader.Read(buffer.data(), buffer.size()) > 0) {
            }
            ADD_FAILURE() << "no fault";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.what(), corrupt);
        }
    }
}

TEST_P(EveryFormat, TrailingGarbageIsReportedAfterTheWholeText) {
    const std::string text = LogText(50 << 10);
    // (A zero byte after an xz stream is padding, and a lone one is corrupt: below.)
    for (const std::string& garbage : {std::string("garbage\n"), std::string("\x1f"),
                                       std::string("\xfd"
                                                   "7zXZ")}) {
        const Outcome outcome = ReadAll(Compress(GetParam(), text) + garbage, 3, 4096);
        EXPECT_EQ(outcome.failure,
                  "Data that is not " + Name(GetParam()) + " follows the compressed data");
        EXPECT_TRUE(outcome.text == text);
    }
}

class JoinableFormat : public ::testing::TestWithParam<CompressionFormat> {};
INSTANTIATE_TEST_SUITE_P(Decompress, JoinableFormat, ::testing::ValuesIn(kJoinable),
                         [](const auto& info) { return Name(info.param); });

TEST_P(JoinableFormat, StreamsOneAfterAnotherAreOneText) {
    const std::string first = LogText(100 << 10, 1);
    const std::string second = LogText(70 << 10, 2);
    const std::string input =
        Compress(GetParam(), first) + Compress(GetParam(), "") + Compress(GetParam(), second);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{1} << 20}) {
        const Outcome outcome = ReadAll(input, chunk, 4096);
        EXPECT_EQ(outcome.failure, "") << chunk;
        EXPECT_TRUE(outcome.text == first + second) << chunk;
    }
}

TEST_P(JoinableFormat, FaultInALaterStreamComesAfterTheEarlierText) {
    const std::string first = LogText(100 << 10, 1);
    std::string second = Compress(GetParam(), LogText(100 << 10, 2));
    second.resize(second.size() / 2);
    const Outcome outcome = ReadAll(Compress(GetParam(), first) + second);
    EXPECT_EQ(outcome.failure, "Compressed data ends unexpectedly (" + Name(GetParam()) + ")");
    EXPECT_EQ(outcome.text.compare(0, first.size(), first), 0);
}

// A member's header may come in pieces (a pipe, or a member that starts near the end of
// a read), every optional field included.
TEST(Decompress, GzipHeaderFieldsInPieces) {
    const std::string first = LogText(20 << 10, 1), second = LogText(300 << 10, 2);
    const std::string input =
        testing::GzipWithHeaderFields(first) + testing::GzipWithHeaderFields(second);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
        const Outcome outcome = ReadAll(input, chunk, 4096);
        EXPECT_EQ(outcome.failure, "") << chunk;
        EXPECT_TRUE(outcome.text == first + second) << chunk;
    }
}

TEST(Decompress, GzipChecksOfHeaderAndTrailer) {
    const std::string text = LogText(20 << 10);
    const std::string member = testing::GzipWithHeaderFields(text);
    const std::size_t headerCrc = 10 + 2 + 8 + 9 + 8;  // fixed, extra, name, comment
    ASSERT_EQ(ReadAll(member).text, text);
    for (const std::size_t at : {std::size_t{3} /* reserved flag */, headerCrc,
                                 member.size() - 8 /* CRC-32 */, member.size() - 1 /* length */}) {
        std::string broken = member;
        broken[at] ^= at == 3 ? 0x80 : 0x01;
        EXPECT_EQ(ReadAll(broken, 1).failure, "Compressed data is corrupt (gzip)") << at;
    }
}

// One gzip member through a decoder alone, `chunk` bytes of input at a time.
Outcome DecodeMember(StreamDecoder& decoder, const std::string& member, std::size_t chunk) {
    Outcome outcome;
    std::vector<std::uint8_t> out(1000);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(member.data());
    std::size_t at = 0, held = 0;
    for (;;) {
        if (at == held) held = std::min(member.size(), held + chunk);
        const auto step = decoder.Decode({bytes + at, held - at}, out, held == member.size());
        at += step.consumed;
        outcome.text.append(reinterpret_cast<const char*>(out.data()), step.produced);
        if (step.fault != StreamDecoder::Fault::kNone) {
            outcome.failure = "fault";
            return outcome;
        }
        if (step.streamEnded) return outcome;
        if (step.consumed == 0 && step.produced == 0 && held == member.size()) {
            outcome.failure = "cut";
            return outcome;
        }
    }
}

// zlib decodes gzip where ISA-L is not built; both give the same answers.
TEST(Decompress, GzipDecodersAgree) {
    const std::string text = LogText(200 << 10);
    const std::string member = testing::GzipWithHeaderFields(text);
    std::string badCrc = member;
    badCrc[member.size() - 8] ^= 1;
    struct Case {
        const char* label;
        std::string input;
        std::string text;
        std::string failure;
    };
    const Case cases[] = {
        {"whole", member, text, ""},
        {"cut", member.substr(0, member.size() - 3), "", "cut"},
        {"bad crc", badCrc, "", "fault"},
    };
    std::vector<std::unique_ptr<StreamDecoder>> decoders;
    decoders.push_back(MakeZlibGzipDecoder());
    if (auto isal = MakeIsalGzipDecoder()) decoders.push_back(std::move(isal));
    for (auto& decoder : decoders) {
        for (const Case& c : cases) {
            for (const std::size_t chunk : {std::size_t{1}, std::size_t{1} << 20}) {
                decoder->Restart();
                const Outcome outcome = DecodeMember(*decoder, c.input, chunk);
                EXPECT_EQ(outcome.failure, c.failure) << c.label << " " << chunk;
                if (c.failure.empty()) {
                    EXPECT_TRUE(outcome.text == c.text) << c.label;
                }
            }
        }
    }
}

TEST(Decompress, XzBlocksOnSeveralThreads) {
    const std::string text = LogText(2 << 20);
    const std::string blocks = testing::XzInBlocks(text, 100 << 10);
    for (const unsigned threads : {1u, 3u}) {
        for (const std::size_t chunk : {std::size_t{1} << 10, std::size_t{1} << 20}) {
            const Outcome outcome = ReadAll(blocks, chunk, 4096, {.xzThreads = threads});
            EXPECT_EQ(outcome.failure, "") << threads;
            EXPECT_TRUE(outcome.text == text) << threads << " " << chunk;
        }
        std::string cut = blocks.substr(0, blocks.size() * 2 / 3);
        const Outcome outcome = ReadAll(cut, 1 << 20, 4096, {.xzThreads = threads});
        EXPECT_EQ(outcome.failure, "Compressed data ends unexpectedly (xz)") << threads;
        EXPECT_EQ(text.compare(0, outcome.text.size(), outcome.text), 0) << threads;
    }
}

TEST(Decompress, XzStreamPaddingIsFourZeroBytes) {
    const std::string stream = Compress(CompressionFormat::kXz, "padded\n");
    EXPECT_EQ(ReadAll(stream + std::string(8, '\0') + stream + std::string(4, '\0')).text,
              "padded\npadded\n");
    EXPECT_EQ(ReadAll(stream + std::string(3, '\0')).failure, "Compressed data is corrupt (xz)");
}

TEST(Decompress, DictionaryBeyondTheMemoryLimitIsRefused) {
    std::string lzma = Compress(CompressionFormat::kLzma, "big dictionary\n");
    lzma.replace(1, 4, std::string("\0\0\0\x80", 4));  // 2 GiB
    EXPECT_EQ(ReadAll(lzma).failure, "Not enough memory to decompress (lzma)");
}

TEST(Decompress, OtherInputPassesThroughUntouched) {
    std::string binary(70000, '\0');
    std::mt19937 random(7);
    for (char& byte : binary) byte = static_cast<char>(random());
    binary[0] = 'x';  // no magic by chance
    for (const std::string& input :
         {std::string(), std::string("a"), std::string("\x1f\x8b"),
          std::string("BZh9 is not bzip2 without a block\n"),
          std::string("]\0\0\x80\0 looks like lzma, is text", 31), LogText(300 << 10), binary}) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{1} << 20}) {
            const Outcome outcome = ReadAll(input, chunk, 1000);
            EXPECT_EQ(outcome.format, CompressionFormat::kNone) << input.substr(0, 20);
            EXPECT_EQ(outcome.failure, "");
            EXPECT_TRUE(outcome.text == input) << input.substr(0, 20);
        }
    }
}

TEST(Decompress, BytesConsumedCountTheCompressedInput) {
    const std::string compressed = Compress(CompressionFormat::kZstd, LogText(300 << 10));
    StringSource source(compressed, 1 << 20);
    DecompressingReader reader(source);
    std::vector<char> buffer(4096);
    while (reader.Read(buffer.data(), buffer.size()) > 0) {
        EXPECT_LE(reader.BytesConsumed(), compressed.size());
    }
    EXPECT_EQ(reader.BytesConsumed(), compressed.size());
}

TEST(Decompress, ReadErrorOfTheSourceIsThrown) {
    const int descriptor = ::open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(descriptor, 0);
    DescriptorSource source(descriptor);
    try {
        DecompressingReader reader(source);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "Stream read error. Is a directory");
    }
    ::close(descriptor);
}

// The exact size, where the format records it, read from the file without reading it.
std::optional<std::uint64_t> SizeOf(const std::string& bytes) {
    TempFile file(bytes, ".bin");
    InputFile input(file.path());
    const std::optional<CompressionFormat> format = DetectFileCompression(input);
    EXPECT_TRUE(format.has_value());
    const auto size = ExactDecompressedSize(input, format.value_or(CompressionFormat::kNone));
    // Reading still starts at the beginning.
    InputFileSource source(input);
    DecompressingReader reader(source);
    EXPECT_EQ(reader.Format(), format);
    return size;
}

TEST(Decompress, ExactSizeWhereTheFormatRecordsIt) {
    const std::string a = LogText(300 << 10, 1), b = LogText(5000, 2);
    using F = CompressionFormat;
    EXPECT_EQ(SizeOf(Compress(F::kXz, a)), a.size());
    EXPECT_EQ(SizeOf(Compress(F::kXz, a) + std::string(4, '\0') + Compress(F::kXz, b)),
              a.size() + b.size());
    EXPECT_EQ(SizeOf(testing::XzInBlocks(a, 50 << 10)), a.size());
    EXPECT_EQ(SizeOf(Compress(F::kZstd, a)), a.size());
    EXPECT_EQ(SizeOf(Compress(F::kZstd, a) + Compress(F::kZstd, "") + Compress(F::kZstd, b)),
              a.size() + b.size());
    EXPECT_EQ(SizeOf(Compress(F::kZstd, "")), 0u);
    // Unknown: a zstd frame without its size, lzma's unknown size, gzip, bzip2 and lz4.
    EXPECT_EQ(SizeOf(Compress(F::kZstd, a) + testing::CompressZstdWithoutSize(b)), std::nullopt);
    EXPECT_EQ(SizeOf(Compress(F::kLzma, a)), std::nullopt);
    EXPECT_EQ(SizeOf(Compress(F::kGzip, a)), std::nullopt);
    EXPECT_EQ(SizeOf(Compress(F::kBzip2, a)), std::nullopt);
    EXPECT_EQ(SizeOf(Compress(F::kLz4, a)), std::nullopt);
    // Records that do not add up leave it unknown.
    EXPECT_EQ(SizeOf(Compress(F::kXz, a).substr(1000)), std::nullopt);
    EXPECT_EQ(SizeOf(Compress(F::kZstd, a) + "x"), std::nullopt);
    std::string cut = Compress(F::kZstd, a);
    EXPECT_EQ(SizeOf(cut.substr(0, cut.size() - 3)), std::nullopt);
}

TEST(Decompress, LzmaHeaderStatesItsSize) {
    std::string lzma = Compress(CompressionFormat::kLzma, "x");
    const std::string stated("\x39\x30\0\0\0\0\0\0", 8);  // 12345
    lzma.replace(5, 8, stated);
    EXPECT_EQ(SizeOf(lzma), 12345u);
}

TEST(Decompress, PipeIsReadAsItComesWithNoFormatOrSizeBeforehand) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string text = LogText(200 << 10);
    const std::string compressed = Compress(CompressionFormat::kXz, text);
    std::thread writer([&] {
        for (std::size_t at = 0; at < compressed.size(); at += 1000) {
            const std::size_t count = std::min<std::size_t>(1000, compressed.size() - at);
            if (::write(ends[1], compressed.data() + at, count) != static_cast<ssize_t>(count)) {
                break;
            }
        }
        ::close(ends[1]);
    });
    {
        InputFile input(ends[0], "pipe");
        EXPECT_EQ(DetectFileCompression(input), std::nullopt);
        EXPECT_EQ(ExactDecompressedSize(input, CompressionFormat::kXz), std::nullopt);
        InputFileSource source(input);
        DecompressingReader reader(source);
        EXPECT_EQ(reader.Format(), CompressionFormat::kXz);
        std::string read;
        std::vector<char> buffer(4096);
        while (const std::size_t got = reader.Read(buffer.data(), buffer.size())) {
            read.append(buffer.data(), got);
        }
        EXPECT_TRUE(read == text);
    }
    writer.join();
    ::close(ends[0]);
}

}  // namespace
}  // namespace pelmark
