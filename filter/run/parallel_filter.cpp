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
#include "filter/run/chunk_buffer.h"
#include "filter/run/kept_lines.h"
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

class ParallelRun;
struct Chunk;

// A chunk's progress, through which its worker passes its kept lines on to the hand-out.
class ChunkProgress : public PieceProgress {
public:
    ChunkProgress(ParallelRun& run, Chunk& chunk) : run_(run), chunk_(chunk) {}

private:
    void Pass() override;
    ParallelRun& run_;
    Chunk& chunk_;
};

// One chunk: the lines that start in [from, from + chunk size), read and matched by a
// worker. What the worker finds belongs to it until `done` is set, and to the calling
// thread afterwards; the fields under "shared" are guarded by the run's mutex.
struct Chunk {
    std::uint64_t index = 0;  ///< of the part of the file it was cut from
    std::uint64_t from = 0;   ///< that part: its lines start in [from, from + size)
    std::size_t size = 0;
    // A chunk that held as much as it may, not yet its turn to go out, ends at the line it
    // was at, and a continuation takes the rest; both then have fixed bounds.
    bool fixed = false;
    std::uint64_t fixedFrom = 0, fixedTo = 0;  ///< file offsets of its first and last line
    bool fixedReachesEnd = false;              ///< its last line ends the file
    Chunk* continuation = nullptr;             ///< shared: the chunk after it
    bool ownsLines = false;
    std::uint64_t ownedEnd = 0;  ///< file offset just past its last line
    bool reachedEnd = false;     ///< its last line ends the file
    bool illFormed = false;      ///< strict UTF-8 only: not well-formed
    bool stopped = false;        ///< the run's stop came while its lines were filtered:
                                 ///< `lines` and `kept` are those tested before it
    std::int64_t lines = 0;      ///< lines it owns; up to a failure's line
    KeptLines kept;
    std::optional<RegexGaveUp> gaveUp;     ///< on line `lines` of the chunk
    std::exception_ptr failure;            ///< a read, the matcher or memory failed
    const FileMapping* mapping = nullptr;  ///< what its lines are read from, if mapped
    ChunkBuffer buffer;  ///< what its long lines were read into, until they are handed out
    // While the worker filters its lines, for a watcher of the run: the file offset of its
    // first line, and how far it has come from there.
    std::atomic<std::uint64_t> linesAt{0};
    ChunkProgress progress;

    // Shared.
    bool done = false;
    KeptLines passed;                 ///< lines passed on early, for the hand-out to take
    std::uint32_t passedThrough = 0;  ///< the number of the last line passed on
    bool inHand = false;              ///< the hand-out hands lines passed on to the sink
    std::uint64_t checkedTo = 0;      ///< strict UTF-8: well-formed up to this file offset

    explicit Chunk(ParallelRun& run) : progress(run, *this) {}
    void Reset(std::uint64_t at) {
        index = at;
        fixed = fixedReachesEnd = false;
        fixedFrom = fixedTo = 0;
        continuation = nullptr;
        done = inHand = false;
        passedThrough = 0;
        checkedTo = 0;
        passed.Reset();
        kept.Reset();
        buffer = ChunkBuffer();
        linesAt.store(0, std::memory_order_relaxed);
        progress.Restart();
        Discard();
    }
    /// Forgets what the worker found, but not the lines passed on; leaves the shared
    /// fields alone.
    void Discard() {
        ownsLines = reachedEnd = illFormed = stopped = false;
        ownedEnd = 0;
        lines = 0;
        kept.Clear();
        gaveUp.reset();
        failure = nullptr;
    }
};

/// Thrown by Pass to end a chunk's filtering at the line it is at: a continuation takes the
/// rest.
struct SplitHere {};

/// Where FillFrom found the lines of a chunk.
struct ChunkPiece {
    std::string_view piece;  ///< its lines, whole; empty when it has none
    std::uint64_t at = 0;    ///< the file offset of the piece
};

