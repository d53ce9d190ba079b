/*
 * Builds a fixed-size dialog that collects a like or dislike mark, a message and an e-mail
 * address, and posts them when the button is pressed. The mark has no variable of its own:
 * SetChosen paints it into a panel's palette and IsChosen reads it back, so the two must agree on
 * the colours. Mouse presses reach PressChoice through eventFilter, and LimitMemo trims the
 * message as it changes. BitBtn1Click gathers the input, lets PrepareFeedback check it and calls
 * send directly, so the window waits until that call returns.
 */
#include "services/feedback_form.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "desktop/desktop.h"
#include "desktop/pixel_font.h"
#include "desktop/screen_centre.h"
#include "services/feedback.h"

namespace pelmark::services {
namespace {

constexpr int kSendWidth = 172;

/// A round face, smiling or frowning: the like and dislike icons.
QPixmap FacePicture(bool smiling) {
    QPixmap picture(64, 64);
    // A new pixmap has undefined content; the corners outside the circle must be cleared to let
    // the panel colour show through.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 3));
    painter.setBrush(smiling ? QColor(255, 204, 51) : QColor(120, 170, 230));
    painter.drawEllipse(QRectF(4, 4, 56, 56));
    painter.setBrush(QColor(60, 60, 60));
    painter.drawEllipse(QRectF(20, 20, 7, 9));
    painter.drawEllipse(QRectF(37, 20, 7, 9));
    painter.setBrush(Qt::NoBrush);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. The smile
    // runs from 200 to 340 degrees, through the lowest point at 270; the frown runs from 20 to
    // 160, through the highest point at 90.
    if (smiling) {
        painter.drawArc(QRectF(18, 24, 28, 22), 200 * 16, 140 * 16);
    } else {
        painter.drawArc(QRectF(18, 40, 28, 18), 20 * 16, 140 * 16);
    }
    return picture;
}

QIcon SendPicture() {
    // The program's own "feedback" picture when it is compiled in.
    const QString program = QStringLiteral(":/pictures/feedback.svg");
    if (QFile::exists(program)) return QIcon(program);
    return QApplication::style()->standardIcon(QStyle::SP_ArrowRight);
}

}  // namespace

TFeedbackForm::TFeedbackForm(const ServiceWindowEnvironment& environment, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      environment_(environment) {
    // The lambda keeps its own copies of the host and the options, so a later change to
    // environment_ does not reach it, and the host text stays alive for the view that SendFeedback
    // takes.
    send = [host = environment_.Host().toStdU16String(), options = environment_.feedbackChannel](
               const RequestFields& fields) { return SendFeedback(fields, host, options); };

    setFixedSize(525, 326);
    setFont(PixelFont(11));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel3 = new QWidget(this);
    Panel3->setFixedHeight(46);
    auto* choices = new QHBoxLayout(Panel3);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(0);
    // Takes the member pointers by reference and fills them in, so both panels are built by the
    // same steps. SetChosen has to come after the labels exist, because it hands its palette to
    // the labels it finds inside the panel.
    auto makeChoice = [this](QFrame*& panel, QLabel*& image, QLabel*& caption, bool smiling) {
        panel = new QFrame(Panel3);
        panel->setAutoFillBackground(true);
        panel->setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(6, 4, 6, 4);
        image = new QLabel(panel);
        image->setFixedSize(32, 32);
        image->setScaledContents(true);
        image->setPixmap(FacePicture(smiling));
        caption = new QLabel(panel);
        caption->setFont(PixelFont(16));
        caption->setAlignment(Qt::AlignCenter);
        row->addWidget(image);
        row->addWidget(caption, 1);
        SetChosen(panel, false);
        // The labels lie over the panel and get the presses on them first, so all three are
        // watched and a press on the picture or the caption counts too.
        for (QWidget* target : {static_cast<QWidget*>(panel), static_cast<QWidget*>(image),
                                static_cast<QWidget*>(caption)}) {
            target->installEventFilter(this);
        }
    };
    makeChoice(Panel4, Image1, Panel4Caption, true);
    makeChoice(Panel5, Image2, Panel5Caption, false);
    Panel5->setFixedWidth(256);
    // Panel5 keeps its 256 pixels and Panel4 stretches over the rest of the row: 525 - 256 = 269.
    choices->addWidget(Panel4, 1);
    choices->addWidget(Panel5);
    column->addWidget(Panel3);

    Label1 = new QLabel(this);
    Label1->setFont(PixelFont(16));
    Label1->setContentsMargins(3, 3, 3, 3);
    column->addWidget(Label1);
    Label2 = new QLabel(this);
    Label2->setFont(PixelFont(13, {.bold = true}));
    Label2->setContentsMargins(3, 3, 3, 3);
    column->addWidget(Label2);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setFont(PixelFont(13));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setTabChangesFocus(true);
    auto* memoRow = new QHBoxLayout;
    memoRow->setContentsMargins(3, 3, 3, 3);
    memoRow->addWidget(Memo1);
    column->addLayout(memoRow, 1);
    // QPlainTextEdit has no length limit of its own, unlike the e-mail line, so the text is
    // checked after each change.
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TFeedbackForm::LimitMemo);

    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(30);
    auto* emailRow = new QHBoxLayout(Panel1);
    emailRow->setContentsMargins(3, 0, 3, 0);
    Label3 = new QLabel(Panel1);
    Label3->setFont(PixelFont(13));
    Edit1 = new QLineEdit(Panel1);
    Edit1->setFont(PixelFont(13));
    Edit1->setMaxLength(kEmailLimit);
    emailRow->addWidget(Label3, 0, Qt::AlignVCenter);
    emailRow->addWidget(Edit1, 1);
    column->addWidget(Panel1);

    Panel2 = new QWidget(this);
    Panel2->setFixedHeight(39);
    auto* buttons = new QHBoxLayout(Panel2);
    buttons->setContentsMargins(3, 3, 3, 3);
    BitBtn1 = new PictureButton(QString(), SendPicture(), 5, Panel2,
                                PictureButton::CaptionPlace::AfterPicture);
    BitBtn1->setFixedSize(kSendWidth, 33);
    BitBtn1->setFont(PixelFont(16));
    BitBtn1->setIconSize(QSize(24, 24));
    // A push button in a dialog is auto-default unless told otherwise, and Enter in the e-mail
    // line would then send the feedback.
    BitBtn1->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    column->addWidget(Panel2);
    connect(BitBtn1, &QPushButton::clicked, this, &TFeedbackForm::BitBtn1Click);

    FormCreate();
    CentreOnScreen(this);
}

void TFeedbackForm::FormCreate() {
    setWindowTitle(environment_.appProduct + QLatin1Char(' ') +
                   environment_.Tr(QStringLiteral("feedback")));
    Label1->setText(environment_.Tr(QStringLiteral("We would really appreciate your feedback.")));
    Label2->setText(environment_.Tr(QStringLiteral("What did you like or dislike?")));
    Label3->setText(environment_.Tr(QStringLiteral("Include my e-mail:")));
    BitBtn1->setText(environment_.Tr(QStringLiteral("Send")));
    Panel4Caption->setText(environment_.Tr(QStringLiteral("I like it!")));
    Panel5Caption->setText(environment_.Tr(QStringLiteral("I dislike it!")));
    // A caption wider than the designed button widens it to the left.
    BitBtn1->setFixedWidth(std::max(kSendWidth, BitBtn1->FittingWidth()));
}

// Marks or clears a panel with the application's highlight or button colours and a sunken or
// raised frame. Clearing must write exactly the application's Button colour, because IsChosen
// takes any other window colour as chosen.
void TFeedbackForm::SetChosen(QFrame* panel, bool chosen) {
    QPalette palette = panel->palette();
    const QPalette system = QApplication::palette();
    palette.setColor(QPalette::Window,
                     system.color(chosen ? QPalette::Highlight : QPalette::Button));
    palette.setColor(QPalette::WindowText,
                     system.color(chosen ? QPalette::HighlightedText : QPalette::WindowText));
    panel->setPalette(palette);
    panel->setFrameStyle(QFrame::Panel | (chosen ? QFrame::Sunken : QFrame::Raised));
    for (QLabel* label : panel->findChildren<QLabel*>()) label->setPalette(palette);
}

bool TFeedbackForm::IsChosen(const QFrame* panel) {
    return panel->palette().color(QPalette::Window) !=
           QApplication::palette().color(QPalette::Button);
}

FeedbackChoice TFeedbackForm::Choice() const {
    if (IsChosen(Panel4)) return FeedbackChoice::Like;
    if (IsChosen(Panel5)) return FeedbackChoice::Dislike;
    return FeedbackChoice::None;
}

// The panels are toggles that exclude each other. With Panel4 chosen, a press on Panel5 marks
// Panel5 and clears Panel4, so Choice goes from Like to Dislike; a second press on Panel5 clears
// it and Choice returns None.
void TFeedbackForm::PressChoice(QFrame* pressed, QFrame* other) {
    if (IsChosen(pressed)) {
        SetChosen(pressed, false);
        return;
    }
    SetChosen(pressed, true);
    if (IsChosen(other)) SetChosen(other, false);
}

void TFeedbackForm::Image1MouseDown(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) PressChoice(Panel4, Panel5);
}

