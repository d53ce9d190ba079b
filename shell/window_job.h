// The window's work in the background, one job at a time: a filter run, whose kept lines go
// to the view a few times a second, or a save of the view's lines. The window starts a job,
// may stop it, and shows what this tells it; it keeps no state of the job itself.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "filter/results/batch_sink.h"
#include "filter/run/filter_run.h"

class QTimer;

namespace pelmark {

class BackgroundRun;
class LineStore;
class RunResultSink;
class SaveJob;

/// The status bar's two panels; a null text leaves its panel as it is.
struct StatusTexts {
    QString progress;  ///< panel 0
    QString counts;    ///< panel 1
};

/// How a job ended.
struct JobEnd {
    bool run = true;       ///< a filter run; else a save
    bool stopped = false;  ///< ended because Stop asked it to
    /// The failure to report (a run's or a save's), null when the job ended well.
    std::exception_ptr failure;
    /// A run that ended well or was stopped: the view holds a new result.
    bool newResult = false;
    StatusTexts status;  ///< what the panels read now
};

class WindowJob : public QObject {
    Q_OBJECT
public:
    explicit WindowJob(RunResultSink& view, QObject* parent = nullptr);
    ~WindowJob() override;

    /// Starts a filter run; `countsBefore` is what panel 1 reads, which a failed run keeps.
    void StartRun(FilterRequest request, const QString& countsBefore);
    /// Starts saving `lines` to `path`; `progressBefore` is what panel 0 reads again after.
    void StartSave(std::string path, std::shared_ptr<const LineStore> lines,
                   const QString& progressBefore);
    /// Asks the job that goes on to end soon; it ends as a stopped one.
    void Stop();
    bool GoesOn() const;
    bool SaveGoesOn() const { return save_ != nullptr; }

    /// Called while a job goes on, a few times a second.
    std::function<void(const StatusTexts&)> showProgress;
    /// Called once when a job has ended, on the window's thread.
    std::function<void(const JobEnd&)> ended;

    /// The interval of the progress updates (tests make it long to see a run's end alone).
    void SetProgressInterval(int milliseconds);

private:
    void Tick();
    bool TakeRunLines();
    void EndRun();
    void EndSave();
    StatusTexts RunProgress() const;
    /// Calls `end` on the window's thread once the job's thread has finished.
    std::function<void()> EndedOnThisThread(void (WindowJob::*end)());

    RunResultSink& view_;
    QTimer* timer_;
    std::uint32_t start_ = 0;
    std::unique_ptr<BackgroundRun> run_;
    LineBatch batch_;
    bool begun_ = false;              ///< the run has dropped the previous result
    std::exception_ptr viewFailure_;  ///< the view could not take the run's lines
    QString countsBefore_;
    std::unique_ptr<SaveJob> save_;
    QString progressBefore_;
};

}  // namespace pelmark