class ParallelRun {
public:
    ParallelRun(InputFile& file, std::uint64_t start, bool lenient, const FilterCriteria& criteria,
                const ParallelFilterOptions& options)
        : file_(file), start_(start), end_(file.Size()), lenient_(lenient), options_(options) {
        options_.chunkSize = std::clamp<std::size_t>(options_.chunkSize, 2, kMostChunkBytes);
        freshSize_ = options_.chunkSize;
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
    /// On the worker's thread, before it tests a line of `chunk`: passes the lines kept so
    /// far on to the hand-out when the chunk is the first to go out; when the chunk holds
    /// as much as it may, waits until it is.
    void Pass(Chunk& chunk);

private:
    /// Takes chunks and fills them until told to stop. A failure outside a chunk's own
    /// work (no memory for the chunk) ends the run: HandOut throws it.
    void Work(unsigned worker);
    void TakeAndFill(CriteriaMatcher& matcher, ChunkBuffer& buffer, FileMapping* mapping);
    /// Tells the workers to stop at the next chunk, or at once when they wait for one.
    void StopWorkers() noexcept;
    void Fill(Chunk& chunk, CriteriaMatcher& matcher, ChunkBuffer& buffer,
              const FileMapping* mapping);
    /// Reads, checks and matches the chunk's lines, from the file's bytes in `mapped`, or
    /// read into `buffer` when there is none.
    void FillFrom(Chunk& chunk, CriteriaMatcher& matcher, ChunkBuffer& buffer,
                  const FileMapping* mapped);
    /// The chunk's lines, whole: its first line starts in it, its last one may run on far
    /// past it.
    ChunkPiece ReadPiece(Chunk& chunk, ChunkBuffer& buffer, const FileMapping* mapped);
    /// The lines of a chunk with fixed bounds.
    ChunkPiece ReadFixed(Chunk& chunk, ChunkBuffer& buffer, const FileMapping* mapped);
    /// Ends `chunk` before the line at `at` in its piece, with a continuation for the rest.
    void Split(Chunk& chunk, std::size_t at);
    Chunk* First() const { return chunks_.empty() ? nullptr : chunks_.front().get(); }
    void FilterPiece(Chunk& chunk, std::string_view piece, CriteriaMatcher& matcher);
    /// Before the chunk is read again: the hand-out no longer holds lines passed on from
    /// the bytes that are about to go.
    void AwaitPassedTaken(Chunk& chunk);
    /// The bytes the chunk's lines were read from are still the file's.
    bool StillTheFiles(const Chunk& chunk) const;

    /// Waits until the first chunk not handed out is done, handing out what its worker
    /// passes on meanwhile, and shows the run's watcher how far the worker has come. True
    /// when the sink asked to stop, after line `linesRead`.
    bool AwaitFirst(LineSink& sink, std::int64_t& linesRead, std::unique_lock<std::mutex>& lock);
    /// Hands out the lines the first chunk's worker passed on; true when the sink asked to
    /// stop, after line `linesRead`.
    bool HandOutPassed(Chunk& chunk, LineSink& sink, std::int64_t& linesRead,
                       std::unique_lock<std::mutex>& lock);
    /// Waits for the chunks after the first as far as a logical block past its end; true
    /// when one of them is ill-formed.
    bool AwaitIllFormedAfter(const Chunk& chunk, std::unique_lock<std::mutex>& lock);
    /// Hands out what is left of the first chunk, done, and goes on to the next.
    std::optional<ParallelEnd> HandOutRest(Chunk& chunk, bool last, LineSink& sink,
                                           std::int64_t& linesRead);
    void ShowProgress(const Chunk& chunk) const;
    /// The chunk `position` places after the first not handed out, if there is one yet.
    Chunk* After(std::size_t position) const {
        return position < chunks_.size() ? chunks_[position].get() : nullptr;
    }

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
    std::deque<std::unique_ptr<Chunk>> chunks_;  ///< in the order they go out, from the first
                                                 ///< not handed out
    std::vector<std::unique_ptr<Chunk>> spare_;
    std::uint64_t next_ = 0;           ///< the next part of the file a worker takes
    std::uint64_t nextFrom_ = start_;  ///< where that part starts
    /// The size of the parts taken from now on: halved each time a chunk fills up before
    /// its turn, so that a file of short lines that are all kept is cut into parts that a
    /// chunk holds whole, and every worker has its own.
    std::size_t freshSize_ = 0;
    std::size_t holding_ = 0;               ///< chunks at work or done with lines to hand out
    std::uint64_t lastChunk_ = UINT64_MAX;  ///< a chunk known to end the file
    bool stop_ = false;
    std::atomic<bool> stopping_{false};
    std::exception_ptr failure_;  ///< a worker's failure outside a chunk
    KeptLines handing_;           ///< lines passed on, while the sink takes them

    WorkerCrew crew_{[this] { StopWorkers(); }};  ///< last: the workers use the above
};

void ChunkProgress::Pass() { run_.Pass(chunk_); }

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
        std::unique_ptr<Chunk> chunk;
        if (!spare_.empty()) {
            chunk = std::move(spare_.back());
            spare_.pop_back();
        } else {
            chunk = std::make_unique<Chunk>(*this);
        }
        chunk->Reset(next_);  // before the calling thread can see it
        chunk->from = nextFrom_;
        chunk->size = freshSize_;
        nextFrom_ += freshSize_;
        Chunk* filling = chunk.get();
        chunks_.push_back(std::move(chunk));
        ++next_;
        ++holding_;
        // A chunk that splits goes on in its continuation, whose bytes are still in the cache.
        while (filling && !stop_) {
            lock.unlock();
            Fill(*filling, matcher, buffer, mapping);
            // Long lines kept as views of the buffer go out from it: the chunk holds it now.
            // A buffer that grew for a long line goes too, not to hold its memory for the run.
            if (filling->kept.MadeViews())
                filling->buffer = std::move(buffer);
            else if (buffer.capacity() >= ChunkBuffer::kMovedInPlace)
                buffer = ChunkBuffer();
            lock.lock();
            filling->done = true;
            if (filling->reachedEnd || filling->failure || filling->stopped)
                lastChunk_ = std::min(lastChunk_, filling->index);
            // A chunk without lines has nothing to hand out and holds no bytes.
            if (!filling->ownsLines && !filling->failure) --holding_;
            changed_.notify_all();
            filling = filling->continuation;
        }
    }
}