void TFeedbackForm::Image2MouseDown(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) PressChoice(Panel5, Panel4);
}

// Returning true ends the event here. If a press on a label went on to its parent panel, this
// filter would see it again there and the second toggle would undo the first. Presses of other
// mouse buttons are swallowed as well, though the handlers act on the left one alone.
bool TFeedbackForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (watched == Panel4 || watched == Image1 || watched == Panel4Caption) {
        Image1MouseDown(mouse);
        return true;
    }
    if (watched == Panel5 || watched == Image2 || watched == Panel5Caption) {
        Image2MouseDown(mouse);
        return true;
    }
    return false;
}

void TFeedbackForm::LimitMemo() {
    const QString text = Memo1->toPlainText();
    if (text.size() <= kMessageLimit) return;
    QTextCursor cursor = Memo1->textCursor();
    // The caret may not lie beyond the new end. If a paste at the end makes 10050 characters, the
    // text is cut to 10000 and the caret goes from 10050 to 10000.
    const int position = std::min(cursor.position(), kMessageLimit);
    // setPlainText emits textChanged, which would call this method again while it is still at
    // work.
    QSignalBlocker blocker(Memo1);
    Memo1->setPlainText(text.left(kMessageLimit));
    cursor = Memo1->textCursor();
    cursor.setPosition(position);
    Memo1->setTextCursor(cursor);
}

