// The feedback window: choice panels, captions, the checks before sending, the outcome
// boxes, and one real send to the loopback server.
#include "services/feedback_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "support/recording_desktop.h"
#include "support/test_server.h"

namespace pelmark::services {
namespace {

using pelmark::testing::Hex;
using pelmark::testing::SharedServer;

class FeedbackFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment.appProduct = QStringLiteral("Pelmark");
        environment.appName = QStringLiteral("Korvane - Pelmark");
        environment.appVersion = QStringLiteral("1.1");
        Make();
    }
    void Make(bool realSend = false) {
        form = new TFeedbackForm(environment);
        form->setAttribute(Qt::WA_DeleteOnClose);
        if (!realSend) {
            form->send = [this](const RequestFields& fields) {
                sent.push_back(fields);
                return deliver;
            };
        }
        form->show();
    }
    void TearDown() override { delete form.data(); }

    void Press(QWidget* target, Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(2, 2),
                          QPointF(target->mapToGlobal(QPoint(2, 2))), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    ServiceWindowEnvironment environment;
    QPointer<TFeedbackForm> form;
    testing::RecordingDesktop desktop;
    const int& beeps = desktop.beeps;
    const std::vector<testing::RecordingDesktop::Message>& boxes = desktop.messages;
    std::vector<RequestFields> sent;
    bool deliver = true;
};

TEST_F(FeedbackFormTest, ChoicePanelsHaveThreeStates) {
    using enum FeedbackChoice;
    EXPECT_EQ(form->Choice(), None);
    EXPECT_EQ(form->Panel4->frameShadow(), QFrame::Raised);
    struct Step {
        QWidget* target;
        Qt::MouseButton button;
        FeedbackChoice after;
    };
    const Step steps[] = {
        {form->Panel4, Qt::LeftButton, Like},        {form->Image2, Qt::LeftButton, Dislike},
        {form->Panel5, Qt::LeftButton, None},        {form->Panel5, Qt::RightButton, None},
        {form->Image1, Qt::LeftButton, Like},        {form->Panel4, Qt::RightButton, Like},
        {form->Panel4Caption, Qt::LeftButton, None},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        Press(steps[i].target, steps[i].button);
        EXPECT_EQ(form->Choice(), steps[i].after) << "step " << i;
        EXPECT_FALSE(TFeedbackForm::IsChosen(form->Panel4) &&
                     TFeedbackForm::IsChosen(form->Panel5));
    }
    Press(form->Panel5);
    EXPECT_EQ(form->Panel5->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(form->Panel5->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Highlight));
}

TEST_F(FeedbackFormTest, CaptionsAreTranslatedAndTheChoiceIsSentInBothLanguages) {
    delete form.data();
    environment.translate = [](const QString& text) { return QStringLiteral("~") + text; };
    Make();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Pelmark ~feedback"));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("~We would really appreciate your feedback."));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("~What did you like or dislike?"));
    EXPECT_EQ(form->Label3->text(), QStringLiteral("~Include my e-mail:"));
    EXPECT_EQ(form->BitBtn1->text(), QStringLiteral("~Send"));
    EXPECT_EQ(form->Panel4Caption->text(), QStringLiteral("~I like it!"));
    EXPECT_EQ(form->Panel5Caption->text(), QStringLiteral("~I dislike it!"));

    Press(form->Panel4);
    form->Memo1->setPlainText(QStringLiteral("  Great\ntool \n"));
    form->BitBtn1->click();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (RequestFields{u"cmd=feedback", u"appname=Korvane - Pelmark", u"version=1.1",
                                      u"feedback=I like it! (~I like it!)\rGreat\r\ntool"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("~Success"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("~Your feedback is received.\n\n~Thank you!"));
}

TEST_F(FeedbackFormTest, EmptyMessageBeepsAndSendsNothing) {
    Press(form->Panel5);
    form->Memo1->setPlainText(QStringLiteral(" \n\t \n"));
    form->Edit1->setText(QStringLiteral("bad address"));
    form->BitBtn1->click();
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(FeedbackFormTest, InvalidEmailIsRefusedAndValidOneTrimmed) {
    form->Memo1->setPlainText(QStringLiteral("Hi"));
    form->Edit1->setText(QStringLiteral("me@example"));
    form->BitBtn1->click();
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Failure"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Invalid e-mail address!"));

    form->Edit1->setText(QStringLiteral("  me@example.org "));
    form->BitBtn1->click();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].back(), u"email=me@example.org");
}

TEST_F(FeedbackFormTest, FailedSendingKeepsTheWindowAsItWas) {
    deliver = false;
    Press(form->Panel4);
    form->Memo1->setPlainText(QStringLiteral("Hello"));
    form->Edit1->setText(QStringLiteral("a@b.c"));
    form->BitBtn1->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Failure"));
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("Something went wrong. Your feedback could not be delivered.\n\n"
                             "Please try again later."));
    EXPECT_TRUE(boxes[0].cursorRestored);
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("Hello"));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("a@b.c"));
    EXPECT_EQ(form->Choice(), FeedbackChoice::Like);

    deliver = true;
    form->BitBtn1->click();
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(boxes.back().icon, QMessageBox::Information);
    EXPECT_TRUE(boxes.back().cursorRestored);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());  // closed and destroyed
}

TEST_F(FeedbackFormTest, LimitsAndEscape) {
    EXPECT_EQ(form->Edit1->maxLength(), 100);
    form->Memo1->setPlainText(QString(10005, QLatin1Char('x')));
    EXPECT_EQ(form->Memo1->toPlainText().size(), 10000);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form->Edit1, &escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

TEST_F(FeedbackFormTest, SendsOverTlsOnlyAndShowsTheFailureOtherwise) {
    SharedServer().Reset({{"tls", "close"}, {"body_hex", Hex(" OK\r\n")}});
    delete form.data();
    environment.host = QString::fromStdU16String(SharedServer().Host());
    environment.feedbackChannel.extraTrustedCertificates = SharedServer().TrustedCertificate();
    Make(true);
    form->Memo1->setPlainText(QStringLiteral("Works"));
    form->Edit1->setText(QStringLiteral("me@mail.example"));
    form->BitBtn1->click();
    EXPECT_TRUE(SharedServer().Requests().empty());  // nothing went out in clear
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("Works"));

    SharedServer().Reset({{"body_hex", Hex(" OK\r\n")}});
    form->BitBtn1->click();
    const auto requests = SharedServer().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].scheme, "https");
    EXPECT_EQ(requests[0].body,
              "cmd=feedback&appname=Korvane+-+Pelmark&version=1.1&feedback=Works"
              "&email=me%40mail.example");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].icon, QMessageBox::Information);
}

}  // namespace
}  // namespace pelmark::services
