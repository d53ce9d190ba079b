#include "filter/run/parallel_filter.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/matching/criteria_matcher.h"
#include "filter/matching/regex_criterion.h"
#include "filter/results/line_sink.h"
#include "filter/run/run_control.h"
#include "filter/run/utf8_piece_filter.h"
#include "filter/run/worker_thread.h"
#include "filter/text/line_breaks.h"
#include "platform/file_access.h"
#include "platform/file_mapping.h"
#include "platform/stop_flag.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

// The processors this process may run on; past a few, reading from memory sets the pace.
unsigned ProcessorsToUse() {
    constexpr int kMost = 16;
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::clamp(CPU_COUNT(&set), 1, kMost));
    return 1;
}

// A chunk's lines are numbered in 32 bits: it has no more lines than bytes.
constexpr std::size_t kMostChunkBytes = std::size_t{1} << 30;

// What a chunk's buffer holds beyond the chunk from the start, for the line it ends in.
constexpr std::size_t kLineTailRoom = 64 * 1024;

// Bytes that grow without zero-filling and keep their content. They start on a page
// boundary, as the chunks' reads do in the file: the system copies from its cache
// faster when both sides are aligned alike.
class ChunkBuffer {
public:
    char* data() const { return data_.get(); }
    void Reserve(std::size_t total, std::size_t keep) {
        if (total <= capacity_) return;
        const std::size_t grown = (std::max(total, capacity_ * 2) + kPage - 1) / kPage * kPage;
        std::unique_ptr<char, Free> larger(static_cast<char*>(std::aligned_alloc(kPage, grown)));
        if (!larger) throw std::bad_alloc();
        if (keep > 0) std::memcpy(larger.get(), data_.get(), keep);
        data_ = std::move(larger);
        capacity_ = grown;
    }

    static constexpr std::size_t kPage = 4096;

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> data_;
    std::size_t capacity_ = 0;
};

// What a worker keeps of a chunk's passing lines until they go to the real sink: copies,
// so that the worker reads its next chunk into the same bytes, still in its cache.
class KeptLines : public LineSink {
public:
    bool Append(std::int64_t number, std::u16string_view line) override {
        decoded_.append(line);
        lines_.push_back({decoded_.size(), static_cast<std::uint32_t>(number), true});
        return true;
    }
    bool AppendUtf8(std::int64_t number, std::string_view line) override {
        bytes_.append(line);
        lines_.push_back({bytes_.size(), static_cast<std::uint32_t>(number), false});
        return true;
    }
    void Clear() {
        lines_.clear();
        bytes_.clear();
        decoded_.clear();
    }
    /// Hands the lines to `sink`, numbered after `linesBefore`. Returns the number (within
    /// the chunk) of the line after which the sink asked to stop, or 0.
    std::uint32_t HandTo(LineSink& sink, std::int64_t linesBefore) const {
        std::size_t bytesAt = 0, decodedAt = 0;
        for (const Kept& kept : lines_) {
            const std::int64_t number = linesBefore + kept.number;
            bool goOn = true;
            if (kept.decoded) {
                goOn = sink.Append(
                    number, std::u16string_view(decoded_).substr(decodedAt, kept.end - decodedAt));
                decodedAt = kept.end;
            } else {
                goOn = sink.AppendUtf8(
                    number, std::string_view(bytes_).substr(bytesAt, kept.end - bytesAt));
                bytesAt = kept.end;
            }
            if (!goOn) return kept.number;
        }
        return 0;
    }

private:
    // 16 bytes a line: a chunk of only empty lines keeps a million of them.
    struct Kept {
        std::size_t end;       ///< where the line ends in its arena; it starts where the
                               ///< arena's previous line ends
        std::uint32_t number;  ///< within the chunk, from 1 (a chunk has at most 2^30 bytes)
        bool decoded;          ///< in decoded_, else in bytes_
    };
    std::vector<Kept> lines_;
    std::string bytes_;
    std::u16string decoded_;
};