// Reads the chunk's lines, checks them and matches them: in place in the mapped file, as
// long as no part of it has gone since, else from copies read from the file.
void ParallelRun::Fill(Chunk& chunk, CriteriaMatcher& matcher, ChunkBuffer& buffer,
                       const FileMapping* mapping) {
    if (mapping && mapping->Mapped() && mapping->Intact()) {
        {
            const FileMapping::Reading reading(*mapping);
            FillFrom(chunk, matcher, buffer, mapping);
        }
        // Unless the file shrank under the mapping: this chunk may have read zeros for it.
        if (mapping->Intact()) return;
        AwaitPassedTaken(chunk);
        chunk.Discard();
        buffer.Forget();
    }
    // A read that meets a cut in the file's last page may copy the zeros the cut leaves
    // there, the file's end having moved before them. Once the file is shorter than the
    // lines read, they are read again, up to its new end; a file that goes on shrinking
    // ends here.
    constexpr int kMostReads = 4;
    for (int reads = 1;; ++reads) {
        FillFrom(chunk, matcher, buffer, nullptr);
        if (!chunk.ownsLines || chunk.failure || file_.Size() >= chunk.ownedEnd) return;
        AwaitPassedTaken(chunk);
        chunk.Discard();
        buffer.Forget();  // read again: the file has changed
        if (reads == kMostReads) {
            chunk.reachedEnd = true;
            return;
        }
    }
}

