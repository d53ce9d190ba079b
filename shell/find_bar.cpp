#include "shell/find_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "shell/result_view.h"
#include "shell/window_texts.h"

namespace pelmark {
namespace {

// A slice of the search between the window's events: a few lines at a time, up to this
// long, so that input and painting wait no longer than a frame or two.
constexpr int kSliceMilliseconds = 15;
constexpr std::size_t kLinesAtATime = 2048;

}  // namespace

FindBar::FindBar(ResultView& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("FindBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 0, 3, 0);
    auto* label = new QLabel(QStringLiteral("Find:"), this);
    label->setObjectName(QStringLiteral("FindLabel"));
    Text = new QLineEdit(this);
    Text->setObjectName(QStringLiteral("FindText"));
    label->setBuddy(Text);
    CaseBox = new QCheckBox(QStringLiteral("Case-Sensitive"), this);
    auto button = [this](const QString& caption, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setText(caption);
        b->setToolTip(tip);
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    Next = button(QStringLiteral("Next"), QStringLiteral("Find Next (F3)"));
    Previous = button(QStringLiteral("Previous"), QStringLiteral("Find Previous (Shift+F3)"));
    CloseButton = button(QStringLiteral("Close"), QStringLiteral("Close (Esc)"));
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("FindNote"));
    row->addWidget(label);
    row->addWidget(Text, 1);
    row->addWidget(CaseBox);
    row->addWidget(Next);
    row->addWidget(Previous);
    row->addWidget(note_, 1);
    row->addWidget(CloseButton);

    connect(Next, &QToolButton::clicked, this, &FindBar::FindNext);
    connect(Previous, &QToolButton::clicked, this, &FindBar::FindPrevious);
    connect(CloseButton, &QToolButton::clicked, this, &FindBar::Close);
    connect(Text, &QLineEdit::textChanged, this, [this] {
        StopSearch();
        note_->clear();
        ShowFindMarks();
    });
    connect(CaseBox, &QCheckBox::toggled, this, [this] { ShowFindMarks(); });
    // A hit in the lines of the last run means nothing in those of the next.
    connect(&view_, &ResultView::LinesReplaced, this, [this] {
        StopSearch();
        note_->clear();
    });
    Text->installEventFilter(this);
    CaseBox->installEventFilter(this);
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, &FindBar::Slice);
    hide();
}

void FindBar::TranslateCaptions() {
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("FindLabel")))
        label->setText(Tr(u"Find:"));
    CaseBox->setText(Tr(u"Case-Sensitive"));
    Next->setText(Tr(u"Next"));
    Previous->setText(Tr(u"Previous"));
    CloseButton->setText(Tr(u"Close"));
}

void FindBar::Open() {
    show();
    Text->setFocus(Qt::ShortcutFocusReason);
    Text->selectAll();
    ShowFindMarks();
}

void FindBar::Close() {
    StopSearch();
    note_->clear();
    hide();
    view_.SetFindMarks(std::nullopt);
    view_.setFocus(Qt::OtherFocusReason);
}

void FindBar::FindNext() { Start(true); }
void FindBar::FindPrevious() { Start(false); }

QString FindBar::Note() const { return note_->text(); }

void FindBar::Start(bool forward) {
    if (!isVisible()) Open();
    StopSearch();
    forward_ = forward;
    if (Text->text().isEmpty() || view_.Lines().Empty()) return;
    ShowFindMarks();
    // Next goes on after the current hit (the selection), Previous before it.
    const TextPosition from = forward ? view_.SelectionEnd() : view_.SelectionStart();
    lines_ = view_.SharedLines();
    search_ = std::make_unique<ResultFind>(
        *lines_, LineFind(Text->text().toStdU16String(), CaseBox->isChecked()), from.line,
        static_cast<std::size_t>(from.column), forward);
    note_->setText(Tr(u"Searching..."));
    Slice();
    if (search_) slices_.start();
}

void FindBar::Slice() {
    if (!search_) return;
    QElapsedTimer spent;
    spent.start();
    while (!search_->Done() && spent.elapsed() < kSliceMilliseconds) {
        if (const auto hit = search_->Step(kLinesAtATime)) return Found(*hit);
    }
    if (!search_->Done()) return;
    StopSearch();
    note_->setText(Tr(u"Not found"));
}

void FindBar::Found(const FindHit& hit) {
    const bool wrapped = search_->Wrapped();
    StopSearch();
    view_.SetCaret({hit.line, static_cast<std::int64_t>(hit.begin)});
    view_.SetCaret({hit.line, static_cast<std::int64_t>(hit.end)}, true);
    if (!wrapped) return note_->clear();
    note_->setText(forward_ ? Tr(u"Passed the end, continued from the top")
                            : Tr(u"Passed the top, continued from the end"));
}

void FindBar::StopSearch() {
    slices_.stop();
    search_.reset();
    lines_.reset();
    if (note_->text() == Tr(u"Searching...")) note_->clear();
}

void FindBar::ShowFindMarks() {
    if (!isVisible() || Text->text().isEmpty()) return view_.SetFindMarks(std::nullopt);
    view_.SetFindMarks(LineFind(Text->text().toStdU16String(), CaseBox->isChecked()));
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Escape belongs to the bar while it has the focus (the window's Escape stops a run).
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Escape:
                if (Searching()) {
                    StopSearch();
                } else {
                    Close();
                }
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                Start(!(key->modifiers() & Qt::ShiftModifier));
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pelmark
