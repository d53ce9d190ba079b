// The decoding front end on arbitrary bytes: whole and trickling reads must give the same
// text and the same fault (where the fault cuts the text, one text starts the other), a
// small input never makes memory grow with what it expands to, and where the file's
// records give an exact size, a stream that decodes well has that size. The last bytes
// of an input choose the read sizes (FuzzedDataProvider takes numbers from the end).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filter/decompress/byte_source.h"
#include "filter/decompress/decompressed_size.h"
#include "filter/decompress/decompressing_reader.h"
#include "fuzz/fuzz_support.h"
#include "platform/failure.h"
#include "platform/file_access.h"

namespace {

using pelmark::ByteSource;
using pelmark::DecompressingReader;

// Text beyond this is not read: an input that expands this far is a bomb, read as any
// long input would be, and reading it all only slows the fuzzer.
constexpr std::size_t kMostText = 8 << 20;

class BytesSource final : public ByteSource {
public:
    BytesSource(std::string_view bytes, std::size_t most) : bytes_(bytes), most_(most) {}
    std::size_t Read(char* buffer, std::size_t capacity) override {
        const std::size_t count = std::min({capacity, most_, bytes_.size() - at_});
        std::copy_n(bytes_.data() + at_, count, buffer);
        at_ += count;
        return count;
    }

private:
    std::string_view bytes_;
    std::size_t most_;
    std::size_t at_ = 0;
};

struct Outcome {
    std::string text;
    std::string failure;
    pelmark::CompressionFormat format = pelmark::CompressionFormat::kNone;
    bool cut = false;  ///< stopped at kMostText
};

Outcome Decode(std::string_view input, std::size_t sourceChunk, std::size_t readSize) {
    BytesSource source(input, sourceChunk);
    Outcome outcome;
    std::vector<char> buffer(readSize);
    try {
        DecompressingReader reader(source);
        outcome.format = reader.Format();
        while (const std::size_t got = reader.Read(buffer.data(), buffer.size())) {
            pelmark::fuzz::Check(got <= buffer.size(), "a read stays within its buffer");
            outcome.text.append(buffer.data(), got);
            if (outcome.text.size() >= kMostText) {
                outcome.cut = true;
                break;
            }
        }
    } catch (const pelmark::Failure& failure) {
        outcome.failure = failure.what();
    }
    return outcome;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

std::optional<std::uint64_t> ExactSize(std::string_view input, pelmark::CompressionFormat format) {
    pelmark::InputFile file(pelmark::fuzz::WriteScratchFile("input", input));
    pelmark::fuzz::Check(pelmark::DetectFileCompression(file) == format,
                         "the file's format is the stream's");
    return pelmark::ExactDecompressedSize(file, format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::size_t chunk = provider.ConsumeIntegralInRange<std::size_t>(1, 64);
    const std::size_t readSize = provider.ConsumeIntegralInRange<std::size_t>(1, 4096);
    const std::string input = provider.ConsumeRemainingBytesAsString();

    const Outcome whole = Decode(input, input.size() + 1, 1 << 20);
    const Outcome trickle = Decode(input, chunk, readSize);
    pelmark::fuzz::Check(whole.format == trickle.format, "one format for both paths");
    if (!whole.cut && !trickle.cut) {
        pelmark::fuzz::Check(whole.failure == trickle.failure, "the same fault on both paths");
        if (whole.failure.empty()) {
            pelmark::fuzz::Check(whole.text == trickle.text, "the same text on both paths");
        } else {
            pelmark::fuzz::Check(
                StartsWith(whole.text, trickle.text) || StartsWith(trickle.text, whole.text),
                "one text starts the other before a fault");
        }
    }
    if (whole.format == pelmark::CompressionFormat::kNone) {
        pelmark::fuzz::Check(whole.text == input, "other input passes through untouched");
    }
    if (!whole.cut && whole.failure.empty()) {
        if (const auto exact = ExactSize(input, whole.format)) {
            pelmark::fuzz::Check(*exact == whole.text.size(), "the exact size is the text's");
        }
    }
    return 0;
}