// One chunk: the lines that start in [from, from + chunk size), read and matched by a
// worker. Everything but `done` belongs to the worker until done is set, and to the
// calling thread afterwards.
struct Chunk {
    bool done = false;
    bool ownsLines = false;
    std::uint64_t ownedEnd = 0;  ///< file offset just past its last line
    bool reachedEnd = false;     ///< its last line ends the file
    bool illFormed = false;      ///< strict UTF-8 only: not well-formed
    bool stopped = false;        ///< the run's stop came while its lines were filtered:
                                 ///< `lines` and `kept` are those tested before it
    std::int64_t lines = 0;      ///< lines it owns; up to a failure's line
    KeptLines kept;
    std::optional<RegexGaveUp> gaveUp;  ///< on line `lines` of the chunk
    std::exception_ptr failure;         ///< a read, the matcher or memory failed
    // While the worker filters its lines, for a watcher of the run: the file offset of its
    // first line, and how far it has come from there.
    std::atomic<std::uint64_t> linesAt{0};
    PieceProgress progress;

    void Reset() {
        done = false;
        linesAt.store(0, std::memory_order_relaxed);
        progress.Note(0);
        Discard();
    }
    /// Forgets what the worker found, and leaves `done` alone: the calling thread reads it.
    void Discard() {
        ownsLines = reachedEnd = illFormed = stopped = false;
        ownedEnd = 0;
        lines = 0;
        kept.Clear();
        gaveUp.reset();
        failure = nullptr;
    }
};

class ParallelRun {
public:
    ParallelRun(InputFile& file, std::uint64_t start, bool lenient, const FilterCriteria& criteria,
                const ParallelFilterOptions& options)
        : file_(file), start_(start), end_(file.Size()), lenient_(lenient), options_(options) {
        options_.chunkSize = std::clamp<std::size_t>(options_.chunkSize, 2, kMostChunkBytes);
        const unsigned threads = options_.threads ? options_.threads : ProcessorsToUse();
        // Enough chunks in flight that the ones past a chunk cover a logical block of
        // bytes and more, as HandOut needs, plus one at work per thread.
        window_ = 2 * threads + 2 + (options_.blockSize + 8) / options_.chunkSize;
        for (unsigned i = 0; i < threads; ++i) {
            matchers_.push_back(std::make_unique<CriteriaMatcher>(criteria));
            if (options_.control) matchers_.back()->WatchStop(&options_.control->stop);
            if (options_.mapFile) mappings_.push_back(std::make_unique<FileMapping>(file_));
        }
        crew_.Start(threads, [this](unsigned i) { Work(i); });
    }

    ParallelEnd HandOut(LineSink& sink, std::int64_t& linesRead);

private:
    /// Waits for the chunks after `chunk` (the first not handed out) as far as a logical
    /// block past its end; true when one of them is ill-formed.
    bool WaitForIllFormedAfter(const Chunk& chunk, std::unique_lock<std::mutex>& lock);
    /// Takes chunks and fills them until told to stop. A failure outside a chunk's own
    /// work (no memory for the chunk) ends the run: HandOut throws it.
    void Work(unsigned worker);
    void TakeAndFill(CriteriaMatcher& matcher, ChunkBuffer& buffer, FileMapping* mapping);
    /// Tells the workers to stop at the next chunk, or at once when they wait for one.
    void StopWorkers() noexcept;
    void Fill(Chunk& chunk, std::uint64_t index, CriteriaMatcher& matcher, ChunkBuffer& buffer,
              FileMapping* mapping);
    /// Fill from the file's bytes in `mapped`, or read into `buffer` when there is none.
    void FillFrom(Chunk& chunk, std::uint64_t index, CriteriaMatcher& matcher, ChunkBuffer& buffer,
                  const FileMapping* mapped);
    /// Waits until chunk `index` (not yet handed out) is done.
    Chunk& WaitFor(std::size_t index, std::unique_lock<std::mutex>& lock);
    /// Waits as WaitFor does, and meanwhile shows the run's watcher how far the chunk's worker
    /// has come in the file. Its lines count once it is done, with those it kept.
    void ShowProgressUntilDone(std::size_t index, std::unique_lock<std::mutex>& lock);

    InputFile& file_;
    const std::uint64_t start_;
    const std::uint64_t end_;  ///< the file's size when the run began: it reads no further
    const bool lenient_;
    ParallelFilterOptions options_;
    std::size_t window_ = 0;
    std::vector<std::unique_ptr<CriteriaMatcher>> matchers_;
    /// The file as it was when the run began, mapped once for each worker: the page that a
    /// worker's bus error replaces with zeros lies in its own mapping, which no other
    /// worker reads.
    std::vector<std::unique_ptr<FileMapping>> mappings_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Chunk>> chunks_;  ///< from chunk first_ on
    std::vector<std::unique_ptr<Chunk>> spare_;
    std::uint64_t first_ = 0;               ///< the first chunk not handed out yet
    std::uint64_t next_ = 0;                ///< the next chunk a worker takes
    std::size_t holding_ = 0;               ///< chunks at work or done with lines to hand out
    std::uint64_t lastChunk_ = UINT64_MAX;  ///< a chunk known to end the file
    bool stop_ = false;
    std::atomic<bool> stopping_{false};
    std::exception_ptr failure_;  ///< a worker's failure outside a chunk

