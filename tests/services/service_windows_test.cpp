// The main window's service commands as the main window calls them: the timer starts the
// check, collects its result and opens the notice; the menu item switches notifications.
#include "services/service_windows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <thread>

#include "services/new_ver.h"
#include "support/test_server.h"

namespace pelmark::services {
namespace {

using pelmark::testing::Hex;
using pelmark::testing::SharedServer;

// Plays the main window's part in one run, from the first tick to the saved setting. Repeated
// calls of TickUpdateCheck start the check and later collect its result, which stops the timer,
// enables the menu item and opens a TNewVer. The notice is not handed back, so it is looked up
// among the top-level widgets. The menu item is then triggered, and the value that
// SwitchUpdateNotifications stores is read from a key store in a temporary folder.
TEST(ServiceWindowsTest, TimerRunsOneCheckAndOpensTheNotice) {
    std::string folder = (std::filesystem::temp_directory_path() / "pelmark-ui-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    SharedServer().Reset({{"body_hex", Hex("<version>2.0</version>\n<url>https://dl.example/p</url>"
                                           "\n\n<result>0</result>")}});
    UpdateCheckEnvironment check = DefaultUpdateCheckEnvironment(
        u"Korvane - Pelmark", u"1.1", [] { return std::u16string(u"en-US"); });
    // These three replace defaults: the check now talks to the loopback server, trusts its
    // certificate and keeps its values in the temporary folder.
    check.host = SharedServer().Host();
    check.storeRoot = folder;
    check.channel.extraTrustedCertificates = SharedServer().TrustedCertificate();
    ServiceWindowEnvironment windows;
    windows.appProduct = QStringLiteral("Pelmark");

    QTimer TimerChecker;
    TimerChecker.setInterval(1000);
    TimerChecker.start();
    QAction UpdateNotifications1(QStringLiteral("Update Notifications"));
    UpdateNotifications1.setCheckable(true);
    UpdateNotifications1.setChecked(true);
    UpdateNotifications1.setEnabled(false);

    // The ticks come by hand here; the program's timer gives one a second.
    for (int tick = 0; tick < 2000 && TimerChecker.isActive(); ++tick) {
        // The loop ends when a tick stops the timer, or after 2000 rounds of 10 ms, about twenty
        // seconds. The request count below shows that the many ticks start just one check.
        TickUpdateCheck(&TimerChecker, &UpdateNotifications1, check, windows);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(TimerChecker.isActive());
    EXPECT_TRUE(UpdateNotifications1.isEnabled());
    EXPECT_TRUE(UpdateNotifications1.isChecked());
    EXPECT_EQ(SharedServer().Requests().size(), 1u);

    TNewVer* notice = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<TNewVer*>(widget)) notice = found;
    }
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->Label2->text(), QStringLiteral("Click to download Pelmark 2.0"));
    notice->TimerStartTimer();
    EXPECT_TRUE(notice->isVisible());

    // A checkable item has flipped its mark before the handler runs.
    QObject::connect(&UpdateNotifications1, &QAction::triggered,
                     [&] { SwitchUpdateNotifications(&UpdateNotifications1); });
    UpdateNotifications1.trigger();
    EXPECT_FALSE(UpdateNotifications1.isChecked());
    const KeyStore settings =
        KeyStore::OpenOrCreate(folder, UpdateSettingsKeyPath(u"Korvane - Pelmark"))
            .Subkey(u"Settings");
    // trigger() unchecks the item first, so the handler sees it unchecked and stores "0"; the
    // second trigger stores "1".
    EXPECT_EQ(settings.ReadString(u"ShowUpdate"), u"0");
    UpdateNotifications1.trigger();
    EXPECT_EQ(settings.ReadString(u"ShowUpdate"), u"1");

    // The test takes over the notice it found, so that it does not stay among the top-level
    // widgets.
    delete notice;
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pelmark::services