void ParallelRun::FillFrom(Chunk& chunk, CriteriaMatcher& matcher, ChunkBuffer& buffer,
                           const FileMapping* mapped) {
    try {
        chunk.mapping = mapped;
        const ChunkPiece read = ReadPiece(chunk, buffer, mapped);
        if (read.piece.empty()) return;
        chunk.linesAt.store(read.at, std::memory_order_relaxed);
        FilterPiece(chunk, read.piece, matcher);
    } catch (const SplitHere&) {
        if (chunk.lines > 0) --chunk.lines;  // the line it was at is the continuation's
    } catch (const Stopped&) {
        // The lines tested before the stop go out, the one whose test it cut short does not.
        chunk.stopped = true;
        if (chunk.lines > 0) --chunk.lines;
    } catch (...) {
        chunk.failure = std::current_exception();
    }
}

ChunkPiece ParallelRun::ReadFixed(Chunk& chunk, ChunkBuffer& buffer, const FileMapping* mapped) {
    const std::uint64_t base = chunk.fixedFrom / ChunkBuffer::kPage * ChunkBuffer::kPage;
    const std::uint64_t end =
        std::min(chunk.fixedTo, mapped ? std::min(mapped->size(), end_) : end_);
    std::size_t n = end > base ? static_cast<std::size_t>(end - base) : 0;
    const char* bytes = nullptr;
    if (mapped) {
        bytes = mapped->data() + base;
    } else if (const char* held = buffer.Find(base, base + n)) {
        bytes = held;  // a continuation of the chunk read last: its bytes are here
    } else if (n > 0) {
        buffer.Reserve(n, 0);
        n = file_.ReadAt(base, buffer.data(), n);
        buffer.Holds(base, n);
        bytes = buffer.data();
    }
    if (base + n <= chunk.fixedFrom) {  // the file has lost them
        chunk.reachedEnd = true;
        return {};
    }
    chunk.ownsLines = true;
    chunk.ownedEnd = base + n;
    chunk.reachedEnd = base + n < chunk.fixedTo || chunk.fixedReachesEnd;
    const auto lead = static_cast<std::size_t>(chunk.fixedFrom - base);
    return {std::string_view(bytes + lead, n - lead), chunk.fixedFrom};
}

ChunkPiece ParallelRun::ReadPiece(Chunk& chunk, ChunkBuffer& buffer, const FileMapping* mapped) {
    if (chunk.fixed) return ReadFixed(chunk, buffer, mapped);
    const std::size_t size = chunk.size;
    const std::uint64_t from = chunk.from;
    // From the page that holds the byte before the chunk, which tells whether a line
    // starts at its first byte.
    const std::uint64_t base =
        (chunk.index == 0 ? from : from - 1) / ChunkBuffer::kPage * ChunkBuffer::kPage;
    const std::size_t lead = static_cast<std::size_t>(from - base);
    const std::size_t want = lead + size;
    std::size_t n = 0;  // bytes from `base` on at hand
    // Up to `count` more of them; returns how many came. Never past the end the file had
    // when the run began: chunks are read out of order, and bytes a writer appends
    // meanwhile would reach a later chunk and not an earlier one. (The workers' mappings
    // were made one after the other, and the file may have grown meanwhile.)
    auto take = [&](std::size_t count) -> std::size_t {
        const std::uint64_t at = base + n;
        const std::uint64_t end = mapped ? std::min(mapped->size(), end_) : end_;
        if (at >= end) return 0;
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, end - at));
        if (mapped) return count;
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

    // Its first line: just past the first break from the byte before the chunk on (CR LF
    // as one), when that is before the limit.
    std::size_t first = lead;
    if (chunk.index > 0) {
        first = limit;
        if (limit > lead) {
            const char* hit = FindLineBreak(b + lead - 1, b + limit - 1);
            if (hit < b + limit - 1) first = (hit - b) + (hit[0] == '\r' && hit[1] == '\n' ? 2 : 1);
        }
    }
    if (first >= limit) {  // every byte here belongs to an earlier line, or none is
        chunk.reachedEnd = atEnd;
        return {};
    }

    // Its end: the first line start at or past the limit; at the end of the file when that
    // comes first. The rest of a line is mostly short: read a little, more each time.
    std::size_t end = n;
    std::size_t x = limit - 1;
    std::size_t more = ChunkBuffer::kPage;
    for (bool scan = !atEnd; scan;) {
        b = bytes();
        const char* hit = FindLineBreak(b + x, b + n);
        x = hit - b;
        if (hit < b + n && (*hit == '\n' || x + 1 < n)) {  // a CR: CR LF is one break
            end = x + (*hit == '\r' && hit[1] == '\n' ? 2 : 1);
            break;
        }
        end = n;
        scan = !atEnd;
        if (!scan) break;
        if (stopping_.load(std::memory_order_relaxed)) return {};
        const std::size_t got = take(more);
        n += got;
        atEnd = got < more;
        more = std::min(more * 2, std::max(size, ChunkBuffer::kPage));
    }
    chunk.ownsLines = true;
    chunk.ownedEnd = base + end;
    chunk.reachedEnd = atEnd && end == n;
    if (!mapped) buffer.Holds(base, n);
    return {std::string_view(bytes() + first, end - first), base + first};
}

