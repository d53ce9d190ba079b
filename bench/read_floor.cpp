// The least a reader of a cached file spends on this machine: every processor reads its
// share of the file in 1 MiB pieces into a buffer of its own, as pelmark-filter reads it,
// and counts the line breaks in them, and nothing else. bench/run.py measures it beside
// pelmark-filter's jobs, so the time the search, the UTF-8 check and the output add shows
// in the same run.
//   pelmark-read-floor FILE
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "filter/text/line_breaks.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmark-read-floor FILE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 2;
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    cpu_set_t set;
    const int processors = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;

    // Pieces are taken in file order from a shared counter, as the filter's workers take them.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::atomic<off_t> next{0};
    std::atomic<std::uint64_t> breaks{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < std::max(processors, 1); ++i) {
        threads.emplace_back([&] {
            std::vector<char> buffer(kPiece);
            std::uint64_t mine = 0;
            for (off_t at = next.fetch_add(kPiece); at < size; at = next.fetch_add(kPiece)) {
                const ssize_t n = ::pread(fd, buffer.data(), kPiece, at);
                if (n <= 0) break;
                mine += pelmark::CountLineBreaks(buffer.data(), buffer.data() + n);
            }
            breaks += mine;
        });
    }
    for (std::thread& thread : threads) thread.join();
    ::close(fd);
    std::printf("%llu\n", static_cast<unsigned long long>(breaks.load()));
    return 0;
}
