// What the requests say about the machine, the system and today's date.
#include "services/system_identity.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/utf.h"
#include "services/update_check.h"
#include "support/temp_file.h"

namespace pelmark::services {
namespace {

// Feeds known input to the functions that describe the machine, the system and the date. The id
// and the system text have variants that take a file path or plain arguments, so their results can
// be checked without regard to the computer running the test. The date has no such argument and is
// steered through LC_ALL, which ScopedLocale sets for one block.
TEST(SystemIdentityTest, MachineIdIsAKeyedHashShownAsAGuid) {
    pelmark::testing::TempFile machineId("0123456789abcdef0123456789abcdef\n");
    pelmark::testing::TempFile otherId("fedcba9876543210fedcba9876543210\n");
    const std::string guid = Utf16ToUtf8(ReadMachineIdFrom(machineId.path()));
    ASSERT_EQ(guid.size(), 36u) << guid;
    for (size_t i = 0; i < guid.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at these places: 32 digits and 4
        // dashes make 36.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(dash ? guid[i] == '-' : std::isxdigit(guid[i]) && !std::isupper(guid[i]))
            << guid;
    }
    EXPECT_EQ(ReadMachineIdFrom(machineId.path()), ReadMachineIdFrom(machineId.path()));
    EXPECT_NE(ReadMachineIdFrom(machineId.path()), ReadMachineIdFrom(otherId.path()));
    EXPECT_EQ(guid.find("0123456789"), std::string::npos);  // the raw id stays here

    pelmark::testing::TempFile empty("\n");
    // No id gives empty text, not a hash of nothing, which would be the same on each machine
    // without an id.
    EXPECT_EQ(ReadMachineIdFrom(empty.path()), u"");
    EXPECT_EQ(ReadMachineIdFrom("/nonexistent/machine-id"), u"");
}

TEST(SystemIdentityTest, OsVersionTextNamesProductVersionBuildAndEdition) {
    EXPECT_EQ(OsVersionTextFrom("Debian GNU/Linux 12 (bookworm)", "6.1.0-13-amd64", true),
              u"Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)");
    EXPECT_EQ(OsVersionTextFrom("Linux", "5.15.133.1-microsoft-standard-WSL2", false),
              u"Linux (Version 5.15, Build 133, 32-bit Edition)");
    EXPECT_EQ(OsVersionTextFrom("Linux", "", true),
              u"Linux (Version 0.0, Build 0, 64-bit Edition)");
    EXPECT_TRUE(OsVersionText().ends_with(u"Edition)"));
}

class ScopedLocale {
public:
    explicit ScopedLocale(const char* value) {
        // The text is copied because the pointer from getenv may not survive the setenv that
        // follows.
        if (const char* old = std::getenv("LC_ALL")) saved_ = old;
        ::setenv("LC_ALL", value, 1);
    }
    ~ScopedLocale() {
        if (saved_) {
            ::setenv("LC_ALL", saved_->c_str(), 1);
        } else {
            ::unsetenv("LC_ALL");
        }
    }

private:
    // Empty when LC_ALL was not set before; the destructor then removes the variable rather than
    // leaving it blank.
    std::optional<std::string> saved_;
};

TEST(SystemIdentityTest, TodayFollowsTheUsersShortDateFormat) {
    std::u16string american;
    std::u16string german;
    {
        ScopedLocale locale("en_US.UTF-8");
        american = ShortDateToday();
    }
    {
        ScopedLocale locale("de_DE.UTF-8");
        german = ShortDateToday();
    }
    EXPECT_NE(american.find(u'/'), std::u16string::npos) << Utf16ToUtf8(american);
    EXPECT_NE(german.find(u'.'), std::u16string::npos) << Utf16ToUtf8(german);
    EXPECT_NE(american, german);  // another format on the same day counts as another day
}

}  // namespace
}  // namespace pelmark::services
