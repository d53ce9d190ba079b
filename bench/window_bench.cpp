// Times the main window on a large result: the filter run started with "Filter" (Contains
// " INFO ", ticked, UTF-8), then the result view's answers to scrolling to the end, paging,
// select all and copy, and finally the clipboard's first read of the copied text.
//   pelmark-window-bench FILE
// Prints "name value" lines (milliseconds, MiB) for bench/run.py.
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <cstdio>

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

double PeakMiB() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pelmark-window-bench FILE\n");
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
    form.EditContains->setText(QStringLiteral(" INFO "));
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
    std::printf("kept_lines %zu\n", view->Lines().Count());
    std::printf("kept_mib %.1f\n", view->Lines().TextBytes() / 1048576.0);
    std::printf("peak_mib %.1f\n", PeakMiB());
    return 0;
}
