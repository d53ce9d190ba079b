// Faulty servers against the request channel and the whole update check: a server that
// never answers, stalls or closes in the middle of the body, trickles its reply, or sends
// far more than any reply needs. Each ends in the reply or in a message, within the
// timeouts and without holding the oversized body.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/failure.h"
#include "platform/utf.h"
#include "services/feedback.h"
#include "services/service_channel.h"
#include "services/update_check.h"
#include "support/test_server.h"

namespace pelmark::services {
namespace {

using pelmark::testing::SharedServer;

const std::u16string kDefaultReply =
    u"<version>9.9</version>\r\n<url>https://download.example/pelmark</url>\r\n"
    u"<notes></notes>\r\n<result>1</result>\r\n";

/// Whether `message` is the library's report of a connection closed mid-body rather than one
/// of the program's own (a timeout, a reply too large). Its words are curl's or OpenSSL's and
/// differ between their releases: "transfer closed with 96 bytes remaining to read", "end of
/// response with 96 bytes missing", "unexpected eof while reading" (TLS).
bool IsLibraryMessage(std::u16string_view message) {
    return !message.empty() && message != u"Read timed out." &&
           message.find(u"The reply is larger than") == std::u16string_view::npos;
}

long PeakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class ServiceFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        options.connectTimeoutMs = 5000;
        options.responseTimeoutMs = 1000;
        options.extraTrustedCertificates = SharedServer().TrustedCertificate();
    }
    void TearDown() override { SharedServer().Reset(); }

    std::u16string Url(std::u16string_view scheme) const {
        return std::u16string(scheme) + CheckServiceAddressFor(SharedServer().Host());
    }
    /// The reply, or the failure's message prefixed with "failure: ".
    std::u16string Outcome(std::u16string_view scheme) const {
        try {
            return PostServiceRequest(Url(scheme), {u"cmd=check"}, options);
        } catch (const Failure& failure) {
            return u"failure: " + failure.Message();
        }
    }

    ChannelOptions options;
};

TEST_F(ServiceFaultTest, BrokenRepliesEndInAMessage) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        std::u16string https;
        std::u16string http;
    };
    const Case cases[] = {
        // Headers and ten bytes of the body, then silence with the connection open.
        {"stall mid-body",
         {{"stall_after", "10"}},
         u"failure: Read timed out.",
         u"failure: Read timed out."},
        // Every byte comes well within the read timeout, the whole reply takes longer
        // than it: the read timeout counts silence, not the length of the exchange.
        {"trickle", {{"trickle_ms", "15"}}, kDefaultReply, kDefaultReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedServer().Reset(c.settings);
        EXPECT_EQ(Outcome(u"https://"), c.https);
        EXPECT_EQ(Outcome(u"http://"), c.http);
    }
    // Headers promise the whole body; the connection closes after ten bytes: a failure in
    // the library's words, never the ten bytes as a reply.
    SharedServer().Reset({{"close_after", "10"}});
    for (const std::u16string_view scheme : {u"https://", u"http://"}) {
        const std::u16string outcome = Outcome(scheme);
        const std::u16string_view prefix = u"failure: ";
        EXPECT_EQ(outcome.rfind(prefix, 0), 0u) << Utf16ToUtf8(outcome);
        EXPECT_TRUE(IsLibraryMessage(std::u16string_view(outcome).substr(prefix.size())))
            << Utf16ToUtf8(outcome);
    }
}

// The read timeout counts silence byte by byte, also inside the status line and the
// headers, where curl reports nothing until a line is complete: a reply whose every byte
// comes well within the timeout is taken, though no line of it does.
TEST_F(ServiceFaultTest, ReplyHeadTrickledByteByByteIsNotSilence) {
    options.responseTimeoutMs = 250;
    // 40 bytes 40 ms apart: the status line alone takes 680 ms.
    SharedServer().Reset({{"head_trickle_ms", "40"}});
    EXPECT_EQ(Outcome(u"https://"), u"OK");
    EXPECT_EQ(Outcome(u"http://"), u"OK");
}

TEST_F(ServiceFaultTest, OversizedReplyIsRefusedWithoutBeingHeld) {
    options.responseTimeoutMs = 5000;
    const long peakBefore = PeakResidentKiB();
    SharedServer().Reset({{"body_bytes", std::to_string(100 << 20)}});
    EXPECT_EQ(Outcome(u"https://"), u"failure: The reply is larger than 1048576 bytes");
    EXPECT_EQ(Outcome(u"http://"), u"failure: The reply is larger than 1048576 bytes");
    // Held whole, 100 MB of body and its UTF-16 copy would lift the peak by 300 MB; the
    // bound leaves room for the sanitizers' own bookkeeping.
    EXPECT_LT(PeakResidentKiB() - peakBefore, 64 * 1024);
}