void ParallelRun::FilterPiece(Chunk& chunk, std::string_view piece, CriteriaMatcher& matcher) {
    chunk.kept.Start(piece.data(), &chunk.progress,
                     std::max<std::size_t>(options_.chunkKeptLines, 1));
    // Checked on the way, where the scan reads the bytes anyway; checked on its own first
    // when that fails.
    try {
        if (FilterUncheckedUtf8Piece(piece, matcher, chunk.kept, chunk.lines, &chunk.progress) !=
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
        FilterUtf8Piece(piece, illFormed, matcher, chunk.kept, chunk.lines, &chunk.progress);
    } catch (const RegexGaveUp& gaveUp) {
        chunk.gaveUp.emplace(gaveUp);
    }
}

bool ParallelRun::StillTheFiles(const Chunk& chunk) const {
    return chunk.mapping ? chunk.mapping->Intact() : file_.Size() >= chunk.ownedEnd;
}

void ParallelRun::Pass(Chunk& chunk) {
    const std::size_t at = chunk.progress.at.load(std::memory_order_relaxed);
    // Strict UTF-8: a reader of logical blocks would hand a line out only when no byte up to
    // a block past its end is ill-formed. Every byte before the line about to be tested has
    // been checked.
    const std::size_t margin = lenient_ ? 0 : options_.blockSize + 8;
    if (at <= margin || !StillTheFiles(chunk)) return;
    std::unique_lock lock(mutex_);
    chunk.checkedTo = chunk.linesAt.load(std::memory_order_relaxed) + at;
    changed_.notify_all();  // the hand-out may wait for that check
    auto mayPass = [&] { return stop_ || (First() == &chunk && chunk.passed.Empty()); };
    // A chunk that holds as much as it may and is not the first to go out ends here, when
    // the chunks in flight leave room for one more, or waits for its turn: the memory a run
    // holds follows its workers, not its lines.
    if (chunk.kept.Full()) {
        if (First() != &chunk && !chunk.continuation && holding_ < window_ && !stop_) {
            Split(chunk, at);
            throw SplitHere{};
        }
        changed_.wait(lock, mayPass);
    }
    if (stop_) throw Stopped{};  // the run ends: what the chunk holds is not needed
    if (!mayPass()) return;
    if (const std::uint32_t through = chunk.kept.MoveUpTo(at - margin, chunk.passed)) {
        chunk.passedThrough = through;
        changed_.notify_all();
    }
}

void ParallelRun::Split(Chunk& chunk, std::size_t at) {
    std::unique_ptr<Chunk> rest;
    if (!spare_.empty()) {
        rest = std::move(spare_.back());
        spare_.pop_back();
    } else {
        rest = std::make_unique<Chunk>(*this);
    }
    rest->Reset(chunk.index);
    constexpr std::size_t kSmallestPart = 16 << 10;
    if (freshSize_ > kSmallestPart) freshSize_ = std::max(kSmallestPart, freshSize_ / 2);
    Chunk* continuation = rest.get();
    auto place = std::find_if(chunks_.begin(), chunks_.end(),
                              [&](const std::unique_ptr<Chunk>& c) { return c.get() == &chunk; });
    chunks_.insert(place + 1, std::move(rest));
    ++holding_;
    const std::uint64_t splitAt = chunk.linesAt.load(std::memory_order_relaxed) + at;
    continuation->fixed = true;
    continuation->fixedFrom = splitAt;
    continuation->fixedTo = chunk.ownedEnd;
    continuation->fixedReachesEnd = chunk.reachedEnd;
    chunk.fixed = true;
    chunk.fixedFrom = chunk.linesAt.load(std::memory_order_relaxed);
    chunk.fixedTo = chunk.ownedEnd = splitAt;
    chunk.reachedEnd = chunk.fixedReachesEnd = false;
    chunk.continuation = continuation;
}

void ParallelRun::AwaitPassedTaken(Chunk& chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop_ || (!chunk.inHand && chunk.passed.Empty()); });
}

