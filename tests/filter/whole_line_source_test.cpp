// Whole lines out of a growing input: scripted reads for every way a break can be split,
// and one real file written in halves by the test while a reader thread follows it.
#include "filter/reading/whole_line_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/stop_signal.h"
#include "support/growing_file_reader.h"
#include "support/test_folder.h"

namespace pelmark {
namespace {

using namespace std::string_literals;
using Event = GrowingRead::Event;
using Kind = LinePiece::Kind;

/// Hands out its steps in order, a step's bytes in reads of at most the capacity; then
/// says Stopped for ever.
class ScriptedInput : public GrowingInput {
public:
    explicit ScriptedInput(std::vector<testing::GrowingStep> steps)
        : steps_(steps.begin(), steps.end()) {}
    GrowingRead Read(char* buffer, std::size_t capacity) override {
        if (steps_.empty()) return {Event::Stopped, 0};
        testing::GrowingStep& step = steps_.front();
        if (step.event != Event::Data) {
            const Event event = step.event;
            steps_.pop_front();
            return {event, 0};
        }
        const std::size_t size = std::min(capacity, step.bytes.size());
        step.bytes.copy(buffer, size);
        step.bytes.erase(0, size);
        if (step.bytes.empty()) steps_.pop_front();
        return {Event::Data, size};
    }

private:
    std::deque<testing::GrowingStep> steps_;
};

testing::GrowingStep Data(std::string bytes) { return {Event::Data, std::move(bytes)}; }
testing::GrowingStep Happens(Event event) { return {event, {}}; }

/// The pieces until Stopped, written as "lines|" per piece and "<event>" per event; the
/// Stopped piece's bytes are written as "[...]". Also the first bytes each choice saw.
struct Seen {
    std::string pieces;
    std::vector<std::string> choices;
};

Seen Follow(std::vector<testing::GrowingStep> steps, std::size_t readSize = 1 << 16) {
    ScriptedInput input(std::move(steps));
    Seen seen;
    WholeLineSource source(
        input,
        [&](std::string_view first) {
            seen.choices.emplace_back(first);
            return LineUnitOf(EncodingFromSignature(
                reinterpret_cast<const unsigned char*>(first.data()), first.size()));
        },
        readSize);
    for (;;) {
        const LinePiece piece = source.Next();
        switch (piece.kind) {
            case Kind::Lines:
                EXPECT_FALSE(piece.bytes.empty());
                seen.pieces += piece.bytes + "|";
                break;
            case Kind::NewFile:
                seen.pieces += "<new>";
                break;
            case Kind::Truncated:
                seen.pieces += "<cut>";
                break;
            case Kind::Removed:
                seen.pieces += "<gone>";
                break;
            case Kind::Stopped:
                seen.pieces += "[" + piece.bytes + "]";
                return seen;
        }
    }
}

TEST(WholeLineSource, HandsOutLinesOnlyOnceTheirBreakHasCome) {
    struct Case {
        const char* name;
        std::vector<testing::GrowingStep> steps;
        std::string pieces;
    } cases[] = {
        {"line in two halves",
         {Data("par"), Data("tial\nnext"), Data(" line\n")},
         "partial\n|next line\n|[]"},
        {"CR LF split between reads", {Data("a\r"), Data("\nb\r\n")}, "a\r\nb\r\n|[]"},
        {"lone CR once the next unit comes", {Data("a\r"), Data("b")}, "a\r|[b]"},
        {"a CR at the end of a file is its break",
         {Data("a\r"), Happens(Event::NewFile), Data("b\n")},
         "a\r|<new>b\n|[]"},
        {"last line of a file replaced goes out as it is",
         {Data("x\ny"), Happens(Event::NewFile), Data("z\n")},
         "x\n|y|<new>z\n|[]"},
        {"cut and removed end the lines before them",
         {Data("1\n2"), Happens(Event::Truncated), Data("3\n4"), Happens(Event::Removed),
          Happens(Event::NewFile), Data("5\n")},
         "1\n|2|<cut>3\n|4|<gone><new>5\n|[]"},
        {"a line longer than a read",
         {Data(std::string(30, 'w') + "\nv")},
         std::string(30, 'w') + "\n|[v]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Follow(c.steps, 8).pieces, c.pieces) << c.name;
    }
}

TEST(WholeLineSource, UnitsOfUtf16) {
    // U+0A0D is 0D 0A in UTF-16 LE and U+0D0A is 0D 0A in BE: bytes of CR LF that are no
    // break. A unit split across reads waits for its second byte.
    const std::string le =
        "\xFF\xFE"
        "x\0"
        "\x0D\x0A"
        "\n\0"
        "y\0"
        "\r\0"s;
    const std::string be =
        "\xFE\xFF"
        "\0x"
        "\x0D\x0A"
        "\0\n"
        "\0y"
        "\0\r"s;
    for (const std::string& text : {le, be}) {
        const std::string head = text.substr(0, 8), tail = text.substr(8);
        EXPECT_EQ(
            Follow({Data(text.substr(0, 3)), Data(text.substr(3, 4)), Data(text.substr(7))}).pieces,
            head + "|[" + tail + "]");
    }
}

TEST(WholeLineSource, DecidesEachFileFromItsFirstBytes) {
    // A mark split across reads is waited for; text that cannot start one is decided at
    // once; a file that ends before four bytes is decided on what it had.
    const Seen seen = Follow({Data("\xFF"),
                              Data("\xFE"
                                   "a\0\n\0"s),
                              Happens(Event::NewFile), Data("b\n"), Happens(Event::NewFile),
                              Data("+/"), Happens(Event::Removed), Happens(Event::NewFile),
                              Data("c\n"), Happens(Event::Truncated), Data("d\n")});
    EXPECT_EQ(seen.choices, (std::vector<std::string>{"\xFF\xFE"
                                                      "a\0\n\0"s,
                                                      "b\n", "+/", "c\n"}));
    EXPECT_EQ(seen.pieces,
              "\xFF\xFE"
              "a\0\n\0|<new>b\n|<new>+/|<gone><new>c\n|<cut>d\n|[]"s);
}

void Append(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

TEST(WholeLineSource, FollowsAFileWrittenInHalves) {
    testing::TestFolder folder;
    const std::string log = folder / "app.log";
    Append(log, "start\n");
    const StopSignal stop;
    testing::WaitGate gate;
    GrowingFile file(log, stop, {.watch = {}, .beforeWait = [&] { gate.Waiting(); }});
    WholeLineSource source(file, [](std::string_view) { return LineUnit::Byte; });
    std::vector<std::string> pieces;
    std::thread reader([&] {
        for (;;) {
            const LinePiece piece = source.Next();
            if (piece.kind == Kind::Stopped) {
                pieces.push_back("[" + piece.bytes + "]");
                return;
            }
            pieces.push_back(piece.bytes);
        }
    });
    gate.AwaitWaitAfter(0);  // "start" is out
    // Each write wakes the reader once; it waits again once it has read all there is.
    for (const std::string half : {"first half", ", second half\nnext "}) {
        const auto waits = gate.Count();
        Append(log, half);
        gate.AwaitWaitAfter(waits);
    }
    stop.Raise();
    reader.join();
    EXPECT_EQ(pieces,
              (std::vector<std::string>{"start\n", "first half, second half\n", "[next ]"}));
}

}  // namespace
}  // namespace pelmark