void TFeedbackForm::BitBtn1Click() {
    FeedbackInput input;
    input.likeCaption = Panel4Caption->text().toStdU16String();
    input.dislikeCaption = Panel5Caption->text().toStdU16String();
    input.choice = Choice();
    // The text box keeps bare line feeds; the message carries CR LF between lines.
    QString memo = Memo1->toPlainText();
    memo.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    input.memoText = memo.toStdU16String();
    input.emailText = Edit1->text().toStdU16String();

    // An exception while the fields are prepared or sent ends as an ordinary failed delivery
    // reported to the user, and does not leave the click handler.
    bool delivered = false;
    try {
        const PreparedFeedback prepared = PrepareFeedback(
            input, environment_.appName.toStdU16String(), environment_.appVersion.toStdU16String());
        if (prepared.problem == FeedbackProblem::EmptyMessage) {
            Memo1->setFocus();
            TheDesktop().Beep();
            return;
        }
        if (prepared.problem == FeedbackProblem::InvalidEmail) {
            Edit1->setFocus();
            TheDesktop().ShowMessage(this, QMessageBox::Critical,
                                     environment_.Tr(QStringLiteral("Failure")),
                                     environment_.Tr(QStringLiteral("Invalid e-mail address!")));
            return;
        }
        QApplication::setOverrideCursor(Qt::BusyCursor);
        // The inner try makes sure the override cursor is removed before a message box appears,
        // even when send raises; an override left in place would keep the busy cursor over the
        // whole application.
        try {
            delivered = send && send(prepared.fields);
        } catch (...) {
            delivered = false;
        }
        QApplication::restoreOverrideCursor();
    } catch (...) {
        delivered = false;
    }

    // Success closes the window; after a failure it stays open with its text, so the user can
    // press the button again.
    if (delivered) {
        TheDesktop().ShowMessage(
            this, QMessageBox::Information, environment_.Tr(QStringLiteral("Success")),
            environment_.Tr(QStringLiteral("Your feedback is received.")) + QStringLiteral("\n\n") +
                environment_.Tr(QStringLiteral("Thank you!")));
        close();
    } else {
        TheDesktop().ShowMessage(
            this, QMessageBox::Critical, environment_.Tr(QStringLiteral("Failure")),
            environment_.Tr(
                QStringLiteral("Something went wrong. Your feedback could not be delivered.")) +
                QStringLiteral("\n\n") +
                environment_.Tr(QStringLiteral("Please try again later.")));
    }
}

}  // namespace pelmark::services
