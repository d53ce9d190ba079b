// Times the repaint of a page of the result view with the criteria's matches marked: the
// window filters FILE with Starts with, Ends with, Contains and RegEx filled in, then pages
// down through the result, each page new lines whose marks are found as they are painted.
// With --plain the same lines are painted unmarked, for bench/run.py's ratio.
//   pelmark-view-bench FILE [--plain]
// Prints "name value" lines (milliseconds) for bench/run.py.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "desktop/desktop.h"
#include "shell/app_form.h"
#include "shell/pelmark_application.h"
#include "shell/result_view.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pelmark-view-bench FILE [--plain]\n");
        return 2;
    }
    const bool plain = argc > 2 && std::strcmp(argv[2], "--plain") == 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pelmark::PelmarkApplication app(argc, argv);
    PrintingDesktop desktop;
    const pelmark::ScopedDesktop installed(desktop);
    pelmark::TAppForm form;
    form.updateCheckTick = [] {};
    form.resize(1200, 900);
    form.show();
    QApplication::processEvents();
    form.DosyaYukle(QString::fromLocal8Bit(argv[1]));
    form.EditStartsWith->setText(QStringLiteral("2026-12-01"));
    form.EditEndsWith->setText(QStringLiteral(" ms"));
    form.EditContains->setText(QStringLiteral("timeout"));
    form.EditRegex->setText(QStringLiteral("\\d+ ms"));
    form.UTF81->trigger();
    form.ButtonStartClick();
    // The marks are chosen when the run begins handing out lines, which is after this.
    if (plain) form.SynEdit1->SetMatchCriteria({});
    while (form.RunGoesOn()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (desktop.failed) return 1;

    pelmark::ResultView* view = form.SynEdit1;
    view->setFocus();
    std::vector<double> pages;
    for (int i = 0; i < 60; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        QElapsedTimer step;
        step.start();
        view->viewport()->repaint();
        pages.push_back(step.nsecsElapsed() / 1e6);
    }
    std::sort(pages.begin(), pages.end());
    std::printf("kept_lines %zu\n", view->Lines().Count());
    std::printf("lines_in_view %d\n", view->LinesInView());
    std::printf("page_median_ms %.3f\n", pages[pages.size() / 2]);
    std::printf("page_max_ms %.3f\n", pages.back());
    return 0;
}