void ParallelRun::ShowProgress(const Chunk& chunk) const {
    // A worker that checks its piece first and filters it again starts over: the watcher's
    // figure never goes back.
    std::atomic<std::uint64_t>& bytesDone = options_.control->bytesDone;
    const std::uint64_t reached = chunk.linesAt.load(std::memory_order_relaxed) +
                                  chunk.progress.at.load(std::memory_order_relaxed);
    if (reached > bytesDone.load(std::memory_order_relaxed))
        bytesDone.store(reached, std::memory_order_relaxed);
}

bool ParallelRun::AwaitFirst(LineSink& sink, std::int64_t& linesRead,
                             std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (failure_) std::rethrow_exception(failure_);
        Chunk* chunk = First();
        if (chunk && !chunk->passed.Empty()) {
            if (HandOutPassed(*chunk, sink, linesRead, lock)) return true;
            continue;
        }
        if (chunk && chunk->done) return false;
        if (!options_.control) {
            changed_.wait(lock);
            continue;
        }
        // With a slow pattern one chunk may take seconds: the watcher sees its worker go on
        // through it, and the lines it kept come out a few times a second.
        if (chunk) {
            ShowProgress(*chunk);
            chunk->progress.Want();
        }
        changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
}

bool ParallelRun::HandOutPassed(Chunk& chunk, LineSink& sink, std::int64_t& linesRead,
                                std::unique_lock<std::mutex>& lock) {
    handing_.Swap(chunk.passed);
    chunk.inHand = true;
    const std::uint32_t through = chunk.passedThrough;
    lock.unlock();
    // The lines a watcher sees read include those it is about to see kept.
    if (RunControl* control = options_.control)
        control->linesRead.store(linesRead + through, std::memory_order_relaxed);
    std::uint32_t stoppedAfter = 0;
    try {
        stoppedAfter = handing_.HandTo(sink, linesRead);
    } catch (...) {
        lock.lock();
        chunk.inHand = false;
        throw;
    }
    handing_.Clear();
    lock.lock();
    chunk.inHand = false;
    changed_.notify_all();  // the worker may wait for room
    if (stoppedAfter == 0) return false;
    linesRead += stoppedAfter;
    return true;
}

