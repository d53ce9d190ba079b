#include "filter/results/line_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/held_signals.h"
#include "platform/user_folders.h"
#include "platform/utf.h"

namespace pelmark {
namespace {
constexpr std::size_t kChunkSize = 8 << 20;         // heap text arena
constexpr std::size_t kMappedChunkSize = 64 << 20;  // file text arena
constexpr std::size_t kGroupShift = 6;              // 64 lines share a base
constexpr std::size_t kOffsetShift = 20;            // 2^20 offsets a segment (4 MiB)
constexpr std::uint32_t kEscape = 0xFFFFFFFF;

constexpr long kTmpfsMagic = 0x01021994;
constexpr long kRamfsMagic = 0x858458f6;

bool OnMemoryFileSystem(const std::string& dir) {
    struct statfs fs;
    if (::statfs(dir.c_str(), &fs) != 0) return false;
    return fs.f_type == kTmpfsMagic || fs.f_type == kRamfsMagic;
}

}  // namespace

namespace detail {

StoreSegment& StoreSegment::operator=(StoreSegment&& other) noexcept {
    if (this != &other) {
        this->~StoreSegment();
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

StoreSegment::~StoreSegment() {
    if (data_) ::munmap(data_, capacity_);
    data_ = nullptr;
}

}  // namespace detail

// The unlinked temporary file; each segment is a mapping of a fresh, allocated range of it.
class LineStore::SpillFile {
public:
    /// Throws Failure "Cannot create file "<folder>". <system text>".
    explicit SpillFile(const std::string& dir) {
        if (!MakeFolders(dir)) throw Failure(CannotCreateMessage(dir, errno));
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            // File systems without O_TMPFILE: a named file, unlinked at once, before a
            // signal can end the program with the name still there.
            std::string pattern = dir + "/.pelmark-store-XXXXXX";
            const HeldSignals held;
            fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd_ < 0) throw Failure(CannotCreateMessage(dir, errno));
            ::unlink(pattern.c_str());
        }
        dir_ = dir;
    }
    ~SpillFile() { ::close(fd_); }

    /// A mapping of `bytes` more of the file, its blocks allocated so that a full disk
    /// shows here and not as a fault when the mapping is written.
    detail::StoreSegment Grow(std::size_t bytes) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        bytes = (bytes + page - 1) / page * page;
        const int error =
            ::posix_fallocate(fd_, static_cast<off_t>(size_), static_cast<off_t>(bytes));
        if (error != 0) throw Failure(CannotCreateMessage(dir_, error));
        void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                          static_cast<off_t>(size_));
        if (at == MAP_FAILED) throw Failure(CannotCreateMessage(dir_, errno));
        size_ += bytes;
        return detail::StoreSegment(static_cast<char*>(at), bytes);
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string dir_;
};

LineStore::LineStore(std::uint64_t memoryLimit, bool hugePages)
    : memoryLimit_(memoryLimit), hugePages_(hugePages) {}
LineStore::~LineStore() = default;
LineStore::LineStore(LineStore&& other) noexcept
    : memoryLimit_(other.memoryLimit_), hugePages_(other.hugePages_) {
    *this = std::move(other);
}

LineStore& LineStore::operator=(LineStore&& other) noexcept {
    if (this == &other) return *this;
    chunks_ = std::move(other.chunks_);
    offsets_ = std::move(other.offsets_);
    file_ = std::move(other.file_);
    groups_ = std::move(other.groups_);
    escapes_ = std::move(other.escapes_);
    numbers_ = std::move(other.numbers_);
    numberGroups_ = std::move(other.numberGroups_);
    numberEscapes_ = std::move(other.numberEscapes_);
    largestNumber_ = std::exchange(other.largestNumber_, 0);
    memoryLimit_ = other.memoryLimit_;
    hugePages_ = other.hugePages_;
    heapBytes_ = std::exchange(other.heapBytes_, 0);
    heapOnly_ = std::exchange(other.heapOnly_, false);
    count_ = std::exchange(other.count_, 0);
    total_ = std::exchange(other.total_, 0);
    other.chunks_.clear();
    other.offsets_.clear();
    other.groups_.clear();
    other.escapes_.clear();
    other.numbers_.clear();
    other.numberGroups_.clear();
    other.numberEscapes_.clear();
    return *this;
}

void LineStore::Clear() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    offsets_.clear();
    groups_.clear();
    groups_.shrink_to_fit();
    escapes_.clear();
    numbers_.clear();
    numberGroups_.clear();
    numberGroups_.shrink_to_fit();
    numberEscapes_.clear();
    largestNumber_ = 0;
    count_ = 0;
    total_ = 0;
    heapBytes_ = 0;
    heapOnly_ = false;
    file_.reset();  // after the segments mapped from it
}

