// Times the main window on a large result: the filter run started with "Filter" (Contains
// " INFO ", ticked, UTF-8), then the result view's answers to scrolling to the end, paging,
// select all and copy, and the clipboard's first read of the copied text; then the longest
// stalls of the window's thread while the result is saved, while a second run replaces it,
// and the moment the window closes (bench/run.py times the process's end from there).
//   pelmark-window-bench FILE SAVE-TO [CONTAINS]    (CONTAINS: " INFO " unless given)
// Prints "name value" lines (milliseconds, MiB) for bench/run.py.
#include <sys/resource.h>
#include <time.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "desktop/desktop.h"
#include "shell/app_form.h"
#include "shell/pelmark_application.h"
#include "shell/result_view.h"

namespace {

// Error boxes are printed and remembered instead of shown.
struct PrintingDesktop final : pelmark::Desktop {
    bool failed = false;
    void OpenAddress(const QString&) override {}
    void OpenFile(const QString&) override {}
    void Beep() override {}
    void ShowMessage(QWidget*, QMessageBox::Icon, const QString&, const QString& text) override {
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
        failed = true;
    }
};

// The process's anonymous memory now (the heap and anonymous mappings), in MiB.
double AnonymousMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("RssAnon:", 0) == 0) return std::stod(line.substr(8)) / 1024.0;
    }
    return 0;
}

// The longest the window's thread went without turning to its events while `busy` holds:
// a timer of no interval fires at every turn of the event loop, so a gap between two of its
// firings is a stall the user sees.
double LongestStallMs(const std::function<bool()>& busy) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    turn.start();
    while (busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return longest / 1e6;
}

double PeakMiB() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pelmark-window-bench FILE SAVE-TO\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pelmark::PelmarkApplication app(argc, argv);
    PrintingDesktop desktop;
    const pelmark::ScopedDesktop installed(desktop);
    pelmark::TAppForm form;
    form.updateCheckTick = [] {};
    form.show();
    QApplication::processEvents();
    form.DosyaYukle(QString::fromLocal8Bit(argv[1]));
    form.EditContains->setText(argc > 3 ? QString::fromLocal8Bit(argv[3])
                                        : QStringLiteral(" INFO "));
    form.CheckBox5->setChecked(true);
    form.UTF81->trigger();

    QElapsedTimer clock;
    clock.start();
    form.ButtonStartClick();
    // The run goes on on its own threads while the window answers; it is over once the
    // window has shown its outcome.
    while (form.RunGoesOn()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("run_ms %.1f\n", clock.nsecsElapsed() / 1e6);
    std::printf("peak_after_run_mib %.1f\n", PeakMiB());
    if (desktop.failed) return 1;

    pelmark::ResultView* view = form.SynEdit1;
    view->setFocus();
    auto timed = [&](const char* name, auto&& action) {
        QElapsedTimer step;
        step.start();
        action();
        view->viewport()->repaint();
        QApplication::processEvents();
        std::printf("%s_ms %.1f\n", name, step.nsecsElapsed() / 1e6);
    };
    auto key = [&](int code, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(view, &press);
    };
    timed("first_paint", [] {});
    timed("scroll_to_end", [&] { key(Qt::Key_End, Qt::ControlModifier); });
    timed("page_up", [&] { key(Qt::Key_PageUp, Qt::NoModifier); });
    timed("scroll_to_middle",
          [&] { view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2); });
    timed("page_down", [&] { key(Qt::Key_PageDown, Qt::NoModifier); });
    timed("select_all", [&] { form.SelectAll1Click(); });
    timed("copy", [&] { form.Copy1Click(); });
    timed("clipboard_first_read", [&] { (void)QApplication::clipboard()->text().size(); });
    std::printf("copy_anon_mib %.1f\n", AnonymousMiB());
    std::printf("kept_lines %zu\n", view->Lines().Count());
    std::printf("kept_mib %.1f\n", view->Lines().TextBytes() / 1048576.0);
    std::printf("peak_mib %.1f\n", PeakMiB());

    // "Save..." with the save dialog answered at once: the save goes on its own thread.
    const QString saveTo = QString::fromLocal8Bit(argv[2]);
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->selectFile(saveTo);
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    form.SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
    QElapsedTimer saving;
    saving.start();
    form.ButtonSave->click();
    const double saveStall = LongestStallMs([&] { return form.RunGoesOn(); });
    std::printf("save_ms %.1f\n", saving.nsecsElapsed() / 1e6);
    std::printf("save_stall_ms %.1f\n", saveStall);
    if (desktop.failed) return 1;

    // A second run replaces the result: the old one is freed off the window's thread.
    QElapsedTimer second;
    second.start();
    form.ButtonStartClick();
    const double rerunStall = LongestStallMs([&] { return form.RunGoesOn(); });
    std::printf("rerun_ms %.1f\n", second.nsecsElapsed() / 1e6);
    std::printf("rerun_stall_ms %.1f\n", rerunStall);

    // The moment the window is closed, on the clock bench/run.py reads when the process ends.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("close_at_s %.6f\n", now.tv_sec + now.tv_nsec / 1e9);
    std::fflush(stdout);
    form.close();
    return 0;
}