TEST_F(ServiceFaultTest, ReplyLimitIsInclusive) {
    options.maxReplyBytes = 100000;
    SharedServer().Reset({{"body_bytes", "100000"}});
    EXPECT_EQ(Outcome(u"http://").size(), 100000u);
    SharedServer().Reset({{"body_bytes", "100001"}});
    EXPECT_EQ(Outcome(u"http://"), u"failure: The reply is larger than 100000 bytes");
    EXPECT_EQ(Outcome(u"https://"), u"failure: The reply is larger than 100000 bytes");
}

// The feedback window posts on the user-interface thread, so a server that keeps the
// exchange alive with a byte every 100 ms must not hold it for the 100 s its reply takes:
// the secure attempt ends after its 6 s, and no attempt in clear follows.
TEST_F(ServiceFaultTest, FeedbackGivesUpOnATricklingServerInBoundedTime) {
    SharedServer().Reset({{"body_bytes", "1000"}, {"trickle_ms", "100"}});
    ChannelOptions feedback = FeedbackChannelOptions();
    feedback.extraTrustedCertificates = options.extraTrustedCertificates;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SendFeedback({u"message=hello"}, SharedServer().Host(), feedback));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(seconds.count(), 30);
    const auto requests = SharedServer().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].scheme, "https");
}

// With the feedback's own timeouts, a reply paced at a byte every 100 ms arrives.
TEST_F(ServiceFaultTest, FeedbackTakesAReplyTrickledWithinItsTimeouts) {
    SharedServer().Reset({{"head_trickle_ms", "100"}});
    ChannelOptions feedback = FeedbackChannelOptions();
    feedback.extraTrustedCertificates = options.extraTrustedCertificates;
    EXPECT_TRUE(SendFeedback({u"message=hello"}, SharedServer().Host(), feedback));
}

// The whole check under each fault: both attempts fail into the error log, the check
// still finishes and offers no update.
TEST_F(ServiceFaultTest, UpdateCheckFinishesUnderEveryFault) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        std::u16string message;  ///< empty: the library's words for a body cut short
    };
    const Case cases[] = {
        {"never answers", {{"delay_ms", "600000"}}, u"Read timed out."},
        {"stall mid-body", {{"stall_after", "1"}}, u"Read timed out."},
        {"close mid-body", {{"close_after", "1"}}, u""},
        {"100 MB",
         {{"body_bytes", std::to_string(100 << 20)}},
         u"The reply is larger than 1048576 bytes"},
    };
    std::string pattern = ::testing::TempDir() + "pelmark-keys-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedServer().Reset(c.settings);
        UpdateCheckEnvironment environment;
        environment.appName = u"Korvane - Pelmark";
        environment.appVersion = u"1.1";
        environment.localeName = [] { return std::u16string(u"de-DE"); };
        environment.machineId = [] { return std::u16string(u"0a1b-2c"); };
        environment.osVersion = [] { return std::u16string(u"Test OS"); };
        // A new day for every case, so that the daily limit never skips the request.
        environment.todayText = [&c] { return Utf8ToUtf16Lossy(c.name); };
        environment.host = SharedServer().Host();
        environment.storeRoot = pattern;
        environment.channel = options;

        UpdateCheckState state;
        RunUpdateCheck(environment, state);
        EXPECT_TRUE(state.CheckFinished.load());
        EXPECT_FALSE(state.UpdateAvailable);
        // The log: "HTTPS Response:\r" HTTPS-MESSAGE "\r\rHTTP Response:\r" HTTP-MESSAGE.
        const std::u16string log = ServiceErrorLog();
        const std::u16string_view https = u"HTTPS Response:\r", http = u"\r\rHTTP Response:\r";
        const auto middle = log.find(http);
        ASSERT_EQ(log.rfind(https, 0), 0u) << Utf16ToUtf8(log);
        ASSERT_NE(middle, std::u16string::npos) << Utf16ToUtf8(log);
        const std::u16string secure = log.substr(https.size(), middle - https.size());
        const std::u16string plain = log.substr(middle + http.size());
        if (c.message.empty()) {
            EXPECT_TRUE(IsLibraryMessage(secure)) << Utf16ToUtf8(log);
            EXPECT_TRUE(IsLibraryMessage(plain)) << Utf16ToUtf8(log);
        } else {
            EXPECT_EQ(secure, c.message);
            EXPECT_EQ(plain, c.message);
        }
        EXPECT_EQ(SharedServer().Requests().size(), 2u);
    }
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace pelmark::services
