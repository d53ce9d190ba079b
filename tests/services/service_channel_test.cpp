// The request channel: form encoding, reply parsing, digest, error log, and both client
// configurations against the loopback server.
#include "services/service_channel.h"

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/utf.h"
#include "support/test_server.h"

namespace pelmark::services {
namespace {

using pelmark::testing::Hex;
using pelmark::testing::SharedServer;

// Covers the request channel from its pure functions outwards: encoding, line splitting, tag
// reading, digest and error log are compared by value, then whole requests go through
// PostServiceRequest to a server on the loopback. That server is one shared object, so the
// ChannelTest fixture resets it before each test, and a Reset with keys and values scripts the
// replies that follow. What the server received is read back through Requests(). Failed requests
// raise Failure, and several tests compare its message.
TEST(FormEncodeTest, EncodesNamesAndValuesSeparately) {
    struct Case {
        RequestFields fields;
        std::string wire;
    };
    // A field is one "name=value" text whose two halves are encoded apart, so the "=" between them
    // stays bare. Letters, digits and * - . _ pass through, a space becomes "+", and the other
    // characters turn into upper-case %XX for each UTF-8 byte: U+00E9 gives %C3%A9. U+1F600 is two
    // code units in UTF-16 and has to be joined before encoding, or its four bytes would come out
    // wrong.
    const Case cases[] = {
        {{}, ""},
        {{u"cmd=check"}, "cmd=check"},
        {{u"a=1", u"b=2"}, "a=1&b=2"},
        {{u"safe=AZaz09*-._"}, "safe=AZaz09*-._"},
        {{u"q=a b+c%d"}, "q=a+b%2Bc%25d"},
        {{u"eq=x=y&z"}, "eq=x%3Dy%26z"},  // only the first "=" splits
        {{u"na me=v"}, "na+me=v"},
        {{u"u=\u00e9\u20ac"}, "u=%C3%A9%E2%82%AC"},
        {{u"e=\U0001F600"}, "e=%F0%9F%98%80"},
        {{u"cr=a\rb\nc~"}, "cr=a%0Db%0Ac%7E"},
        {{u"empty="}, "empty="},
        {{u"guid=", u"x=1"}, "guid=&x=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormEncode(c.fields), c.wire) << c.wire;
}

TEST(ReplyParsingTest, SplitsAtEveryKindOfBreak) {
    using Lines = std::vector<std::u16string>;
    // Empty text has no lines at all, not one empty line.
    EXPECT_EQ(SplitReplyLines(u""), Lines{});
    EXPECT_EQ(SplitReplyLines(u"a\r\nb\nc\rd"), (Lines{u"a", u"b", u"c", u"d"}));
    // A break at the very end closes the last line and does not open another, empty one.
    EXPECT_EQ(SplitReplyLines(u"a\r\n"), SplitReplyLines(u"a"));
    EXPECT_EQ(SplitReplyLines(u"a\n\nb\r\n"), (Lines{u"a", u"", u"b"}));
    // "\r\n" is one break, but "\n\r" is two: the "\n" ends "a" and the "\r" ends an empty line.
    EXPECT_EQ(SplitReplyLines(u"a\n\r"), (Lines{u"a", u""}));
}

// The line must begin with the opening tag and end with the closing one; what lies between is the
// value, inner tags and spaces included. The name is lower-cased but the line is not, so VERSION
// finds <version> while <Version> is not found. A missing tag and an empty value both give empty
// text, so a caller cannot tell them apart.
TEST(ReplyParsingTest, GetTagValueNeedsTheExactLowerCaseTags) {
    struct Case {
        std::u16string line;
        std::u16string name;
        std::u16string value;
    };
    const Case cases[] = {
        {u"<version>1.2</version>", u"version", u"1.2"},
        {u"<version>1.2</version>", u"VERSION", u"1.2"},
        {u" <version>1.2</version>", u"version", u""},
        {u"<version>1.2</version> ", u"version", u""},
        {u"<Version>1.2</Version>", u"version", u""},
        {u"<version></version>", u"version", u""},
        {u"<version>a<b>c</version>", u"version", u"a<b>c"},
        {u"<version> x </version>", u"version", u" x "},
        {u"<url>1</version>", u"url", u""},
        {u"<a>", u"a", u""},  // the tags must not overlap
        {u"", u"version", u""},
        {u"<version>1</version>", u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetTagValue(c.line, c.name), c.value) << Utf16ToUtf8(c.line);
    }
}

TEST(Md5HexTest, DigestsSevenBitTextWithQuestionMarksForTheRest) {
    EXPECT_EQ(Md5Hex(u""), u"D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(Md5Hex(u"abc"), u"900150983CD24FB0D6963F7D28E17F72");
    // The a-umlaut lies above 0x7F and enters the digest as "?", so two different names can share
    // one digest.
    EXPECT_EQ(Md5Hex(u"Korvane - Pelm\u00e4rk"), Md5Hex(u"Korvane - Pelm?rk"));
    EXPECT_EQ(Md5Hex(u"\U0001F600"), Md5Hex(u"??"));  // one "?" per code unit
    EXPECT_NE(Md5Hex(u"a"), Md5Hex(u"A"));
}

TEST(ServiceErrorLogTest, KeepsEntriesApartAndIgnoresBlankMessages) {
    // The log belongs to the process and not to an object, so entries left by other tests have to
    // go first.
    ClearServiceErrors();
    // A message of white space alone neither sets the flag nor adds an entry.
    ReportServiceError(u" \t\r\n ");
    EXPECT_FALSE(ServiceErrorFlag());
    EXPECT_EQ(ServiceErrorLog(), u"");
    ReportServiceError(u" A ");
    ReportServiceError(u"B");
    EXPECT_TRUE(ServiceErrorFlag());
    // Entries keep their outer spaces and are joined by two carriage returns. The blank message
    // left no separator behind.
    EXPECT_EQ(ServiceErrorLog(), u" A \r\rB");
    ClearServiceErrors();
    EXPECT_FALSE(ServiceErrorFlag());
    EXPECT_EQ(ServiceErrorLog(), u"");
}

// ----- against the loopback server -----

class ChannelTest : public ::testing::Test {
protected:
    // Drops the script and the requests of the test before. The options then trust the server's
    // own certificate, without which the secure client refuses it.
    void SetUp() override {
        SharedServer().Reset();
        options.extraTrustedCertificates = SharedServer().TrustedCertificate();
    }
    // The scheme is given with its "://" and in whatever letter case the test wants; one host text
    // serves both schemes.
    std::u16string Url(std::u16string_view scheme, std::u16string_view path = u"/php/check2.php") {
        return std::u16string(scheme) + SharedServer().Host() + std::u16string(path);
    }
    std::u16string Post(std::u16string_view scheme, const RequestFields& fields = {u"cmd=check"}) {
        return PostServiceRequest(Url(scheme), fields, options);
    }
    // Returns the message of the Failure that a default request raises. If the request succeeds,
    // the test is marked as failed and empty text comes back, so the caller's comparison still
    // runs. Exceptions of other types pass through.
    std::u16string FailureOf(std::u16string_view scheme) {
        try {
            Post(scheme);
        } catch (const Failure& failure) {
            return failure.Message();
        }
        ADD_FAILURE() << "no failure";
        return {};
    }
    ChannelOptions options;
};

TEST_F(ChannelTest, SecureAndPlainRequestsCarryTheirHeadersAndTheEncodedBody) {
    SharedServer().Reset({{"body_hex", Hex("OK")}});
    // The last field splits at its first "=", so the name is v and the value a=b&c, which travels
    // as a%3Db%26c.
    const RequestFields fields{u"cmd=check", u"appname=Korvane - Pelmark", u"v=a=b&c"};
    EXPECT_EQ(Post(u"https://", fields), u"OK");
    EXPECT_EQ(Post(u"http://", fields), u"OK");
    const auto requests = SharedServer().Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/php/check2.php");
        EXPECT_EQ(request.body, "cmd=check&appname=Korvane+-+Pelmark&v=a%3Db%26c");
    }
    EXPECT_EQ(requests[0].scheme, "https");
    EXPECT_EQ(requests[0].headers.at("connection"), "close");
    // The two clients differ here: the secure one names the charset in its content type, the plain
    // one does not.
    EXPECT_EQ(requests[0].headers.at("content-type"),
              "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(requests[1].scheme, "http");
    EXPECT_EQ(requests[1].headers.at("content-type"), "application/x-www-form-urlencoded");
}

// curl drops "Connection: close" over HTTP/2, so the secure attempt must not take it up
// when a server offers it first (this server hangs up on a client that does).
TEST_F(ChannelTest, SecureAttemptSpeaksHttp11WhereTheServerOffersHttp2) {
    SharedServer().Reset({{"tls", "h2"}, {"body_hex", Hex("OK")}});
    EXPECT_EQ(Post(u"https://"), u"OK");
    const auto requests = SharedServer().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("connection"), "close");
}

TEST_F(ChannelTest, SchemeIsChosenByLowerCasedPrefix) {
    SharedServer().Reset({{"body_hex", Hex("OK")}});
    EXPECT_EQ(Post(u"HTTPS://"), u"OK");
    EXPECT_EQ(Post(u"HtTp://"), u"OK");
    const auto requests = SharedServer().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].scheme, "https");
    EXPECT_EQ(requests[1].scheme, "http");
}

// The two clients treat an error status differently. The secure one hands back the error page like
// an ordinary reply, so whoever calls it must check the text; the plain one raises the status
// line. A 204 is a success without a body and gives empty text.
TEST_F(ChannelTest, SecureClientReturnsErrorPagesAndPlainClientRaises) {
    SharedServer().Reset({{"status", "404"}, {"body_hex", Hex("<html>gone</html>")}});
    EXPECT_EQ(Post(u"https://"), u"<html>gone</html>");
    EXPECT_EQ(FailureOf(u"http://"), u"HTTP/1.1 404 Not Found");
    SharedServer().Reset({{"status", "500"}});
    EXPECT_EQ(FailureOf(u"http://"), u"HTTP/1.1 500 Internal Server Error");
    SharedServer().Reset({{"status", "204"}, {"body_hex", ""}});
    EXPECT_EQ(Post(u"http://"), u"");
}

TEST_F(ChannelTest, RepliesAreDecodedByTheirCharset) {
    // The server encodes the text of body_hex in the charset it names.
    const std::string cyrillic = Utf16ToUtf8(u"\u0436\u0449");
    // In windows-1251 both letters are single bytes that do not form valid UTF-8, so the text
    // comes back right only if the named charset is used.
    SharedServer().Reset({{"body_hex", Hex(cyrillic)}, {"charset", "windows-1251"}});
    EXPECT_EQ(Post(u"https://"), u"\u0436\u0449");
    EXPECT_EQ(Post(u"http://"), u"\u0436\u0449");
    SharedServer().Reset({{"body_hex", Hex(Utf16ToUtf8(u"\u00e9"))}, {"charset", "iso-8859-1"}});
    EXPECT_EQ(Post(u"https://"), u"\u00e9");
    EXPECT_EQ(Post(u"http://"), u"\u00e9");
    // No charset named: UTF-8.
    const std::u16string text = u"<version>\u0436\u00e9\U0001F600</version>";
    SharedServer().Reset({{"body_hex", Hex(Utf16ToUtf8(text))}, {"charset", "none"}});
    EXPECT_EQ(Post(u"https://"), text);
    EXPECT_EQ(Post(u"http://"), text);
}

TEST_F(ChannelTest, SecureClientUnpacksGzip) {
    SharedServer().Reset({{"body_hex", Hex("<result>1</result>")}, {"gzip", "1"}});
    EXPECT_EQ(Post(u"https://"), u"<result>1</result>");
    // The client must also have announced which encodings it accepts, not merely have coped with a
    // packed reply.
    EXPECT_NE(SharedServer().Requests().at(0).headers.count("accept-encoding"), 0u);
}

TEST_F(ChannelTest, CertificatesAreAlwaysVerified) {
    // The test certificate is not in the system's store: without the added trust the
    // secure client refuses it.
    ChannelOptions plainTrust;
    EXPECT_THROW(PostServiceRequest(Url(u"https://"), {u"cmd=check"}, plainTrust), Failure);
    // A server that cannot prove its name fails even with the test trust added.
    SharedServer().Reset({{"tls", "untrusted"}});
    EXPECT_NE(FailureOf(u"https://"), u"");
    SharedServer().Reset({{"tls", "close"}});
    EXPECT_NE(FailureOf(u"https://"), u"");
    // The connection breaks off before a request is sent, so the server has nothing to list.
    EXPECT_TRUE(SharedServer().Requests().empty());
}

TEST_F(ChannelTest, SlowRepliesTimeOut) {
    // The server holds its reply back for 3000 ms, ten times this limit, and both clients must
    // give up with the same text.
    options.responseTimeoutMs = 300;
    SharedServer().Reset({{"delay_ms", "3000"}});
    EXPECT_EQ(FailureOf(u"https://"), u"Read timed out.");
    EXPECT_EQ(FailureOf(u"http://"), u"Read timed out.");
}

TEST_F(ChannelTest, UnreachableServerRaises) {
    // Port 1 on the loopback: nothing listens there.
    EXPECT_THROW(PostServiceRequest(u"http://127.0.0.1:1/php/check2.php", {}, options), Failure);
    EXPECT_THROW(PostServiceRequest(u"https://127.0.0.1:1/php/check2.php", {}, options), Failure);
}

}  // namespace
}  // namespace pelmark::services
