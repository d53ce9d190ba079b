// The feedback rules without the window: text, e-mail, fields, reply and the attempts.
#include "services/feedback.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/utf.h"
#include "support/test_server.h"

namespace pelmark::services {
namespace {

using pelmark::testing::Hex;
using pelmark::testing::SharedServer;

TEST(FeedbackTest, EmailPattern) {
    const std::pair<std::u16string, bool> cases[] = {
        {u"a@b.c", true},
        {u"First.Last+tag@mail.example.com", true},
        {u"x_y-z@sub-domain.example.co", true},
        {u"a@b", false},
        {u"a@b.c.", false},
        {u"a@b.c-", false},
        {u"\u00e9@b.c", false},
        {u"a b@b.c", false},
        {u"@b.c", false},
        {u"a@.c", false},
        {u"a@@b.c", false},
        {u"", false},
        {u"a@b.c x", false},
    };
    for (const auto& [email, valid] : cases) {
        EXPECT_EQ(IsValidEmail(email), valid) << Utf16ToUtf8(email);
    }
}

TEST(FeedbackTest, OnlyATrimmedSingleOkIsDelivered) {
    const std::pair<std::u16string, bool> cases[] = {
        {u"OK", true},
        {u"OK\r\n", true},
        {u"OK\n", true},
        {u"  OK \t", true},
        {u"\r\nOK", true},
        {u"ok", false},
        {u"OK.", false},
        {u"OK\nthanks", false},
        {u"", false},
        {u"O K", false},
        {u"<html>404</html>", false},
    };
    for (const auto& [reply, delivered] : cases) {
        EXPECT_EQ(IsDeliveredReply(reply), delivered) << Utf16ToUtf8(reply);
    }
}

TEST(FeedbackTest, FieldsCarryTheChoiceInEnglishAndTranslated) {
    struct Case {
        FeedbackChoice choice;
        std::u16string likeCaption;
        std::u16string dislikeCaption;
        std::u16string feedback;
    };
    const Case cases[] = {
        {FeedbackChoice::None, u"I like it!", u"I dislike it!", u"feedback=Nice"},
        {FeedbackChoice::Like, u"I like it!", u"I dislike it!", u"feedback=I like it!\rNice"},
        {FeedbackChoice::Dislike, u"I like it!", u"I dislike it!", u"feedback=I dislike it!\rNice"},
        {FeedbackChoice::Like, u"Gef\u00e4llt mir!", u"Gef\u00e4llt mir nicht!",
         u"feedback=I like it! (Gef\u00e4llt mir!)\rNice"},
        {FeedbackChoice::Dislike, u"Gef\u00e4llt mir!", u"Gef\u00e4llt mir nicht!",
         u"feedback=I dislike it! (Gef\u00e4llt mir nicht!)\rNice"},
    };
    for (const auto& c : cases) {
        const FeedbackInput input{c.likeCaption, c.dislikeCaption, c.choice, u" \r\nNice\r\n ",
                                  u""};
        const PreparedFeedback prepared = PrepareFeedback(input, u"Korvane - Pelmark", u"1.1");
        EXPECT_EQ(prepared.problem, FeedbackProblem::None);
        EXPECT_EQ(prepared.fields, (RequestFields{u"cmd=feedback", u"appname=Korvane - Pelmark",
                                                  u"version=1.1", c.feedback}))
            << Utf16ToUtf8(c.feedback);
    }
}

TEST(FeedbackTest, EmptyMessageAndBadEmailStopTheSending) {
    auto prepare = [](std::u16string memo, std::u16string email,
                      FeedbackChoice choice = FeedbackChoice::None) {
        return PrepareFeedback({u"I like it!", u"I dislike it!", choice, memo, email}, u"A - B",
                               u"1.0");
    };
    EXPECT_EQ(prepare(u" \r\n\t ", u"").problem, FeedbackProblem::EmptyMessage);
    EXPECT_EQ(prepare(u"", u"", FeedbackChoice::Like).problem, FeedbackProblem::EmptyMessage);
    EXPECT_EQ(prepare(u"", u"not an address").problem, FeedbackProblem::EmptyMessage);
    EXPECT_EQ(prepare(u"Hi", u"not an address").problem, FeedbackProblem::InvalidEmail);
    const PreparedFeedback withEmail = prepare(u"Line 1\r\nLine 2", u"  me@mail.example  ");
    EXPECT_EQ(withEmail.problem, FeedbackProblem::None);
    EXPECT_EQ(withEmail.fields,
              (RequestFields{u"cmd=feedback", u"appname=A - B", u"version=1.0",
                             u"feedback=Line 1\r\nLine 2", u"email=me@mail.example"}));
}

class FeedbackSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        options.extraTrustedCertificates = SharedServer().TrustedCertificate();
    }
    bool Send() { return SendFeedback(fields, SharedServer().Host(), options); }
    RequestFields fields{u"cmd=feedback", u"appname=A - B", u"version=1.0", u"feedback=Hi & bye"};
    ChannelOptions options = FeedbackChannelOptions();
};

TEST_F(FeedbackSendTest, SecureOkIsDeliveredInOneAttempt) {
    SharedServer().Reset({{"body_hex", Hex("OK\r\n")}});
    EXPECT_TRUE(Send());
    const auto requests = SharedServer().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].scheme, "https");
    EXPECT_EQ(requests[0].path, "/php/feedback.php");
    EXPECT_EQ(requests[0].headers.at("connection"), "close");
    EXPECT_EQ(requests[0].body, "cmd=feedback&appname=A+-+B&version=1.0&feedback=Hi+%26+bye");
}

// The text and the e-mail address the user typed never travel in clear: a secure attempt
// that fails is not delivered, even where the plain server would have said "OK".
TEST_F(FeedbackSendTest, FailedSecureAttemptIsNotRepeatedInClear) {
    const char* failures[] = {"close", "untrusted"};
    for (const char* tls : failures) {
        SCOPED_TRACE(tls);
        SharedServer().Reset({{"tls", tls}, {"body_hex", Hex("OK")}});
        EXPECT_FALSE(Send());
        EXPECT_TRUE(SharedServer().Requests().empty());
    }
}

TEST_F(FeedbackSendTest, SecureErrorPageIsAnAnswerAndNotDelivered) {
    SharedServer().Reset({{"https.status", "404"},
                          {"https.body_hex", Hex("<html>404</html>")},
                          {"body_hex", Hex("OK")}});
    EXPECT_FALSE(Send());
    EXPECT_EQ(SharedServer().Requests().size(), 1u);  // no plain attempt after an answer
}

TEST_F(FeedbackSendTest, ReplySilentPastTheFeedbackTimeoutIsNotDelivered) {
    SharedServer().Reset({{"delay_ms", "6000"}, {"body_hex", Hex("OK")}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Send());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Given up after the 3000 ms of silence: neither earlier, nor at the attempt's overall
    // limit of 6000 ms.
    EXPECT_GE(elapsed.count(), 3000);
    EXPECT_LT(elapsed.count(), 5500);
    const auto requests = SharedServer().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].scheme, "https");
}

}  // namespace
}  // namespace pelmark::services
