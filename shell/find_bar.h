// The find bar under the result view: a text, a case box, Next, Previous and Close. Enter
// or F3 finds the next hit, Shift+Enter or Shift+F3 the previous one, wrapping round the
// ends with a note; Escape stops a search that goes on, or else closes the bar. The lines
// are searched in slices between the window's events, so a search through millions of
// lines never holds the window up.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "filter/results/line_store.h"
#include "filter/results/result_find.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace pelmark {

class ResultView;

class FindBar : public QWidget {
    Q_OBJECT
public:
    FindBar(ResultView& view, QWidget* parent = nullptr);

    /// Shows the bar with its text selected and the focus in it.
    void Open();
    /// Hides the bar, stops its search and gives the focus back to the view.
    void Close();
    /// Searches from the caret (or the end of the selection) for the next hit, or from the
    /// start of the selection for the previous one; the hit becomes the selection.
    void FindNext();
    void FindPrevious();
    /// Stops a search that goes on; the selection stays where it was.
    void StopSearch();
    bool Searching() const { return search_ != nullptr; }
    /// The note beside the buttons: wrapped, not found, searching.
    QString Note() const;
    /// Captions through the language file.
    void TranslateCaptions();

    QLineEdit* Text;
    QCheckBox* CaseBox;
    QToolButton* Next;
    QToolButton* Previous;
    QToolButton* CloseButton;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Start(bool forward);
    void Slice();
    void Found(const FindHit& hit);
    void ShowFindMarks();

    ResultView& view_;
    QLabel* note_;
    QTimer slices_;
    std::shared_ptr<const LineStore> lines_;  ///< kept while the search reads them
    std::unique_ptr<ResultFind> search_;
    bool forward_ = true;
};

}  // namespace pelmark
