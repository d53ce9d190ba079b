// Decodes one compressed file with one candidate decoder and prints the wall seconds and
// the decompressed bytes; bench/decoders.py runs it beside the formats' own tools.
//   pelmark-decoder-bench CANDIDATE FILE
// CANDIDATE: isal, zlib, bzip2, xz, xz-mt (on every processor given), zstd, lz4 (a stream
// decoder alone), reader (the whole
// front end on one thread), libdeflate (whole-buffer gzip), libarchive (its raw filters);
// reader+count and ahead+count also count the lines, as the lightest match would, on the
// decoding thread or beside the decoding thread (DecompressAhead).
#include <archive.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filter/decompress/byte_source.h"
#include "filter/decompress/decompressing_reader.h"
#include "filter/decompress/stream_decoder.h"
#include "filter/run/decompress_ahead.h"

namespace {

using namespace pelmark;

constexpr std::size_t kOutput = 1 << 20;

std::uint64_t DecodeWith(std::unique_ptr<StreamDecoder> decoder, int fd) {
    std::vector<std::uint8_t> input(256 << 10), output(kOutput);
    std::size_t begin = 0, end = 0;
    bool ended = false;
    std::uint64_t total = 0;
    for (;;) {
        if (begin == end && !ended) {
            const ssize_t got = ::read(fd, input.data(), input.size());
            if (got < 0) throw std::runtime_error("read");
            begin = 0;
            end = static_cast<std::size_t>(got);
            ended = got == 0;
        }
        const auto step = decoder->Decode({input.data() + begin, end - begin}, output, ended);
        if (step.fault != StreamDecoder::Fault::kNone) throw std::runtime_error("fault");
        begin += step.consumed;
        total += step.produced;
        if (step.streamEnded) {
            if (begin == end && ended) return total;
            decoder->Restart();
        } else if (step.consumed == 0 && step.produced == 0 && ended) {
            return total;
        }
    }
}

// The processors this process may run on, as taskset gave them.
unsigned Cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

std::uint64_t lines = 0;

std::uint64_t CountLines(std::string_view text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

std::uint64_t DecodeWithReader(int fd, bool count) {
    DescriptorSource source(fd);
    DecompressingReader reader(source);
    std::vector<char> output(kOutput);
    std::uint64_t total = 0;
    while (const std::size_t got = reader.Read(output.data(), output.size())) {
        if (count) lines += CountLines({output.data(), got});
        total += got;
    }
    return total;
}

std::uint64_t DecodeAhead(int fd) {
    DescriptorSource source(fd);
    DecompressAhead ahead(source);
    std::uint64_t total = 0;
    for (std::string_view block = ahead.Next(); !block.empty(); block = ahead.Next()) {
        lines += CountLines(block);
        total += block.size();
    }
    return total;
}

// libdeflate needs the whole input and room for the whole output: one gzip member after
// another, each into a buffer grown until it fits.
std::uint64_t DecodeWithLibdeflate(int fd) {
    struct stat status;
    fstat(fd, &status);
    const auto size = static_cast<std::size_t>(status.st_size);
    auto* data =
        static_cast<const std::uint8_t*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::vector<std::uint8_t> output(std::size_t{4} * size);
    std::uint64_t total = 0;
    for (std::size_t at = 0; at < size;) {
        std::size_t in = 0, out = 0;
        const auto result = libdeflate_gzip_decompress_ex(decompressor, data + at, size - at,
                                                          output.data(), output.size(), &in, &out);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
            output.resize(output.size() * 2);
            continue;
        }
        if (result != LIBDEFLATE_SUCCESS) throw std::runtime_error("libdeflate");
        at += in;
        total += out;
    }
    libdeflate_free_decompressor(decompressor);
    munmap(const_cast<std::uint8_t*>(data), size);
    return total;
}

std::uint64_t DecodeWithLibarchive(int fd) {
    archive* reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_raw(reader);
    if (archive_read_open_fd(reader, fd, 256 << 10) != ARCHIVE_OK) throw std::runtime_error("open");
    archive_entry* entry = nullptr;
    if (archive_read_next_header(reader, &entry) != ARCHIVE_OK) throw std::runtime_error("header");
    std::vector<char> output(kOutput);
    std::uint64_t total = 0;
    for (;;) {
        const la_ssize_t got = archive_read_data(reader, output.data(), output.size());
        if (got < 0) throw std::runtime_error(archive_error_string(reader));
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
    }
    archive_read_free(reader);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pelmark-decoder-bench CANDIDATE FILE\n");
        return 2;
    }
    const std::string candidate = argv[1];
    const std::map<std::string, std::function<std::uint64_t(int)>> candidates = {
        {"isal", [](int fd) { return DecodeWith(MakeIsalGzipDecoder(), fd); }},
        {"zlib", [](int fd) { return DecodeWith(MakeZlibGzipDecoder(), fd); }},
        {"bzip2", [](int fd) { return DecodeWith(MakeBzip2Decoder(), fd); }},
        {"xz", [](int fd) { return DecodeWith(MakeXzDecoder(CompressionFormat::kXz), fd); }},
        {"xz-mt",
         [](int fd) { return DecodeWith(MakeXzDecoder(CompressionFormat::kXz, Cores()), fd); }},
        {"zstd", [](int fd) { return DecodeWith(MakeZstdDecoder(), fd); }},
        {"lz4", [](int fd) { return DecodeWith(MakeLz4Decoder(), fd); }},
        {"reader", [](int fd) { return DecodeWithReader(fd, false); }},
        {"reader+count", [](int fd) { return DecodeWithReader(fd, true); }},
        {"ahead+count", DecodeAhead},
        {"libdeflate", DecodeWithLibdeflate},
        {"libarchive", DecodeWithLibarchive},
    };
    const auto found = candidates.find(candidate);
    if (found == candidates.end() || (candidate == "isal" && !MakeIsalGzipDecoder())) {
        std::fprintf(stderr, "unknown candidate %s\n", candidate.c_str());
        return 2;
    }
    const int fd = ::open(argv[2], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[2]);
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t bytes = found->second(fd);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("%.3f %llu\n", elapsed.count(), static_cast<unsigned long long>(bytes));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", candidate.c_str(), failure.what());
        return 1;
    }
    return 0;
}
