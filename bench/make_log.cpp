// Writes a deterministic log for the benchmarks: mostly ASCII lines with a few percent of
// non-ASCII ones, LF breaks, about a quarter of the lines at level INFO. With --utf16 it
// also writes a UTF-16 LE copy with its byte-order mark.
//   pelmark-make-log OUT.log [BYTES] [--utf16=OUT16.log]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 16);
    }
    std::uint32_t Below(std::uint32_t n) { return Next() % n; }
};

constexpr std::string_view kComponents[] = {"http", "db", "cache", "auth", "queue", "scheduler"};
constexpr std::string_view kMessages[] = {
    "request /api/items/%u served in %u ms", "connection accepted from 10.0.%u.%u",
    "cache miss for key user:%u (shard %u)", "job %u finished after %u attempts",
    "session %u renewed, expires in %u s",   "upstream answered %u bytes in %u ms",
};
constexpr std::string_view kNonAscii[] = {
    "Größe des Puffers: %u KiB, Überlauf %u", "задание %u завершено за %u мс",
    "数据同步完成 %u 条记录 %u 秒",           "café servi à la table %u — %u €",
    "deploy %u finished 🚀 in %u s",
};

void AppendFormatted(std::string& line, std::string_view pattern, unsigned a, unsigned b) {
    char buffer[256];
    const std::string p(pattern);
    const int n = std::snprintf(buffer, sizeof buffer, p.c_str(), a, b);
    line.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string MakeLine(Random& random, std::uint64_t index) {
    char head[64];
    const unsigned day = 1 + static_cast<unsigned>((index / 400000) % 28);
    const unsigned seconds = static_cast<unsigned>(index % 86400);
    std::snprintf(head, sizeof head, "2026-%02u-%02u %02u:%02u:%02u.%03u ", day < 15 ? 12 : 11, day,
                  seconds / 3600, seconds / 60 % 60, seconds % 60, random.Below(1000));
    std::string line = head;
    const unsigned level = random.Below(100);
    const bool error = level < 8;
    line += level < 8    ? "ERROR"
            : level < 20 ? "WARN "
            : level < 45 ? "INFO "
            : level < 85 ? "DEBUG"
                         : "TRACE";
    line += " [";
    line += kComponents[random.Below(6)];
    line += "] ";
    const unsigned kind = random.Below(1000);
    if (kind < 12) {
        AppendFormatted(line, "TIMEOUT waiting for %u after %u ms", random.Below(100000),
                        random.Below(30000));
    } else if (kind < 20) {
        AppendFormatted(line, "request %u hit a timeout after %u ms", random.Below(100000),
                        random.Below(30000));
    } else if (kind < 50) {
        AppendFormatted(line, kNonAscii[random.Below(5)], random.Below(100000), random.Below(1000));
    } else if (error && kind < 400) {
        AppendFormatted(line, "connection to db-%u refused (errno %u)", random.Below(64), 111);
    } else {
        AppendFormatted(line, kMessages[random.Below(6)], random.Below(100000), random.Below(5000));
    }
    // Some lines are longer, as stack traces and payloads make them.
    if (random.Below(20) == 0) line.append(40 + random.Below(400), 'x');
    line += '\n';
    return line;
}

// UTF-8 to UTF-16 LE for the generator's own well-formed text.
void AppendUtf16Le(std::string& out, std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = utf8[i];
        char32_t c;
        std::size_t len;
        if (b < 0x80)
            c = b, len = 1;
        else if (b < 0xE0)
            c = b & 0x1F, len = 2;
        else if (b < 0xF0)
            c = b & 0x0F, len = 3;
        else
            c = b & 0x07, len = 4;
        for (std::size_t k = 1; k < len; ++k) c = c << 6 | (utf8[i + k] & 0x3F);
        i += len;
        auto unit = [&](char16_t u) {
            out += char(u & 0xFF);
            out += char(u >> 8);
        };
        if (c < 0x10000) {
            unit(char16_t(c));
        } else {
            unit(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            unit(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pelmark-make-log OUT.log [BYTES] [--utf16=OUT16.log]\n");
        return 2;
    }
    std::uint64_t size = 1ULL << 30;
    const char* utf16Path = nullptr;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.rfind("--utf16=", 0) == 0)
            utf16Path = argv[i] + 8;
        else
            size = std::strtoull(argv[i], nullptr, 10);
    }
    FILE* out = std::fopen(argv[1], "wb");
    FILE* out16 = utf16Path ? std::fopen(utf16Path, "wb") : nullptr;
    if (!out || (utf16Path && !out16)) {
        std::perror("pelmark-make-log");
        return 1;
    }
    if (out16) std::fwrite("\xFF\xFE", 1, 2, out16);
    Random random;
    std::string chunk, chunk16;
    std::uint64_t written = 0;
    for (std::uint64_t index = 0; written < size; ++index) {
        std::string line = MakeLine(random, index);
        if (written + line.size() > size) {
            // The last line is cut to fit: plain ASCII, so the file stays well-formed.
            line.assign(size - written, 'x');
            line.back() = '\n';
        }
        written += line.size();
        chunk += line;
        if (out16) AppendUtf16Le(chunk16, line);
        if (chunk.size() > (1 << 20) || written >= size) {
            std::fwrite(chunk.data(), 1, chunk.size(), out);
            chunk.clear();
            if (out16) {
                std::fwrite(chunk16.data(), 1, chunk16.size(), out16);
                chunk16.clear();
            }
        }
    }
    std::fclose(out);
    if (out16) std::fclose(out16);
    return 0;
}
