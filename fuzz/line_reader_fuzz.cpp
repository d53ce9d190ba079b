// The line reader on arbitrary bytes in every encoding, with several logical block and
// physical read sizes. For UTF-8 and UTF-16 input the lines and the failure must be those
// of the plain reference reader, through NextLine and through the UTF-8 byte regions alike,
// and for UTF-8 also through a filter run that matches chunks on several threads.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filter/reading/line_reader.h"
#include "filter/results/line_sink.h"
#include "filter/run/filter_run.h"
#include "fuzz/fuzz_support.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/utf.h"
#include "support/reference_reader.h"

namespace {

using pelmark::Failure;
using pelmark::InputEncoding;
using pelmark::LineReader;
using pelmark::LineReaderOptions;
using pelmark::testing::ReferenceResult;

constexpr InputEncoding kEncodings[] = {InputEncoding::ANSI, InputEncoding::UTF8,
                                        InputEncoding::UTF16LE, InputEncoding::UTF16BE,
                                        InputEncoding::UTF7};
// The small sizes make even a short input cross many block ends.
constexpr std::size_t kBlockSizes[] = {4, 5, 7, 16, 61, 4096};
constexpr std::size_t kReadSizes[] = {1, 3, 64, 1 << 20};
constexpr int kCodePages[] = {1252, 1250, 1251, 932, 936, 949, 950, 874};
constexpr std::size_t kChunkSizes[] = {2, 3, 7, 64, 4099};

// Collects the lines until the end or the first failure. Lines delivered before a failure stay in
// the result, so a comparison covers how far the reader got as well as whether it failed. The file
// and the reader are set up outside the try, so a failure there is not recorded as a result but
// leaves the function.
ReferenceResult ReadLines(const std::string& path, InputEncoding encoding,
                          const LineReaderOptions& options) {
    pelmark::InputFile input(path);
    LineReader reader(input, encoding, options);
    ReferenceResult result;
    try {
        while (!reader.AtEnd()) result.lines.emplace_back(reader.NextLine());
    } catch (const Failure& failure) {
        pelmark::fuzz::Check(failure.Message() == pelmark::kNoMappingMessage,
                             "the only failure is the no-mapping one");
        result.failed = true;
    }
    return result;
}

/// The lines of the UTF-8 regions, cut by the same break rules; nothing when the mark
/// switched the file away from UTF-8.
bool ReadRegions(const std::string& path, const LineReaderOptions& options,
                 ReferenceResult& result) {
    pelmark::InputFile input(path);
    LineReader reader(input, InputEncoding::UTF8, options);
    // Returning here leaves the result empty, and the caller then skips the comparison.
    if (reader.DetectedEncoding() != InputEncoding::UTF8) return false;
    try {
        for (;;) {
            const std::string_view region = reader.NextUtf8Region();
            if (region.empty()) break;
            pelmark::fuzz::Check(pelmark::FindInvalidUtf8(region) == pelmark::kUtf8Valid,
                                 "a region is well-formed UTF-8");
            // Each region is cut on its own, with nothing carried over from the one before. The
            // reader must therefore end regions at line ends: a line split over two regions would
            // count as two, and a CR LF pair split between them would add an empty line.
            std::size_t start = 0;
            while (start < region.size()) {
                std::size_t at = region.find_first_of("\r\n", start);
                // What follows the last break is a line only when it is not empty: "a\n" gives "a"
                // alone, while "a\r\n\nb" gives "a", an empty line and "b".
                if (at == std::string_view::npos) {
                    at = region.size();
                    result.lines.push_back(pelmark::Utf8ToUtf16Lossy(region.substr(start)));
                    start = at;
                    break;
                }
                result.lines.push_back(pelmark::Utf8ToUtf16Lossy(region.substr(start, at - start)));
                std::size_t next = at + 1;
                // Steps over the LF of a CR LF pair, which would otherwise count as a second
                // break.
                if (region[at] == '\r' && next < region.size() && region[next] == '\n') ++next;
                start = next;
            }
        }
    } catch (const Failure& failure) {
        pelmark::fuzz::Check(failure.Message() == pelmark::kNoMappingMessage,
                             "the only failure is the no-mapping one");
        result.failed = true;
    }
    return true;
}

// Copies each line into the result in order of arrival. It takes no lock, so the run must call
// Append one call at a time and in file order, however many threads match the chunks. The result
// pointer has to be set before the run starts and is not owned.
struct KeepAll : pelmark::LineSink {
    ReferenceResult* result = nullptr;
    bool Append(std::int64_t, std::u16string_view line) override {
        result->lines.emplace_back(line);
        return true;
    }
};

/// Every line of a UTF-8 filter run without criteria, matched in chunks of `chunkSize` on
/// `threads` threads.
ReferenceResult FilterAll(const std::string& path, const LineReaderOptions& readerOptions,
                          std::size_t chunkSize, unsigned threads) {
    pelmark::FilterRunOptions options;
    options.reader = readerOptions;
    options.chunkSize = chunkSize;
    options.matchThreads = threads;
    ReferenceResult result;
    KeepAll sink;
    sink.result = &result;
    try {
        const std::int64_t read =
            pelmark::RunFilter({path, {}, pelmark::EncodingChoice::Utf8}, sink, options);
        // Reached only when the run finishes; after a failure there is no count, and the lines
        // kept so far are compared instead.
        pelmark::fuzz::Check(read == static_cast<std::int64_t>(result.lines.size()),
                             "a run without criteria keeps every line it reads");
    } catch (const Failure& failure) {
        pelmark::fuzz::Check(failure.Message() == pelmark::kNoMappingMessage,
                             "the only failure is the no-mapping one");
        result.failed = true;
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    // These draws take their bytes from the end of the input, and the file body is what remains at
    // the front. Adding, removing or reordering a draw changes what saved inputs mean.
    const InputEncoding encoding = provider.PickValueInArray(kEncodings);
    LineReaderOptions options;
    options.blockSize = provider.PickValueInArray(kBlockSizes);
    options.readSize = provider.PickValueInArray(kReadSizes);
    options.ansiCodePage = provider.PickValueInArray(kCodePages);
    const bool asBytes = provider.ConsumeBool();
    const std::size_t chunkSize = provider.PickValueInArray(kChunkSizes);
    const unsigned threads = provider.ConsumeIntegralInRange<unsigned>(1, 3);
    const std::string bytes = provider.ConsumeRemainingBytesAsString();
    const std::string path = pelmark::fuzz::WriteScratchFile("input.txt", bytes);

    // Runs for every encoding. ANSI and UTF-7 have no reference here, so for them only a crash or
    // a failure with another message counts.
    const ReferenceResult lines = ReadLines(path, encoding, options);
    if (encoding == InputEncoding::UTF8 || encoding == InputEncoding::UTF16LE ||
        encoding == InputEncoding::UTF16BE) {
        // The reference is given the block size but not the read size: the result may depend on
        // the first, while every read size must give the same lines.
        const ReferenceResult expected =
            pelmark::testing::ReferenceRead(bytes, encoding, options.blockSize);
        pelmark::fuzz::Check(lines == expected, "NextLine agrees with the reference reader");
        ReferenceResult regions;
        if (encoding == InputEncoding::UTF8 && ReadRegions(path, options, regions))
            pelmark::fuzz::Check(regions == expected,
                                 "the regions agree with the reference reader");
        // Unlike the region check, this one also runs when a mark switches the encoding, and the
        // result must still match.
        if (encoding == InputEncoding::UTF8 && asBytes) {
            pelmark::fuzz::Check(FilterAll(path, options, chunkSize, threads) == expected,
                                 "chunks matched on several threads agree with the reference");
        }
    }
    return 0;
}