    WorkerCrew crew_{[this] { StopWorkers(); }};  ///< last: the workers use the above
};

void ParallelRun::StopWorkers() noexcept {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopping_ = true;
    changed_.notify_all();
}

void ParallelRun::Work(unsigned worker) {
    try {
        ChunkBuffer buffer;
        TakeAndFill(*matchers_[worker], buffer,
                    mappings_.empty() ? nullptr : mappings_[worker].get());
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            stop_ = true;
        }
        stopping_ = true;
        changed_.notify_all();
    }
}

void ParallelRun::TakeAndFill(CriteriaMatcher& matcher, ChunkBuffer& buffer, FileMapping* mapping) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || (holding_ < window_ && next_ <= lastChunk_); });
        if (stop_) return;
        // Room for the chunk first: nothing can fail once it has an index.
        while (chunks_.size() <= next_ - first_) chunks_.push_back(nullptr);
        std::unique_ptr<Chunk> chunk;
        if (!spare_.empty()) {
            chunk = std::move(spare_.back());
            spare_.pop_back();
        } else {
            chunk = std::make_unique<Chunk>();
        }
        const std::uint64_t index = next_++;
        ++holding_;
        chunk->Reset();  // before the calling thread can see it
        Chunk* filling = chunk.get();
        chunks_[index - first_] = std::move(chunk);
        lock.unlock();
        Fill(*filling, index, matcher, buffer, mapping);
        lock.lock();
        filling->done = true;
        if (filling->reachedEnd || filling->failure || filling->stopped)
            lastChunk_ = std::min(lastChunk_, index);
        // A chunk without lines has nothing to hand out and holds no bytes.
        if (!filling->ownsLines && !filling->failure) --holding_;
        changed_.notify_all();
    }
}

// Reads the chunk's lines, checks them and matches them: in place in the mapped file, as
// long as no part of it has gone since, else from copies read from the file.
void ParallelRun::Fill(Chunk& chunk, std::uint64_t index, CriteriaMatcher& matcher,
                       ChunkBuffer& buffer, FileMapping* mapping) {
    if (mapping && mapping->Mapped() && mapping->Intact()) {
        {
            const FileMapping::Reading reading(*mapping);
            FillFrom(chunk, index, matcher, buffer, mapping);
        }
        // Unless the file shrank under the mapping: this chunk may have read zeros for it.
        if (mapping->Intact()) return;
        chunk.Discard();
    }
    // A read that meets a cut in the file's last page may copy the zeros the cut leaves
    // there, the file's end having moved before them. Once the file is shorter than the
    // lines read, they are read again, up to its new end; a file that goes on shrinking
    // ends here.
    constexpr int kMostReads = 4;
    for (int reads = 1;; ++reads) {
        FillFrom(chunk, index, matcher, buffer, nullptr);
        if (!chunk.ownsLines || chunk.failure || file_.Size() >= chunk.ownedEnd) return;
        chunk.Discard();
        if (reads == kMostReads) {
            chunk.reachedEnd = true;
            return;
        }
    }
}

