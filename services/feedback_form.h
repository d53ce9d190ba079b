// TFeedbackForm: a short message to the maker, optionally marked "I like it!" or
// "I dislike it!", optionally with an e-mail address; sent by one form POST (two
// attempts) while the window waits, the outcome shown in a message box.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <functional>

#include "desktop/picture_button.h"
#include "services/service_windows.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pelmark::services {

class TFeedbackForm : public QDialog {
    Q_OBJECT
public:
    explicit TFeedbackForm(const ServiceWindowEnvironment& environment, QWidget* parent = nullptr);

    static constexpr int kMessageLimit = 10000;
    static constexpr int kEmailLimit = 100;

    /// Sends the prepared fields; SendFeedback to the environment's host by default, tests
    /// replace it. The beep and the message boxes go to the desktop (desktop/desktop.h).
    std::function<bool(const RequestFields& fields)> send;

    // Event handlers
    void FormCreate();
    void Image1MouseDown(QMouseEvent* event);
    void Image2MouseDown(QMouseEvent* event);
    void BitBtn1Click();

    /// The choice as the panels show it.
    FeedbackChoice Choice() const;
    static bool IsChosen(const QFrame* panel);

    // Components
    QWidget* Panel3;
    QFrame* Panel4;
    QLabel* Image1;
    QLabel* Panel4Caption;
    QFrame* Panel5;
    QLabel* Image2;
    QLabel* Panel5Caption;
    QLabel* Label1;
    QLabel* Label2;
    QPlainTextEdit* Memo1;
    QWidget* Panel1;
    QLabel* Label3;
    QLineEdit* Edit1;
    QWidget* Panel2;
    PictureButton* BitBtn1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PressChoice(QFrame* pressed, QFrame* other);
    static void SetChosen(QFrame* panel, bool chosen);
    void LimitMemo();

    ServiceWindowEnvironment environment_;
};

}  // namespace pelmark::services
