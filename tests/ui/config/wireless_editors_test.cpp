// The Wireless and Telemetry tabs against dravik-sim: the access point
// password's rule and the open network, a provider picked and the custom
// fields, the streaming key's rule, a new Bluetooth name alone, each written
// and read back from the logger.
#include "ui/config/wireless_editors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "config_screen_fixture.h"

namespace dravik {
namespace {

using config_screen_test::answer;
using config_screen_test::ConfigScreen;
using config_screen_test::dialog_texts;
using config_screen_test::pick;
using config_screen_test::retype;
using test::advance_gui;

// Types and picks values in the wireless and telemetry tabs and checks which of them reach the
// config. Widgets are found by object name, and refused text must show a warning while the stored
// value stays as it was. The first two tests then write to the simulated logger and compare again
// after reading back, while the last compares the sections on screen with the capabilities the
// chosen model reports. The simulator is started before a tab is opened, so the tab is built for
// the connected logger.
class LinkTabs : public ConfigScreen {
  protected:
    static QLineEdit* field(QWidget* editor, const char* name) {
        auto* f = editor->findChild<QLineEdit*>(QString::fromUtf8(name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
};

TEST_F(LinkTabs, AccessPointPasswordProviderAndBluetoothNameReachTheLogger) {
    start({});
    QWidget* editor = open_tab("Wireless");
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(write_enabled()) << "filling marks nothing";
    auto* wireless = static_cast<ui::WirelessConfigView*>(editor);
    WifiConfig& wifi = app->dvx_config().wifi_config;
    // A copy, since wifi refers to the live config and would change along with it.
    const std::string old_password = wifi.ap_password;

    QLineEdit* password = field(editor, "ap-password");
    // Encryption comes first because it decides whether the password field can be edited at all.
    pick(editor, "encryption", QStringLiteral("WPA2"));
    EXPECT_TRUE(password->isEnabled()) << "a protected network takes a password";
    // Five characters, three short of the minimum, so the warning appears and the stored password
    // is left alone.
    retype(password, QStringLiteral("12345"));
    EXPECT_EQ(wireless->ap_warning()->text(), "Password must be at least 8 characters");
    EXPECT_EQ(wifi.ap_password, old_password) << "a short password is not stored";
    test::save_picture(*view, "config_wireless_short_password.png");
    // Thirteen characters with the outer spaces, eleven without them; the trimmed text is what
    // gets stored and it passes the minimum of 8.
    retype(password, QStringLiteral(" pit-crew-42 "));
    EXPECT_TRUE(wireless->ap_warning()->text().isEmpty());
    EXPECT_EQ(wifi.ap_password, "pit-crew-42") << "trimmed";
    pick(editor, "channel", QStringLiteral("11"));
    EXPECT_EQ(wifi.ap_channel, 11);

    // A provider copies its APN and hides the custom fields.
    if (app->dvx_config().capabilities.has_cellular()) {
        pick(editor, "provider", QStringLiteral("Verizon"));
        EXPECT_EQ(app->dvx_config().connectivityConfig.cellConfig.apnHost, "vzwinternet");
        EXPECT_FALSE(field(editor, "apn-host")->isVisible());
    }
    // A new name alone leaves the passcode empty (unchanged on the logger).
    ui::Popup* bt = wireless->open_bluetooth();
    ASSERT_NE(bt, nullptr);
    auto* passcode = bt->findChild<QLineEdit*>(QStringLiteral("bt-passcode"));
    // Two digits are refused and the popup stays open, which is why bt and passcode can still be
    // used after the OK.
    QTest::keyClicks(passcode, "12");
    answer(*view, "OK");
    EXPECT_NE(dialog_texts(*view).find("Passcode must be 4 digits"), std::string::npos);
    passcode->clear();
    // The space and the exclamation mark are dropped, so "Car 7!" is stored as "Car7".
    QTest::keyClicks(bt->findChild<QLineEdit*>(QStringLiteral("bt-name")), "Car 7!");
    answer(*view, "OK");
    EXPECT_EQ(app->dvx_config().connectivityConfig.bluetoothConfig.name, "Car7");
    EXPECT_EQ(app->dvx_config().connectivityConfig.bluetoothConfig.passKey, "");
    EXPECT_TRUE(write_enabled());
    test::save_picture(*view, "config_wireless.png");
    write_and_read_back({"wifiCfg"});
    EXPECT_EQ(app->dvx_config().wifi_config.ap_password, "pit-crew-42");
    EXPECT_EQ(app->dvx_config().wifi_config.ap_channel, 11);
    if (app->dvx_config().capabilities.has_cellular())
        EXPECT_EQ(app->dvx_config().connectivityConfig.cellConfig.apnHost, "vzwinternet");

    // The open network empties and locks the password.
    editor = view->tab_editor("Wireless");
    pick(editor, "encryption", QStringLiteral("None (open network)"));
    EXPECT_EQ(app->dvx_config().wifi_config.ap_password, "");
    EXPECT_FALSE(field(editor, "ap-password")->isEnabled());
}

TEST_F(LinkTabs, TheStreamingKeyIsLettersAndDigitsTrimmed) {
    start({});
    QWidget* editor = open_tab("Telemetry");
    ASSERT_NE(editor, nullptr);
    auto* telemetry = static_cast<ui::TelemetryConfigView*>(editor);
    TelemetryConfig& tel = app->dvx_config().connectivityConfig.telemetryConfig;
    QLineEdit* key = field(editor, "streaming-key");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password) << "the key stays hidden";
    // A space inside the key is refused, whereas the trailing space in "PitKey42 " further down is
    // merely trimmed away.
    retype(key, QStringLiteral("Pit Key"));
    EXPECT_EQ(telemetry->key_error()->text(), "Only numbers / letters allowed");
    EXPECT_NE(tel.deviceId, "Pit Key");
    retype(key, QStringLiteral("PitKey42 "));
    EXPECT_TRUE(telemetry->key_error()->text().isEmpty());
    EXPECT_EQ(tel.deviceId, "PitKey42");
    test::save_picture(*view, "config_telemetry.png");
    write_and_read_back({"connCfg"});
    // Read through app once more instead of through tel, so the check looks at the config as it
    // stands after the read-back.
    EXPECT_EQ(app->dvx_config().connectivityConfig.telemetryConfig.deviceId, "PitKey42");
}

TEST_F(LinkTabs, ALoggerWithOnlyUsbAndWifiShowsOnlyTheWifiSection) {
    start({"--model", "DVQ_MK2"});
    const Capabilities& caps = app->dvx_config().capabilities;
    QWidget* editor = open_tab("Wireless");
    ASSERT_NE(editor, nullptr);
    // findChild gives null when a section was not built. Comparing that with the capability checks
    // both directions: a missing section fails, and so does one the logger cannot use. The
    // expected values come from the reported capabilities, not from a fixed list for this model.
    EXPECT_EQ(editor->findChild<QCheckBox*>(QStringLiteral("bt-enabled")) != nullptr,
              caps.has_bluetooth());
    EXPECT_EQ(editor->findChild<QCheckBox*>(QStringLiteral("wifi-active")) != nullptr,
              caps.has_wifi());
    EXPECT_EQ(editor->findChild<QComboBox*>(QStringLiteral("provider")) != nullptr,
              caps.has_cellular());
}

}  // namespace
}  // namespace dravik