// Heap storage while the store is under its limit, then the temporary file.
detail::StoreSegment LineStore::NewSegment(std::size_t bytes) {
    if (!file_ && !heapOnly_ && heapBytes_ + bytes > memoryLimit_) {
        std::string dir = UserCacheFolder();
        // A memory file system would hold the pages in memory all the same.
        if (OnMemoryFileSystem(dir)) dir = "/var/tmp";
        if (OnMemoryFileSystem(dir))
            heapOnly_ = true;
        else
            file_ = std::make_unique<SpillFile>(dir);
    }
    if (file_) return file_->Grow(bytes);
    heapBytes_ += bytes;
    return MemorySegment(bytes, hugePages_);
}

// Anonymous memory of its own. In huge pages where asked and the system offers them: a
// result of hundreds of megabytes is written once into fresh pages, and on virtual machines
// each small page's fault costs more than the copy into it.
detail::StoreSegment LineStore::MemorySegment(std::size_t bytes, bool hugePages) {
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    if (hugePages) ::madvise(at, bytes, MADV_HUGEPAGE);
    return detail::StoreSegment(static_cast<char*>(at), bytes);
}

// Room for `bytes` contiguous bytes at the end of the joined text; a line never spans
// two chunks, so a long line gets a chunk of its own size.
char* LineStore::Reserve(std::size_t bytes) {
    if (chunks_.empty() || chunks_.back().memory.capacity() - chunks_.back().used < bytes) {
        Chunk chunk;
        chunk.memory = NewSegment(std::max(file_ ? kMappedChunkSize : kChunkSize, bytes));
        chunk.base = total_;
        chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = chunks_.back();
    return chunk.memory.data() + chunk.used;
}

void LineStore::PushStart(std::uint64_t start) {
    const std::size_t segment = count_ >> kOffsetShift;
    if (segment == offsets_.size())
        offsets_.push_back(NewSegment(sizeof(std::uint32_t) << kOffsetShift));
    if ((count_ & ((std::size_t{1} << kGroupShift) - 1)) == 0) groups_.push_back(start);
    const std::uint64_t offset = start - groups_.back();
    std::uint32_t entry = kEscape;
    if (offset < kEscape)
        entry = static_cast<std::uint32_t>(offset);
    else
        escapes_.emplace_back(count_, start);
    std::memcpy(offsets_[segment].data() +
                    sizeof(std::uint32_t) * (count_ & ((std::size_t{1} << kOffsetShift) - 1)),
                &entry, sizeof entry);
    ++count_;
}

std::uint64_t LineStore::Start(std::size_t index) const {
    std::uint32_t entry;
    std::memcpy(&entry,
                offsets_[index >> kOffsetShift].data() +
                    sizeof(std::uint32_t) * (index & ((std::size_t{1} << kOffsetShift) - 1)),
                sizeof entry);
    if (entry != kEscape) return groups_[index >> kGroupShift] + entry;
    const auto it =
        std::lower_bound(escapes_.begin(), escapes_.end(), index,
                         [](const auto& escape, std::size_t i) { return escape.first < i; });
    return it->second;
}

// Mostly ascending, often by small steps: a 32-bit distance from the group's first number;
// anything else (a file past four billion lines, a sink fed out of order) is an escape.
void LineStore::PushNumber(std::int64_t number) {
    const std::size_t segment = count_ >> kOffsetShift;
    if (segment == numbers_.size())
        numbers_.push_back(NewSegment(sizeof(std::uint32_t) << kOffsetShift));
    if ((count_ & ((std::size_t{1} << kGroupShift) - 1)) == 0) numberGroups_.push_back(number);
    const std::int64_t base = numberGroups_.back();
    std::uint32_t entry = kEscape;
    if (number >= base && static_cast<std::uint64_t>(number - base) < kEscape)
        entry = static_cast<std::uint32_t>(number - base);
    else
        numberEscapes_.emplace_back(count_, number);
    std::memcpy(numbers_[segment].data() +
                    sizeof(std::uint32_t) * (count_ & ((std::size_t{1} << kOffsetShift) - 1)),
                &entry, sizeof entry);
    largestNumber_ = std::max(largestNumber_, number);
}

std::int64_t LineStore::Number(std::size_t index) const {
    std::uint32_t entry;
    std::memcpy(&entry,
                numbers_[index >> kOffsetShift].data() +
                    sizeof(std::uint32_t) * (index & ((std::size_t{1} << kOffsetShift) - 1)),
                sizeof entry);
    if (entry != kEscape) return numberGroups_[index >> kGroupShift] + entry;
    const auto it =
        std::lower_bound(numberEscapes_.begin(), numberEscapes_.end(), index,
                         [](const auto& escape, std::size_t i) { return escape.first < i; });
    return it->second;
}

void LineStore::AppendWtf8(std::int64_t number, std::string_view line) {
    char* at = Reserve(line.size());
    PushNumber(number);
    PushStart(total_);
    if (file_ && line.size() > kMappedChunkSize)
        CopyOut(at, line);
    else if (!line.empty())
        std::memcpy(at, line.data(), line.size());
    chunks_.back().used += line.size();
    total_ += line.size();
}

// A line longer than a file arena goes to the store's file a slice at a time, each slice's
// pages let go once written: the system writes them out from its cache, and the process
// does not hold a second copy of a line of gigabytes beside the one it was read into.
void LineStore::CopyOut(char* at, std::string_view line) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (std::size_t done = 0; done < line.size();) {
        const std::size_t slice = std::min(kMappedChunkSize, line.size() - done);
        std::memcpy(at + done, line.data() + done, slice);
        const auto from = (reinterpret_cast<std::uintptr_t>(at + done) + page - 1) & ~(page - 1);
        done += slice;
        const auto to = reinterpret_cast<std::uintptr_t>(at + done) & ~(page - 1);
        if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }
}

