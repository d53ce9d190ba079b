#include "filter/filter_run.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "filter/byte_search.h"
#include "filter/criteria_matcher.h"
#include "filter/line_sink.h"
#include "filter/parallel_filter.h"
#include "filter/regex_criterion.h"
#include "filter/utf8_piece_filter.h"
#include "filter/worker_thread.h"
#include "platform/file_access.h"
#include "platform/utf.h"

namespace pelmark {
namespace {

// Reads ahead: a second thread takes the reader's pieces (reading, checking and cutting
// the file) and queues them in file order, together with the reader's failure when it
// throws; the calling thread matches them and feeds the sink, so the sink sees exactly
// what a single thread would give it, in the same order. The reader keeps its pieces
// valid until `release` hands them back, which happens on the reading thread, so the
// reader is only ever used from there.
template <typename Unit>
class ReadAhead {
public:
    using Piece = std::basic_string_view<Unit>;

    ReadAhead(std::function<Piece()> next, std::function<void(const Unit*)> release)
        : next_(std::move(next)), release_(std::move(release)), thread_([this] { Produce(); }) {}
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        // thread_ is joined by its own destructor, after this body.
    }

    /// The next piece, empty at the end; throws what the reader threw, in its place.
    Piece Next() {
        std::unique_lock lock(mutex_);
        if (!current_.empty()) done_.push_back(current_.data());
        current_ = {};
        changed_.notify_all();
        changed_.wait(lock, [&] { return !ready_.empty(); });
        Item item = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        if (item.failure) std::rethrow_exception(item.failure);
        current_ = item.piece;
        return current_;
    }

private:
    static constexpr std::size_t kDepth = 3;
    struct Item {
        Piece piece;
        std::exception_ptr failure;
    };

    void Produce() {
        std::vector<const Unit*> done;
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || ready_.size() < kDepth; });
                if (stop_) return;
                done.swap(done_);
            }
            bool last = false;
            try {
                for (const Unit* piece : done) release_(piece);
                done.clear();
                item.piece = next_();
                last = item.piece.empty();
            } catch (...) {
                item.failure = std::current_exception();
                last = true;
            }
            {
                std::lock_guard lock(mutex_);
                ready_.push_back(std::move(item));
            }
            changed_.notify_all();
            if (last) return;
        }
    }

    std::function<Piece()> next_;
    std::function<void(const Unit*)> release_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> ready_;
    std::vector<const Unit*> done_;  ///< pieces the caller is through with
    Piece current_;                  ///< the piece the caller works on
    bool stop_ = false;
    WorkerThread thread_;  ///< last: started once everything above exists
};

// The plain way: every line widened to UTF-16 and tested.
// `linesRead` counts the line being tested, also when a test fails.
std::int64_t FilterLines(LineReader& reader, CriteriaMatcher& matcher, LineSink& sink,
                         std::int64_t& linesRead) {
    while (!reader.AtEnd()) {
        ++linesRead;
        const std::u16string_view line = reader.NextLine();
        if (matcher.Matches(line)) {
            sink.lineNumber = linesRead;
            sink.Append(line);
        }
    }
    return linesRead;
}

// Line breaks in UTF-16 text, as the byte versions do them.
const char16_t* FindLineBreak16(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    while (end - p >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)));
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        p += 8;
    }
#endif
    for (; p < end; ++p)
        if (*p == u'\n' || *p == u'\r') return p;
    return end;
}

const char16_t* AfterLastLineBreak16(const char16_t* begin, const char16_t* end) {
    for (const char16_t* q = end; q > begin;) {
        --q;
        if (*q == u'\n' || *q == u'\r') return q + 1;
    }
    return begin;
}

// Lines in [begin, end), where only the last may lack a break: LF, CR LF and a lone CR
// each end one (a CR as the last unit counts as a lone CR).
std::int64_t CountLines16(const char16_t* begin, const char16_t* end) {
    std::int64_t breaks = 0;
    const char16_t* p = begin;
    auto exact = [&](const char16_t* stop) {
        for (; p < stop; ++p) {
            if (*p == u'\n')
                ++breaks;
            else if (*p == u'\r' && !(p + 1 < end && p[1] == u'\n'))
                ++breaks;
        }
    };
#if defined(__SSE2__)
    // Eight units at a time, in 16-bit lanes (each compare gives -1) folded every 4096
    // rounds. LFs alone while there is no CR; from the first CR on, a unit is a break when
    // it is an LF, or a CR whose next unit is not an LF (read one unit on, so that loop
    // stops nine units before the end).
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i ones = _mm_set1_epi16(1);
    auto fold = [&](__m128i lanes) {
        alignas(16) std::int32_t sums[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(lanes, ones));
        breaks += std::int64_t{sums[0]} + sums[1] + sums[2] + sums[3];
    };
    bool sawCr = false;
    while (!sawCr && end - p >= 8) {
        __m128i lanes = _mm_setzero_si128();
        for (int rounds = 0; rounds < 4096 && end - p >= 8; ++rounds, p += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, cr))) {
                sawCr = true;
                break;
            }
            lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(v, lf));
        }
        fold(lanes);
    }
    while (end - p >= 9) {
        __m128i lanes = _mm_setzero_si128();
        for (int rounds = 0; rounds < 4096 && end - p >= 9; ++rounds, p += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            const __m128i loneCr =
                _mm_andnot_si128(_mm_cmpeq_epi16(next, lf), _mm_cmpeq_epi16(v, cr));
            lanes = _mm_sub_epi16(lanes, _mm_or_si128(_mm_cmpeq_epi16(v, lf), loneCr));
        }
        fold(lanes);
    }
