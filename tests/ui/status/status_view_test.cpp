// "System Status": its menu in the screen's order, each section's rows as the
// status message gives them, a broken section kept apart, COPY and LOGIN.
#include "ui/status/status_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "cloud_screen_helpers.h"
#include "core/logging.h"
#include "gui_test_app.h"

namespace dravik {
namespace {

using json = nlohmann::ordered_json;

// Input shared by the tests. "foo" stands for a section the view has no title for: its raw key
// becomes the menu entry.
const json kStatus = json::parse(R"({"status": {
    "system": {"ver_major": 2, "ver_minor": 12, "ver_bugfix": 1, "serial": "0417", "uptime": 3723000},
    "GPS": {"init": 1, "qual": 3, "lat": 47.22, "lon": 14.76, "sats": 11, "DOP": 0.8},
    "cell": {"init": 4, "IMEI": "354173279332239", "sig_str": 12, "number": "", "state": "REGISTERED"},
    "wifi": {"initialized": 1, "ap": {"active": true}, "client": {"active": false}},
    "foo": {"bar": 1}
}})");

// Labels are read in row order, so comparing the whole list checks the order of the entries as
// well as their texts.
QStringList menu_labels(const ui::StatusView& view) {
    QStringList out;
    for (int i = 0; i < view.menu()->count(); ++i) out << view.menu()->item(i)->text();
    return out;
}

std::string cell(const ui::StatusView& view, int row, int column) {
    const auto* item = view.table()->item(row, column);
    return item ? item->text().toStdString() : std::string("<none>");
}

TEST(StatusView, TheMenuAndEachSectionAsTheStatusGivesThem) {
    test::gui_app();
    auto* view = new ui::StatusView(nullptr, nullptr);
    test::WidgetHost host(view);
    // Before any status arrives the menu holds just the two entries that don't come from the
    // message.
    EXPECT_EQ(menu_labels(*view), (QStringList{"Application", "Vantor"}));
    view->show_status(kStatus);
    const QStringList all{"Application", "Vantor", "Device", "GPS", "Cellular", "WiFi", "foo"};
    EXPECT_EQ(menu_labels(*view), all);
    // This message brings a section the menu lacks and omits those it has, so a menu rebuilt from
    // it would differ either way.
    view->show_status(json::parse(R"({"status": {"bt": {"init": 1}}})"));
    EXPECT_EQ(menu_labels(*view), all) << "later messages leave the menu alone";
    // Puts the full data back, since the message before it held nothing but "bt" and the sections
    // below are read from kStatus.
    view->show_status(kStatus);

    ASSERT_TRUE(view->select("Cellular"));
    EXPECT_EQ(view->header()->text(), "Cellular");
    // Rows do not follow the key positions in the message: sig_str is the third key of "cell" yet
    // stands in row 3, the fourth row.
    EXPECT_EQ(cell(*view, 3, 0), "Signal strength");
    EXPECT_EQ(cell(*view, 3, 1), "OK");
    EXPECT_EQ(cell(*view, 5, 1), "Registered");
    ASSERT_TRUE(view->select("WiFi"));
    // The comparison is exact, so the trailing space belongs to the expected text.
    EXPECT_EQ(cell(*view, 2, 1), "Disabled ");
    ASSERT_TRUE(view->select("Device"));
    // The uptime is in milliseconds: 3723000 is 3723 s, which is 3600 + 2 * 60 + 3, hence 1:02:03.
    EXPECT_EQ(cell(*view, 2, 1), "1:02:03");
    test::save_picture(host.window, "status_device.png");
    ASSERT_TRUE(view->select("foo"));
    EXPECT_EQ(cell(*view, 0, 0), "bar");
    EXPECT_EQ(cell(*view, 0, 1), "1");
    for (const QSize size : {QSize(800, 480), QSize(1280, 800)}) {
        host.window.resize(size);
        ASSERT_TRUE(view->select("GPS"));
        test::save_picture(host.window, "status_gps_" + std::to_string(size.width()) + ".png");
    }
}

TEST(StatusView, ABrokenSectionShowsWhyAndTheOthersStayWhole) {
    test::gui_app();
    auto* view = new ui::StatusView(nullptr, nullptr);
    test::WidgetHost host(view);
    json bad = kStatus;
    // The two defects differ in effect: a missing key costs the whole section its rows, while a
    // value of the wrong kind spoils only its own cell.
    bad["status"]["GPS"].erase("sats");
    bad["status"]["system"]["uptime"] = "a while";
    view->show_status(bad);
    ASSERT_TRUE(view->select("GPS"));
    EXPECT_EQ(view->error_label()->text(), "This section cannot be shown: it has no \"sats\"");
    EXPECT_EQ(view->table()->rowCount(), 0);
    test::save_picture(host.window, "status_bad_data.png");
    ASSERT_TRUE(view->select("Device"));
    EXPECT_EQ(cell(*view, 2, 1), "a while") << "a value of the wrong kind shows as it came";
    ASSERT_TRUE(view->select("Cellular"));
    EXPECT_EQ(cell(*view, 3, 1), "OK");
    // The error text belongs to the selected section, so moving from GPS to a whole section has to
    // empty the label.
    EXPECT_TRUE(view->error_label()->text().isEmpty());
}

TEST(StatusView, CopyPutsTheLogOnTheClipboardAndLoginAsksForIt) {
    test::gui_app();
    auto* view = new ui::StatusView(nullptr, nullptr);
    test::WidgetHost host(view);
    EXPECT_EQ(view->header()->text(), "Application");
    test::save_picture(host.window, "status_waiting.png");
    log::init(log::Options{});  // the records COPY takes
    log::info("StatusViewTest: the line to find");
    QTest::mouseClick(view->copy_button(), Qt::LeftButton);
    EXPECT_NE(QApplication::clipboard()->text().indexOf("StatusViewTest: the line to find"), -1);
    EXPECT_TRUE(QApplication::clipboard()->text().endsWith("\r\n"));
    EXPECT_TRUE(test::popup_with(host.window, "Application log copied to clipboard"));
    // Dismissed so that the popup is not left over the window for the clicks and the picture that
    // follow.
    test::popup_with(host.window, "Application log copied to clipboard")->dismiss();

    int logins = 0;
    view->on_login_request = [&] { ++logins; };
    ASSERT_TRUE(view->select("Vantor"));
    ASSERT_TRUE(view->account_button()->isVisible());
    // No login was made in this test, so the section offers LOGIN; the click is only reported
    // through on_login_request.
    EXPECT_EQ(view->account_button()->text(), "LOGIN");
    EXPECT_EQ(cell(*view, 0, 1), "Not logged in");
    QTest::mouseClick(view->account_button(), Qt::LeftButton);
    EXPECT_EQ(logins, 1);
    auto* logo = view->findChild<QLabel*>(QStringLiteral("vantor logo"));
    ASSERT_NE(logo, nullptr);
    // isVisible is true only when every ancestor is shown too, so this also needs the host window
    // to be on screen.
    EXPECT_TRUE(logo->isVisible());
    EXPECT_FALSE(logo->pixmap().isNull()) << "the service's logo";
    test::save_picture(host.window, "status_vantor.png");
    ASSERT_TRUE(view->select("Application"));
    EXPECT_FALSE(logo->isVisible());
}

}  // namespace
}  // namespace dravik
