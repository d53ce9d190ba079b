// What the window's background work rests on: the watched save and what a stop leaves of
// the file, the discarding thread, and the size the window opens at.
#include <dirent.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "filter/results/line_store.h"
#include "filter/results/result_writer.h"
#include "filter/results/save_control.h"
#include "platform/stop_flag.h"
#include "shell/app_form.h"
#include "shell/discard_later.h"
#include "shell/result_view.h"
#include "shell/selection_text.h"
#include "shell/window_fit.h"
#include "support/recording_desktop.h"
#include "support/temp_file.h"

namespace pelmark {
namespace {

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

LineStore Lines(int count) {
    LineStore lines;
    for (int i = 0; i < count; ++i) lines.AppendWtf8("line " + std::to_string(i));
    return lines;
}

TEST(WatchedSave, CountsWhatItWritesAndAStopLeavesThePreviousFileWhole) {
    const std::string folder = testing::TempDir() + "/pelmark-save-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string target = folder + "/out.txt";
    const LineStore lines = Lines(300'000);

    SaveControl control;
    SaveLinesAsUtf8(target, lines, control);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(control.bytesDone.load(), static_cast<std::uint64_t>(st.st_size));
    EXPECT_EQ(control.bytesTotal.load(), static_cast<std::uint64_t>(st.st_size));

    const LineStore other = Lines(10);  // what a given-up save would have put there
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        detail::UseUnnamedTemporaries(unnamed);
        SaveControl stopped;
        stopped.stop.store(true);
        EXPECT_THROW(SaveLinesAsUtf8(target, other, stopped), Stopped);
        struct stat after;
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, st.st_size);
        EXPECT_EQ(after.st_ino, st.st_ino);
        std::vector<std::string> names = FolderEntries(folder);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{".", "..", "out.txt"}));  // no temporary
    }
    detail::UseUnnamedTemporaries(true);
    ::unlink(target.c_str());
    ::rmdir(folder.c_str());
}

// Holds the discarding thread until released, so what waits behind it is seen.
class DiscardGate {
public:
    DiscardGate() {
        auto open = open_.get_future().share();
        DiscardLater(std::shared_ptr<const void>(new int(0), [open](const int* held) {
            open.wait();
            delete held;
        }));
    }
    ~DiscardGate() { Release(); }
    void Release() {
        if (released_) return;
        released_ = true;
        open_.set_value();
        WaitForDiscards();
    }

private:
    std::promise<void> open_;
    bool released_ = false;
};

TEST(DiscardLater, ANewRunAndClosingTheWindowFreeTheResultOnTheDiscardingThread) {
    {
        ResultView view;
        view.Begin();
        view.AppendUtf8(1, "old");
        view.End();
        const std::weak_ptr<const LineStore> old = view.SharedLines();
        DiscardGate gate;
        view.Begin();  // the old lines wait behind the gate instead of going here
        EXPECT_FALSE(old.expired());
        EXPECT_EQ(view.Lines().Count(), 0u);
        gate.Release();
        EXPECT_TRUE(old.expired());
    }
    testing::RecordingDesktop desktop;
    auto form = std::make_unique<TAppForm>(nullptr, false);
    const std::weak_ptr<const LineStore> shown = form->SynEdit1->SharedLines();
    DiscardGate gate;
    form.reset();
    EXPECT_FALSE(shown.expired());
    gate.Release();
    EXPECT_TRUE(shown.expired());
}

TEST(SelectionText, OneTextForClipboardAndPrimaryReleasedWhenTheDesktopDropsIt) {
    ResultView view;
    QMimeData* primary = nullptr;
    view.setPrimarySelection = [&](QMimeData* data) {
        delete primary;
        primary = data;
    };
    view.Begin();
    for (int i = 0; i < 100'000; ++i)
        view.AppendUtf8(i, "line " + std::to_string(i) + " \xED\xA0\x80");
    view.End();
    view.SelectAll();
    ASSERT_NE(primary, nullptr);
    view.CopyToClipboard();
    const auto* copied =
        dynamic_cast<const SelectionMimeData*>(QApplication::clipboard()->mimeData());
    ASSERT_NE(copied, nullptr);
    const auto* offered = dynamic_cast<const SelectionMimeData*>(primary);
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(copied->Text(), offered->Text());  // built once, for both
    const std::weak_ptr<SelectionText> text = copied->Text();
    ASSERT_GE(text.lock()->SizeBound(), SelectionText::kBuildAside);  // built on its own thread

    const QString got = QApplication::clipboard()->text();
    EXPECT_TRUE(got.startsWith(QString::fromUtf16(u"line 0 \uFFFD\nline 1 \uFFFD\n")));
    EXPECT_TRUE(got.endsWith(QString::fromUtf16(u"\nline 99999 \uFFFD")));

    // Another program takes the clipboard and the selection: the text goes.
    QApplication::clipboard()->setText("theirs");
    delete primary;
    primary = nullptr;
    WaitForDiscards();
    EXPECT_TRUE(text.expired());
}

TEST(WindowFit, TheDesignedSizeWhereItFitsElseWhatTheScreenHolds) {
    const QSize designed(684, 495);
    const QSize minimum(420, 330);
    const QSize decoration(10, 30);
    const struct {
        const char* screen;
        QSize available;
        QSize expected;
    } cases[] = {
        {"1280 x 900", {1280, 860}, designed},
        {"1600 x 1000 at scale 2", {800, 480}, {684, 450}},
        {"narrow", {600, 900}, {590, 495}},
        {"smaller than the window's minimum", {400, 300}, minimum},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        EXPECT_EQ(FittedWindowSize(designed, minimum, c.available, decoration), c.expected);
    }
}

}  // namespace
}  // namespace pelmark
