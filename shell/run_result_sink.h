// The result view as a run in the background fills it: the kept lines arrive in batches a
// few times a second, and the run's end says whether they make a result.
#pragma once

namespace pelmark {

class LineStore;

class RunResultSink {
public:
    virtual ~RunResultSink() = default;
    /// The run hands out its first lines: the previous result goes.
    virtual void Begin() = 0;
    /// Appends every line of `lines` and leaves it empty; may throw (the view holds no more).
    virtual void TakeLines(LineStore& lines) = 0;
    /// Shows what has come so far; the run goes on.
    virtual void ShowAppended() = 0;
    /// The run ended well (or was stopped): the lines are the result.
    virtual void Finish() = 0;
    /// The run failed after Begin: the lines kept until then stay.
    virtual void Abandon() noexcept = 0;
};

}  // namespace pelmark