// A reader of logical blocks fails at the start of the block that holds the first
// ill-formed byte: the lines that end a whole block before it are its lines too. So a
// chunk goes out once the chunks after it are well-formed that far, or to the end.
bool ParallelRun::AwaitIllFormedAfter(const Chunk& chunk, std::unique_lock<std::mutex>& lock) {
    const std::uint64_t needed = chunk.ownedEnd + options_.blockSize + 8;
    std::uint64_t checkedTo = chunk.ownedEnd;
    for (std::size_t after = 1; checkedTo < needed; ++after) {
        for (;;) {
            if (failure_) std::rethrow_exception(failure_);
            Chunk* next = After(after);
            if (next && (next->done || next->checkedTo >= needed)) break;
            if (!options_.control) {
                changed_.wait(lock);
                continue;
            }
            // Its worker tells how far it has checked, and this chunk may go out before
            // that one is done.
            if (next) {
                ShowProgress(*next);
                next->progress.Want();
            }
            changed_.wait_for(lock, std::chrono::milliseconds(100));
        }
        const Chunk& next = *After(after);
        if (!next.done) break;  // a worker that waits for its turn has checked that far
        if (next.illFormed) return true;
        // A stopped chunk was not checked to its end; the run ends after this chunk anyway.
        if (next.reachedEnd || next.failure || next.stopped) break;
        checkedTo = std::max(checkedTo, next.ownedEnd);
    }
    return false;
}

std::optional<ParallelEnd> ParallelRun::HandOutRest(Chunk& chunk, bool last, LineSink& sink,
                                                    std::int64_t& linesRead) {
    RunControl* control = options_.control;
    if (control) control->linesRead.store(linesRead + chunk.lines, std::memory_order_relaxed);
    if (const std::uint32_t stoppedAfter = chunk.kept.HandTo(sink, linesRead)) {
        linesRead += stoppedAfter;
        return ParallelEnd::SinkStopped;
    }
    if (chunk.gaveUp) throw Failure(chunk.gaveUp->OnLine(linesRead + chunk.lines));
    if (chunk.failure) std::rethrow_exception(chunk.failure);
    // A file cut while the chunk was read again may have fewer lines than went out.
    linesRead += std::max<std::int64_t>(chunk.lines, chunk.passedThrough);
    if (control) {
        // A chunk without lines lies inside a line that goes on: the figure stays.
        if (chunk.ownsLines && !chunk.stopped)
            control->bytesDone.store(chunk.ownedEnd, std::memory_order_relaxed);
        control->linesRead.store(linesRead, std::memory_order_relaxed);
    }
    if (last) return ParallelEnd::Stopped;
    if (chunk.reachedEnd) return ParallelEnd::Done;
    return std::nullopt;
}

ParallelEnd ParallelRun::HandOut(LineSink& sink, std::int64_t& linesRead) {
    RunControl* control = options_.control;
    for (;;) {
        std::unique_lock lock(mutex_);
        if (AwaitFirst(sink, linesRead, lock)) return ParallelEnd::SinkStopped;
        Chunk& chunk = *First();
        // Once the run is asked to stop, this chunk is the last: its worker has seen the stop
        // or finished, and what it kept goes out.
        const bool last = chunk.stopped || (control && StopAsked(&control->stop));
        if (chunk.illFormed || (!last && !lenient_ && chunk.ownsLines && !chunk.reachedEnd &&
                                !chunk.failure && AwaitIllFormedAfter(chunk, lock))) {
            // The lines passed on before lie a block before the failure; the reader that
            // takes over finds where exactly its blocks fail.
            linesRead += chunk.passedThrough;
            return ParallelEnd::IllFormed;
        }
        lock.unlock();
        if (const std::optional<ParallelEnd> end = HandOutRest(chunk, last, sink, linesRead))
            return *end;

        lock.lock();
        std::unique_ptr<Chunk> handedOut = std::move(chunks_.front());
        chunks_.pop_front();
        if (handedOut->ownsLines) --holding_;
        handedOut->buffer = ChunkBuffer();  // long lines go now, not when the chunk is reused
        spare_.push_back(std::move(handedOut));
        changed_.notify_all();
    }
}

}  // namespace

ParallelEnd FilterUtf8InParallel(InputFile& file, std::uint64_t start, bool lenient,
                                 const FilterCriteria& criteria, LineSink& sink,
                                 const ParallelFilterOptions& options, std::int64_t& linesRead) {
    ParallelRun run(file, start, lenient, criteria, options);
    return run.HandOut(sink, linesRead);
}

}  // namespace pelmark