#endif
    exact(end);
    return breaks + (AfterLastLineBreak16(begin, end) < end ? 1 : 0);
}

// UTF-16 input: whole pieces of decoded text are searched at once as for UTF-8.
template <typename NextRegion>
void FilterUtf16(NextRegion next, CriteriaMatcher& matcher, LineSink& sink,
                 std::int64_t& linesRead) {
    const Utf16Searcher* prefilter = matcher.Utf16Prefilter();
    for (;;) {
        const std::u16string_view region = next();
        if (region.empty()) break;
        const char16_t* p = region.data();
        const char16_t* const end = p + region.size();
        while (p < end) {
            const char16_t* lineStart = p;
            if (prefilter) {
                const char16_t* hit = prefilter->Find(p, end);
                if (!hit) {
                    linesRead += CountLines16(p, end);
                    break;
                }
                lineStart = AfterLastLineBreak16(p, hit);
                linesRead += CountLines16(p, lineStart);
            }
            const char16_t* lineEnd = FindLineBreak16(lineStart, end);
            ++linesRead;
            const std::u16string_view line(lineStart, lineEnd - lineStart);
            if (matcher.Matches(line)) {
                sink.lineNumber = linesRead;
                sink.Append(line);
            }
            p = lineEnd == end
                    ? end
                    : lineEnd +
                          (*lineEnd == u'\r' && lineEnd + 1 < end && lineEnd[1] == u'\n' ? 2 : 1);
        }
    }
}

// UTF-8 input through the reader's pieces, one thread. After `skip` lines (filtered
// already), `linesRead` counts on.
void FilterUtf8Pieces(LineReader& reader, CriteriaMatcher& matcher, LineSink& sink,
                      std::int64_t skip, std::int64_t& linesRead) {
    // The reader checks strict UTF-8 itself; lenient pieces are checked here.
    const bool lenient = reader.DetectedEncoding() != InputEncoding::UTF8;
    for (;;) {
        std::string_view piece = reader.NextUtf8Region();
        if (piece.empty()) return;
        if (skip > 0) {
            const std::int64_t lines = CountLines(piece.data(), piece.data() + piece.size());
            if (lines <= skip) {
                skip -= lines;
                continue;
            }
            piece = DropLines(piece, skip);
            skip = 0;
        }
        const bool illFormed = lenient && FindInvalidUtf8(piece) != kUtf8Valid;
        FilterUtf8Piece(piece, illFormed, matcher, sink, linesRead);
    }
}

// Runs the UTF-8 or UTF-16 path over the reader's pieces: UTF-8 of a regular file matched
// on several threads, UTF-16 read ahead on a second thread, when asked.
void FilterRegions(InputFile& file, LineReader& reader, CriteriaMatcher& matcher,
                   const FilterRequest& request, LineSink& sink, const LineReaderOptions& options,
                   std::int64_t& linesRead) {
    // Only regular files: a pipe could hold a failed run until its writer sends more.
    const bool threads = options.readAhead && file.IsRegular();
    const InputEncoding used = reader.DetectedEncoding();
    if (used == InputEncoding::UTF8 || reader.ReadsUtf8Leniently()) {
        if (threads) {
            const bool lenient = used != InputEncoding::UTF8;
            const ParallelFilterOptions parallel{options.chunkSize, options.matchThreads,
                                                 options.blockSize, options.mapFile};
            if (FilterUtf8InParallel(file, reader.MarkLength(), lenient, request.criteria, sink,
                                     parallel, linesRead))
                return;
            // Ill-formed UTF-8 ahead: the reader, which has not handed out anything yet,
            // finds where exactly its blocks fail.
        }
        return FilterUtf8Pieces(reader, matcher, sink, linesRead, linesRead);
    }
    if (!threads)
        return FilterUtf16([&] { return reader.NextTextRegion(); }, matcher, sink, linesRead);
    reader.RetainTextRegions();
    ReadAhead<char16_t> pieces([&] { return reader.NextTextRegion(); },
                               [&](const char16_t* piece) { reader.ReleaseTextRegion(piece); });
    FilterUtf16([&] { return pieces.Next(); }, matcher, sink, linesRead);
}

}  // namespace

std::int64_t RunFilter(const FilterRequest& request, LineSink& sink,
                       const LineReaderOptions& readerOptions) {
    CriteriaMatcher matcher(request.criteria);
    const InputEncoding encoding = EncodingForRun(request.encoding, request.path);
    InputFile file(request.path);
    LineReader reader(file, encoding, readerOptions);

    // One bulk update: finished only after a good run, abandoned after a failed one.
    sink.Begin();
    std::int64_t linesRead = 0;
    try {
        const InputEncoding used = reader.DetectedEncoding();
        if (readerOptions.utf8AsBytes &&
            (used == InputEncoding::UTF8 || used == InputEncoding::UTF16LE ||
             used == InputEncoding::UTF16BE || reader.ReadsUtf8Leniently()))
            FilterRegions(file, reader, matcher, request, sink, readerOptions, linesRead);
        else
            FilterLines(reader, matcher, sink, linesRead);
    } catch (const RegexGaveUp& gaveUp) {
        sink.Abandon();
        throw Failure(gaveUp.OnLine(linesRead));
    } catch (...) {
        sink.Abandon();
        throw;
    }
    sink.Finish();
    return linesRead;
}

}  // namespace pelmark