void ParallelRun::FillFrom(Chunk& chunk, std::uint64_t index, CriteriaMatcher& matcher,
                           ChunkBuffer& buffer, const FileMapping* mapped) {
    try {
        const std::size_t size = options_.chunkSize;
        const std::uint64_t from = start_ + index * size;
        // From the page that holds the byte before the chunk, which tells whether a line
        // starts at its first byte.
        const std::uint64_t base =
            (index == 0 ? from : from - 1) / ChunkBuffer::kPage * ChunkBuffer::kPage;
        const std::size_t lead = static_cast<std::size_t>(from - base);
        const std::size_t want = lead + size;
        std::size_t n = 0;  // bytes from `base` on at hand
        // Up to `count` more of them; returns how many came.
        auto take = [&](std::size_t count) -> std::size_t {
            if (mapped) {
                // The workers' mappings were made one after the other, and the file may
                // have grown meanwhile: none reads past the end it had when the run began.
                const std::uint64_t at = base + n;
                const std::uint64_t mappedEnd = std::min(mapped->size(), end_);
                return at < mappedEnd ? std::min<std::uint64_t>(count, mappedEnd - at) : 0;
            }
            // Never past the end the file had when the run began: chunks are read out of
            // order, and bytes a writer appends meanwhile would reach a later chunk and not
            // an earlier one.
            const std::uint64_t at = base + n;
            if (at >= end_) return 0;
            count = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - at));
            // Room for the rest of the last line too, which mostly follows in a page or two:
            // growing the buffer then would copy the whole chunk.
            buffer.Reserve(n + count + (n == 0 ? kLineTailRoom : 0), n);
            return file_.ReadAt(at, buffer.data() + n, count);
        };
        auto bytes = [&] { return mapped ? mapped->data() + base : buffer.data(); };
        n = take(want);
        bool atEnd = n < want;
        const std::size_t limit = n;  // lines starting before it are this chunk's
        const char* b = bytes();

        // Its first line: just past the first break from the byte before the chunk on
        // (CR LF as one), when that is before the limit.
        std::size_t first = lead;
        if (index > 0) {
            first = limit;
            if (limit > lead) {
                const char* hit = FindLineBreak(b + lead - 1, b + limit - 1);
                if (hit < b + limit - 1)
                    first = (hit - b) + (hit[0] == '\r' && hit[1] == '\n' ? 2 : 1);
            }
        }
        if (first >= limit) {  // every byte here belongs to an earlier line, or none is
            chunk.reachedEnd = atEnd;
            return;
        }

        // Its end: the first line start at or past the limit; at the end of the file
        // when that comes first. A line may run on far past the chunk.
        std::size_t end = n;
        if (!atEnd) {
            std::size_t x = limit - 1;
            // The rest of a line is mostly short: read a little, more each time.
            std::size_t more = ChunkBuffer::kPage;
            for (;;) {
                b = bytes();
                const char* hit = FindLineBreak(b + x, b + n);
                if (hit < b + n) {
                    x = hit - b;
                    if (*hit == '\n') {
                        end = x + 1;
                        break;
                    }
                    if (x + 1 < n) {  // a CR: CR LF is one break
                        end = x + (hit[1] == '\n' ? 2 : 1);
                        break;
                    }
                } else {
                    x = n;
                }
                if (atEnd) {
                    end = n;
                    break;
                }
                if (stopping_.load(std::memory_order_relaxed)) return;
                const std::size_t got = take(more);
                n += got;
                atEnd = got < more;
                more = std::min(more * 2, std::max(size, ChunkBuffer::kPage));
            }
        }
        b = bytes();
        chunk.ownsLines = true;
        chunk.ownedEnd = base + end;
        chunk.reachedEnd = atEnd && end == n;

        const std::string_view piece(b + first, end - first);
        chunk.linesAt.store(base + first, std::memory_order_relaxed);
        PieceProgress* const progress = options_.control ? &chunk.progress : nullptr;
        // Checked on the way, where the scan reads the bytes anyway; checked on its own first
        // when that fails. A failure on the way may stem from a byte the check would have
        // refused first: that path decides it.
        try {
            if (FilterUncheckedUtf8Piece(piece, matcher, chunk.kept, chunk.lines, progress) !=
                PieceEnd::NotChecked)
                return;
        } catch (const RegexGaveUp&) {
            // On a line that was checked; the search gives up there again, unless the check
            // finds an ill-formed byte before it that ends the run first.
        }
        chunk.kept.Clear();
        chunk.lines = 0;
        const bool illFormed = FindInvalidUtf8(piece) != kUtf8Valid;
        if (illFormed && !lenient_) {
            chunk.illFormed = true;
            return;
        }
        try {
            FilterUtf8Piece(piece, illFormed, matcher, chunk.kept, chunk.lines, progress);
        } catch (const RegexGaveUp& gaveUp) {
            chunk.gaveUp.emplace(gaveUp);
        }
    } catch (const Stopped&) {
        // The lines tested before the stop go out, the one whose test it cut short does not.
        chunk.stopped = true;
        if (chunk.lines > 0) --chunk.lines;
    } catch (...) {
        chunk.failure = std::current_exception();
    }
}

Chunk& ParallelRun::WaitFor(std::size_t index, std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [&] {
        const std::size_t at = index - first_;
        return failure_ || (at < chunks_.size() && chunks_[at] && chunks_[at]->done);
    });
    if (failure_) std::rethrow_exception(failure_);
    return *chunks_[index - first_];
}

