// Decompresses ahead: a thread of its own decodes a compressed input into large blocks and
// hands them over in order, a few at most waiting, so that the lines of one block are
// matched while the next is decoded. A fault comes out in its place, after the text that
// came before it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "filter/decompress/byte_source.h"
#include "filter/decompress/decompressing_reader.h"
#include "filter/run/worker_thread.h"

namespace pelmark {

class DecompressAhead {
public:
    static constexpr std::size_t kBlockSize = 1 << 20;
    /// Blocks in flight: decoded and waiting, being decoded, being used by the caller.
    static constexpr std::size_t kBlocks = 4;

    /// Reads the first bytes of `source` on the calling thread (Format() tells what they
    /// are), then decodes on a thread of its own. `source` outlives this object; a source
    /// that can wait (a pipe) should give up when its stop flag is set, or the destructor
    /// waits for its read. `options.xzThreads` above 1 lets an xz decoder take that many
    /// threads of its own besides. Throws what the source throws.
    explicit DecompressAhead(ByteSource& source, const DecoderOptions& options = {});
    /// Stops the decoding thread and waits for it.
    ~DecompressAhead();
    DecompressAhead(const DecompressAhead&) = delete;
    DecompressAhead& operator=(const DecompressAhead&) = delete;

    /// kNone: the input passes through as it is (still on the thread).
    CompressionFormat Format() const { return format_; }

    /// The next block of text, valid until the next call; empty at the end. Throws the
    /// decoder's Failure (see DecompressingReader::Read), or what the source threw, once
    /// the blocks before it were taken.
    std::string_view Next();
    /// The same text as a pull stream: up to `capacity` bytes, 0 at the end.
    std::size_t Read(char* buffer, std::size_t capacity);

    /// Compressed bytes the decoder has taken so far: progress through the input's size.
    std::uint64_t BytesConsumed() const { return consumed_.load(std::memory_order_relaxed); }

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };

    void Decode();
    /// Fills `block` from the reader; true when the text ended or failed with it.
    bool Fill(Block& block);

    DecompressingReader reader_;
    CompressionFormat format_;
    std::atomic<std::uint64_t> consumed_{0};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Block> free_;  ///< blocks the decoder may fill
    std::deque<Block> ready_;  ///< filled, in order
    bool ended_ = false;       ///< the decoder is done: no block follows ready_
    std::exception_ptr failure_;
    bool stop_ = false;

    /// The block Next gave out last, handed back at the next call; read_ is Read's place.
    Block current_;
    std::size_t read_ = 0;
    WorkerThread thread_;  ///< last: starts once everything above is set
};

}  // namespace pelmark
