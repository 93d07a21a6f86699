// Pictures of the preset screens against the local cloud service: previews in
// the list and the detail, the author's avatar, a preview chosen with CHANGE
// and saved, and the user's token kept to the service's own addresses.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "cloud/vantor_api.h"
#include "cloud_screen_helpers.h"
#include "core/dravik_user_prefs.h"
#include "core/pref_keys.h"
#include "gui_test_app.h"
#include "support/test_support.h"
#include "ui/foundation/file_dialogs.h"
#include "ui/foundation/popup.h"
#include "ui/presets/preset_views.h"
#include "ui/presets/preset_widgets.h"

namespace dravik {
namespace {

using test::cloud_log_in;
using test::popup_with;
using test::pump;
using Host = test::WidgetHost;

// Accepts null, so the result of findChild() can be passed straight in while a card is still being
// filled.
bool has_picture(const QLabel* label) { return label && !label->pixmap().isNull(); }

class PresetPictures : public test::CloudSuite {
  protected:
    // Runs once before the first test of the suite, not before each, so the tests share one
    // service and whatever has been saved on it.
    static void SetUpTestSuite() { start_cloud(); }
};

TEST_F(PresetPictures, PreviewsShowInTheListAndTheDetailWithItsAuthorAndAvatar) {
    auto vantor = cloud_log_in("demo@dravik.local");
    auto* browser = new ui::PresetBrowserView("dvk_dash", vantor, nullptr);
    Host host(browser);
    browser->tabs()->setCurrentWidget(browser->shared());
    // The seeded pages' previews need the token: the service refuses them without.
    ASSERT_TRUE(pump([&] {
        // Fetched anew on each round, because the list stays empty until the service has answered.
        // The check for empty must come first, as entries[0] is read right after it.
        const auto entries = browser->shared()->entries();
        return !entries.empty() && has_picture(entries[0]->preview());
    }));
    test::save_picture(host.window, "presets_list_previews.png");

    QTest::mouseClick(browser->shared()->entries()[0], Qt::LeftButton);
    ui::Popup* detail = nullptr;
    // The lambda sets detail by reference, so the pointer found in the successful round is the one
    // used after the wait.
    ASSERT_TRUE(pump([&] {
        detail = popup_with(host.window, QStringLiteral("Dash page 1"));
        if (!detail) return false;
        auto* card = detail->card();
        return has_picture(card->findChild<QLabel*>("preview")) &&
               has_picture(card->findChild<QLabel*>("avatar")) &&
               !card->findChild<QLabel*>("author")->text().isEmpty();
    }));
    EXPECT_EQ(detail->card()->findChild<QLabel*>("author")->text(), "demo");
    test::save_picture(host.window, "preset_detail_author.png");
}

// A small server plays the foreign address and keeps the raw request, so the headers can be
// checked exactly as they were sent.
TEST_F(PresetPictures, TheTokenGoesOnlyToTheServicesOwnAddresses) {
    auto vantor = cloud_log_in("demo@dravik.local");
    // Another origin: the same host on another port.
    QTcpServer other;
    // No port is given, so the system picks a free one; serverPort() supplies it for the address
    // below.
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
    QByteArray request;
    QObject::connect(&other, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = other.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&request, socket] {
            // A request may arrive in several pieces. They are collected until the blank line that
            // ends the headers, and only then is it answered.
            request += socket->readAll();
            if (!request.contains("\r\n\r\n")) return;
            // The refusal makes the label fall back to "No preview", which gives the test a
            // definite end to wait for.
            socket->write(
                "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
    });
    QLabel label;
    // The logged-in API object is passed on purpose: a token is at hand, so its absence from the
    // request is down to the address.
    ui::fetch_image("http://127.0.0.1:" + std::to_string(other.serverPort()) + "/preview.png",
                    &label, {96, 64}, vantor.get());
    ASSERT_TRUE(pump([&] { return label.text() == "No preview" && request.contains("\r\n\r\n"); }));
    EXPECT_TRUE(request.startsWith("GET /preview.png")) << request.toStdString();
    // Header names may be written in any case, so the request is compared in lower case.
    EXPECT_FALSE(request.toLower().contains("authorization")) << request.toStdString();
}

TEST_F(PresetPictures, ChangeTakesAPictureFromThePresetFolderAndTheSaveSendsIt) {
    auto vantor = cloud_log_in("demo@dravik.local");
    test::TempDir data, pictures;
    DravikUserPrefs prefs{data.path(), data.path()};
    prefs.load();
    // The file chooser opens in the folder kept under this key, as checked further down.
    prefs.set(prefs::kPresetFileDir, pictures.path());
    // Twice as wide as high and in a single colour, so both proportions and content can be
    // recognised after the trip through the service.
    QImage green(800, 400, QImage::Format_RGB32);
    green.fill(QColor(20, 200, 40));
    ASSERT_TRUE(green.save(QString::fromStdString(pictures.file("green.png"))));
    // It has the right ending but no image inside, so it can be picked in the list and fails only
    // when loaded.
    test::write_text(pictures.file("broken.png"), "this is no picture");

    auto* save = new ui::PresetSaveView("dvk_dash", vantor,
                                        {{"dash_type", "flowgauge"}, {"gauges", {}}}, QImage());
    save->set_prefs(&prefs);
    Host host(save);
    QTest::mouseClick(save->new_button(), Qt::LeftButton);
    ui::Popup* editor = popup_with(host.window, "Save");
    ASSERT_TRUE(editor);
    auto* preview = editor->card()->findChild<QLabel*>("preview");
    // The view was given an empty QImage, so there is nothing to show until a picture is chosen.
    EXPECT_EQ(preview->text(), "No preview");
    QTest::mouseClick(editor->card()->findChild<QPushButton*>("CHANGE"), Qt::LeftButton);
    ui::Popup* chooser = popup_with(host.window, "Select Preview Image");
    ASSERT_TRUE(chooser);
    auto* files = chooser->findChild<ui::FileBrowser*>();
    ASSERT_TRUE(files);
    EXPECT_EQ(files->folder(), pictures.path());

    // Nothing is selected yet: the chooser asks for a file and stays open, so the same chooser is
    // used for the next two attempts.
    QTest::mouseClick(chooser->button("SELECT"), Qt::LeftButton);
    ASSERT_TRUE(popup_with(host.window, "Please select a file to open"));
    popup_with(host.window, "Please select a file to open")->dismiss();

    ASSERT_TRUE(files->select_name("broken.png"));
    QTest::mouseClick(chooser->button("SELECT"), Qt::LeftButton);
    const QString bad = "Error loading preview image: please ensure the image file is valid";
    ASSERT_TRUE(popup_with(host.window, bad));
    test::save_picture(host.window, "preset_preview_bad_file.png");
    popup_with(host.window, bad)->dismiss();
    // A file that cannot be loaded leaves the preview as it was.
    EXPECT_EQ(preview->text(), "No preview");

    ASSERT_TRUE(files->select_name("green.png"));
    QTest::mouseClick(chooser->button("SELECT"), Qt::LeftButton);
    // The chooser closes only after this delay, so checking for its absence straight after the
    // click would be too early.
    test::advance_gui(ui::ANSWER_DELAY_MS);
    EXPECT_FALSE(popup_with(host.window, "Select Preview Image"));
    EXPECT_TRUE(has_picture(preview));
    EXPECT_EQ(prefs.get(prefs::kPresetFileDir), pictures.path());
    test::save_picture(host.window, "preset_preview_changed.png");

    editor->card()->findChild<QLineEdit*>("name")->setText("Green preview");
    QTest::mouseClick(editor->button("SAVE"), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return popup_with(host.window, "Saved") != nullptr; }));

    // At the service: the chosen picture, in its proportions, as the preview.
    const auto mine = test::my_presets(*vantor, "dvk_dash", "Green preview");
    ASSERT_EQ(mine.size(), 1u);
    QLabel served;
    // The limit is larger than the 800 by 400 original, so it does not force the picture down in
    // size.
    ui::fetch_image(mine[0].text("preview_image_url"), &served, {1000, 1000}, vantor.get());
    // Ends on failure as well as on success, so a refused picture is reported by the next line
    // instead of by a timeout.
    ASSERT_TRUE(pump([&] { return has_picture(&served) || served.text() == "No preview"; }));
    ASSERT_TRUE(has_picture(&served));
    const QImage image = served.pixmap().toImage();
    // Holds for any 2:1 size: 800 * 2 and 400 * 4 are both 1600.
    EXPECT_EQ(image.width() * 2, image.height() * 4) << "the picture's proportions are kept";
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    // The fill was (20, 200, 40). The wide margins allow for small colour shifts from scaling or
    // compression and still tell green from anything else.
    EXPECT_GT(middle.green(), 150);
    EXPECT_LT(middle.red(), 80);
}

}  // namespace
}  // namespace dravik
