#include "platform/file_mapping.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "platform/file_access.h"

namespace pelmark {

namespace {

// The innermost Reading scope of each thread. Initial-exec, so that the signal handler
// reads it without the lazy allocation other thread-local models may make.
__attribute__((tls_model("initial-exec"))) thread_local const FileMapping* tReading = nullptr;

}  // namespace

struct BusErrorHandler {
    static void Install() {
        static std::once_flag once;
        std::call_once(once, [] {
            page_ = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
            struct sigaction action = {};
            action.sa_sigaction = &OnBusError;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            ::sigaction(SIGBUS, &action, &previous_);
        });
    }

    static void OnBusError(int signal, siginfo_t* info, void* context) {
        const int savedErrno = errno;
        const FileMapping* mapping = tReading;
        const char* at = static_cast<const char*>(info->si_addr);
        if (mapping && info->si_code == BUS_ADRERR && at >= mapping->data_ &&
            at < mapping->data_ + mapping->size_) {
            // Damaged before the zeros can be read, so that whoever reads them sees it.
            mapping->damaged_.store(true);
            void* page =
                reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(at) & ~(page_ - 1));
            if (::mmap(page, page_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
                MAP_FAILED) {
                errno = savedErrno;
                return;  // the read runs again, on zeros
            }
        }
        // Not ours: as it would have gone without this handler.
        if (previous_.sa_flags & SA_SIGINFO) {
            previous_.sa_sigaction(signal, info, context);
        } else if (previous_.sa_handler != SIG_DFL && previous_.sa_handler != SIG_IGN) {
            previous_.sa_handler(signal);
        } else {
            // The fault comes back on return and ends the process with the default action.
            struct sigaction fallback = {};
            fallback.sa_handler = SIG_DFL;
            ::sigaction(SIGBUS, &fallback, nullptr);
        }
        errno = savedErrno;
    }

    static inline struct sigaction previous_ = {};
    static inline std::uintptr_t page_ = 4096;
};

FileMapping::FileMapping(const InputFile& file) {
    struct stat st;
    if (::fstat(file.fd_, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) <= file.start_)
        return;
    BusErrorHandler::Install();
    // The mapping starts at a page boundary; the file starts where reading started.
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t skip = file.start_ % page;
    const auto length = static_cast<std::size_t>(st.st_size) - (file.start_ - skip);
    void* data = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file.fd_,
                        static_cast<off_t>(file.start_ - skip));
    if (data == MAP_FAILED) return;
    fd_ = file.fd_;
    mapped_ = data;
    mappedLength_ = length;
    data_ = static_cast<const char*>(data) + skip;
    size_ = static_cast<std::uint64_t>(st.st_size) - file.start_;
    end_ = static_cast<std::uint64_t>(st.st_size);
}

bool FileMapping::Intact() const {
    if (damaged_.load()) return false;
    struct stat st;
    return ::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= end_;
}

FileMapping::~FileMapping() {
    if (mapped_) ::munmap(mapped_, mappedLength_);
}

FileMapping::Reading::Reading(const FileMapping& mapping) : outer_(tReading) {
    tReading = &mapping;
}

FileMapping::Reading::~Reading() { tReading = outer_; }

}  // namespace pelmark