void ParallelRun::ShowProgressUntilDone(std::size_t index, std::unique_lock<std::mutex>& lock) {
    std::atomic<std::uint64_t>& bytesDone = options_.control->bytesDone;
    for (;;) {
        const std::size_t at = index - first_;
        const Chunk* chunk = at < chunks_.size() ? chunks_[at].get() : nullptr;
        if (failure_ || (chunk && chunk->done)) return;
        if (chunk) {
            // A worker that checks its piece first and filters it again starts over: the
            // watcher's figure never goes back.
            const std::uint64_t reached = chunk->linesAt.load(std::memory_order_relaxed) +
                                          chunk->progress.at.load(std::memory_order_relaxed);
            if (reached > bytesDone.load(std::memory_order_relaxed))
                bytesDone.store(reached, std::memory_order_relaxed);
        }
        changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
}

ParallelEnd ParallelRun::HandOut(LineSink& sink, std::int64_t& linesRead) {
    RunControl* control = options_.control;
    for (;;) {
        std::unique_lock lock(mutex_);
        // With a slow pattern one chunk may take seconds.
        if (control) ShowProgressUntilDone(first_, lock);
        Chunk& chunk = WaitFor(first_, lock);
        if (chunk.illFormed) return ParallelEnd::IllFormed;
        // Once the run is asked to stop, this chunk is the last: its worker has seen the stop
        // or finished, and what it kept goes out.
        const bool last = chunk.stopped || (control && StopAsked(&control->stop));
        if (!last && !lenient_ && chunk.ownsLines && !chunk.reachedEnd && !chunk.failure &&
            WaitForIllFormedAfter(chunk, lock))
            return ParallelEnd::IllFormed;
        lock.unlock();
        // The lines a watcher sees read include those it is about to see kept.
        if (control) control->linesRead.store(linesRead + chunk.lines, std::memory_order_relaxed);
        if (const std::uint32_t stoppedAfter = chunk.kept.HandTo(sink, linesRead)) {
            linesRead += stoppedAfter;
            return ParallelEnd::SinkStopped;
        }
        if (chunk.gaveUp) throw Failure(chunk.gaveUp->OnLine(linesRead + chunk.lines));
        if (chunk.failure) std::rethrow_exception(chunk.failure);
        linesRead += chunk.lines;
        if (control) {
            // A chunk without lines lies inside a line that goes on: the figure stays.
            if (chunk.ownsLines && !chunk.stopped)
                control->bytesDone.store(chunk.ownedEnd, std::memory_order_relaxed);
            control->linesRead.store(linesRead, std::memory_order_relaxed);
        }
        if (last) return ParallelEnd::Stopped;
        if (chunk.reachedEnd) return ParallelEnd::Done;

        lock.lock();
        std::unique_ptr<Chunk> handedOut = std::move(chunks_.front());
        chunks_.pop_front();
        ++first_;
        if (handedOut->ownsLines) --holding_;
        spare_.push_back(std::move(handedOut));
        changed_.notify_all();
    }
}

// A reader of logical blocks fails at the start of the block that holds the first
// ill-formed byte: the lines that end a whole block before it are its lines too. So a
// chunk goes out once the chunks after it are well-formed that far, or to the end.
bool ParallelRun::WaitForIllFormedAfter(const Chunk& chunk, std::unique_lock<std::mutex>& lock) {
    std::uint64_t checkedTo = chunk.ownedEnd;
    for (std::size_t after = first_ + 1; checkedTo < chunk.ownedEnd + options_.blockSize + 8;
         ++after) {
        if (options_.control) ShowProgressUntilDone(after, lock);
        const Chunk& next = WaitFor(after, lock);
        if (next.illFormed) return true;
        // A stopped chunk was not checked to its end; the run ends after this chunk anyway.
        if (next.reachedEnd || next.failure || next.stopped) break;
        checkedTo = std::max(checkedTo, next.ownedEnd);
    }
    return false;
}

}  // namespace

ParallelEnd FilterUtf8InParallel(InputFile& file, std::uint64_t start, bool lenient,
                                 const FilterCriteria& criteria, LineSink& sink,
                                 const ParallelFilterOptions& options, std::int64_t& linesRead) {
    ParallelRun run(file, start, lenient, criteria, options);
    return run.HandOut(sink, linesRead);
}

}  // namespace pelmark