void LineStore::TakeLinesOf(LineStore& other) {
    if (&other == this) return;
    try {
        TakeLines(other);
    } catch (...) {
        other.Clear();  // some of its chunks may have changed hands already
        throw;
    }
    other.Clear();
}

void LineStore::TakeLines(LineStore& other) {
    std::size_t line = 0;
    for (std::size_t c = 0; c < other.chunks_.size(); ++c) {
        Chunk& chunk = other.chunks_[c];
        const std::uint64_t end = chunk.base + chunk.used;
        const bool last = c + 1 == other.chunks_.size();
        // A chunk that lines start after belongs to the next one, an empty line on the
        // border included.
        auto inChunk = [&](std::uint64_t start) { return last || start < end; };
        if (Adoptable(other, chunk)) {
            const std::uint64_t base = total_;
            // The index may fail to grow: the lines pushed so far go again, and the store
            // holds what it held, each line exactly.
            const std::size_t countBefore = count_, groupsBefore = groups_.size(),
                              escapesBefore = escapes_.size(),
                              numberGroupsBefore = numberGroups_.size(),
                              numberEscapesBefore = numberEscapes_.size();
            const std::int64_t largestBefore = largestNumber_;
            try {
                chunks_.reserve(chunks_.size() + 1);
                for (; line < other.count_; ++line) {
                    const std::uint64_t start = other.Start(line);
                    if (!inChunk(start)) break;
                    PushNumber(other.Number(line));
                    PushStart(base + (start - chunk.base));
                }
            } catch (...) {
                count_ = countBefore;
                groups_.resize(groupsBefore);
                escapes_.resize(escapesBefore);
                numberGroups_.resize(numberGroupsBefore);
                numberEscapes_.resize(numberEscapesBefore);
                largestNumber_ = largestBefore;
                throw;
            }
            heapBytes_ += chunk.memory.capacity();
            total_ += chunk.used;
            chunk.base = base;
            chunks_.push_back(std::move(chunk));
            continue;
        }
        for (; line < other.count_; ++line) {
            const std::uint64_t start = other.Start(line);
            if (!inChunk(start)) break;
            const std::uint64_t stop =
                line + 1 < other.count_ ? other.Start(line + 1) : other.total_;
            AppendWtf8(other.Number(line),
                       std::string_view(chunk.memory.data() + (start - chunk.base), stop - start));
        }
    }
}

// A chunk changes hands as it is when it is well filled, comes from memory (not from the
// other store's file) and fits under this store's limit; anything else is copied, so that
// small batches fill one chunk rather than leave a chunk each.
bool LineStore::Adoptable(const LineStore& other, const Chunk& chunk) const {
    if (other.file_ || chunk.used < chunk.memory.capacity() / 2) return false;
    return heapOnly_ || (!file_ && heapBytes_ + chunk.memory.capacity() <= memoryLimit_);
}

bool LineStore::Append(std::int64_t number, std::u16string_view line) {
    scratch_.clear();
    AppendUtf16AsWtf8(scratch_, line);
    AppendWtf8(number, scratch_);
    return true;
}

std::string_view LineStore::LineBytes(std::size_t index) const {
    const std::uint64_t start = Start(index);
    const std::uint64_t end = index + 1 < count_ ? Start(index + 1) : total_;
    // The chunk holding `start`: the last whose base is not above it.
    auto it =
        std::upper_bound(chunks_.begin(), chunks_.end(), start,
                         [](std::uint64_t offset, const Chunk& c) { return offset < c.base; });
    const Chunk& chunk = *(it - 1);
    return std::string_view(chunk.memory.data() + (start - chunk.base), end - start);
}

std::u16string LineStore::Line(std::size_t index) const {
    std::u16string line;
    AppendWtf8AsUtf16(line, LineBytes(index));
    return line;
}

std::size_t LineStore::LineLength(std::size_t index) const {
    std::size_t units = 0;
    for (unsigned char b : LineBytes(index)) {
        if ((b & 0xC0) != 0x80) ++units;  // one unit per character...
        if (b >= 0xF0) ++units;           // ...two for a four-byte one
    }
    return units;
}

}  // namespace pelmark
