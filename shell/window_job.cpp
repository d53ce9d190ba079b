#include "shell/window_job.h"

#include <QTimer>
#include <algorithm>
#include <utility>

#include "filter/results/result_writer.h"
#include "filter/results/save_control.h"
#include "filter/run/background_run.h"
#include "filter/run/worker_thread.h"
#include "filter/text/status_text.h"
#include "platform/stop_flag.h"
#include "platform/tick.h"
#include "shell/run_result_sink.h"
#include "shell/window_texts.h"

namespace pelmark {

// A save on a thread of its own. The lines are shared, so that nothing frees them while
// they are written.
class SaveJob {
public:
    SaveJob(std::string path, std::shared_ptr<const LineStore> lines, std::function<void()> ended)
        : path_(std::move(path)), lines_(std::move(lines)), ended_(std::move(ended)) {
        thread_ = std::make_unique<WorkerThread>([this] { Save(); });
    }
    ~SaveJob() {
        control_.stop.store(true);
        thread_.reset();
    }
    void Stop() { control_.stop.store(true); }
    const SaveControl& Progress() const { return control_; }
    bool Stopped() const { return stopped_; }
    /// Once ended: the failure, or null.
    std::exception_ptr Failure() const { return failure_; }

private:
    void Save() {
        try {
            SaveLinesAsUtf8(path_, *lines_, control_);
        } catch (const pelmark::Stopped&) {
            stopped_ = true;
        } catch (...) {
            failure_ = std::current_exception();
        }
        ended_();
    }

    std::string path_;
    std::shared_ptr<const LineStore> lines_;
    std::function<void()> ended_;
    SaveControl control_;
    bool stopped_ = false;
    std::exception_ptr failure_;
    std::unique_ptr<WorkerThread> thread_;  ///< last: started once everything above exists
};

WindowJob::WindowJob(RunResultSink& view, QObject* parent)
    : QObject(parent), view_(view), timer_(new QTimer(this)) {
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &WindowJob::Tick);
}

WindowJob::~WindowJob() { Stop(); }

bool WindowJob::GoesOn() const { return run_ != nullptr || save_ != nullptr; }

void WindowJob::SetProgressInterval(int milliseconds) { timer_->setInterval(milliseconds); }

void WindowJob::Stop() {
    if (run_) run_->Stop();
    if (save_) save_->Stop();
}

std::function<void()> WindowJob::EndedOnThisThread(void (WindowJob::*end)()) {
    return [this, end] { QMetaObject::invokeMethod(this, end, Qt::QueuedConnection); };
}

// ---- the filter run ---------------------------------------------------------------------

void WindowJob::StartRun(FilterRequest request, const QString& countsBefore) {
    if (GoesOn()) return;
    start_ = TickCount();
    countsBefore_ = countsBefore;
    begun_ = false;
    viewFailure_ = nullptr;
    run_ =
        std::make_unique<BackgroundRun>(std::move(request), EndedOnThisThread(&WindowJob::EndRun));
    timer_->start();
}

void WindowJob::Tick() {
    if (save_) {
        const SaveControl& progress = save_->Progress();
        if (showProgress)
            showProgress({SavingText(progress.bytesDone.load(), progress.bytesTotal.load()), {}});
        return;
    }
    if (!run_ || !TakeRunLines()) return;
    if (showProgress) showProgress(RunProgress());
}

bool WindowJob::TakeRunLines() {
    if (viewFailure_) return false;
    run_->TakeBatch(batch_);
    try {
        if (batch_.begun) {
            view_.Begin();
            begun_ = true;
        }
        view_.TakeLines(batch_.lines);
    } catch (...) {
        // The view holds no more (its file could not be made, or memory ran out): the run
        // ends, failed, with this failure, as if the run itself had failed there.
        viewFailure_ = std::current_exception();
        run_->Stop();
        return false;
    }
    if (begun_) view_.ShowAppended();
    return true;
}

StatusTexts WindowJob::RunProgress() const {
    const RunControl& progress = run_->Progress();
    const std::uint32_t elapsed = TicksBetween(start_, TickCount());
    // The run counts a piece's lines once it is through with it; a kept line is one read.
    const std::int64_t kept = run_->Kept();
    return {TranslatedStatus(
                RunProgressText(progress.bytesDone.load(), progress.bytesTotal.load(), elapsed)),
            TranslatedStatus(LinesText(kept, std::max(kept, progress.linesRead.load())))};
}

void WindowJob::EndRun() {
    if (!run_ || !run_->Ended()) return;
    timer_->stop();
    TakeRunLines();  // the last lines
    const std::unique_ptr<BackgroundRun> run = std::move(run_);
    JobEnd end;
    std::int64_t linesRead = 0;
    try {
        if (viewFailure_) std::rethrow_exception(std::exchange(viewFailure_, nullptr));
        linesRead = run->Outcome();
    } catch (...) {
        // The lines the run kept stay; the counts are those from before it, and nothing
        // says it still goes on.
        if (begun_) view_.Abandon();
        end.failure = std::current_exception();
        end.status = {QStringLiteral(""), countsBefore_};
        if (ended) ended(end);
        return;
    }
    view_.Finish();
    end.stopped = run->WasStopped();
    end.newResult = true;
    const std::uint32_t elapsed = TicksBetween(start_, TickCount());
    end.status.progress =
        TranslatedStatus(end.stopped ? StoppedAfterText(elapsed) : ElapsedTimeText(elapsed));
    end.status.counts = TranslatedStatus(LinesText(run->Kept(), linesRead));
    if (ended) ended(end);
}

// ---- saving -----------------------------------------------------------------------------

void WindowJob::StartSave(std::string path, std::shared_ptr<const LineStore> lines,
                          const QString& progressBefore) {
    if (GoesOn()) return;
    progressBefore_ = progressBefore;
    save_ = std::make_unique<SaveJob>(std::move(path), std::move(lines),
                                      EndedOnThisThread(&WindowJob::EndSave));
    timer_->start();
    Tick();
}

void WindowJob::EndSave() {
    if (!save_) return;
    timer_->stop();
    const std::unique_ptr<SaveJob> save = std::move(save_);
    JobEnd end;
    end.run = false;
    end.stopped = save->Stopped();
    end.failure = save->Failure();
    end.status.progress = progressBefore_;
    if (ended) ended(end);
}

}  // namespace pelmark
