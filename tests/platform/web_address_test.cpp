// Which addresses may reach the browser.
#include "platform/web_address.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmark {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsInAnyCase) {
    struct Case {
        std::u16string address;
        bool open;
    };
    const Case cases[] = {
        {u"http://www.example/", true},
        {u"https://www.example/help/", true},
        {u"HTTPS://DL.EXAMPLE", true},
        {u"hTtP://x", true},
        {u"http://", true},
        {u"http:", false},
        {u"http:/x", false},
        {u"https:x", false},
        {u" https://dl.example", false},
        {u"file:///etc/passwd", false},
        {u"javascript:alert(1)", false},
        {u"ftp://dl.example", false},
        {u"httpx://x", false},
        {u"\uFF48ttp://x", false},  // a full-width letter is no ASCII letter
        {u"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWebAddress(c.address), c.open)
            << std::string(c.address.begin(), c.address.end());
    }
}

}  // namespace
}  // namespace pelmark
