// The load and save dialogs over a real temporary folder: what is listed,
// moving through folders, the answers and their delays, and folders that
// cannot be read.
#include "ui/foundation/file_dialogs.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "gui_test_app.h"
#include "support/test_support.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/value_field.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::advance_gui;

// A folder with known contents and a window to open dialogs on. The member order matters: the
// application exists before the window, and the window is destroyed before the folder object.
struct Fixture {
    bool app_ready = (test::gui_app(), true);
    test::TempDir dir;
    QMainWindow window;
    Fixture() {
        // Two names match *.json and one does not; the one with a tag in it tests that names are
        // shown literally. Each stream is a temporary, so its file is written and closed by the
        // end of the statement.
        for (const char* f : {"race1.json", "<img src=x>.json", "notes.txt"})
            std::ofstream(dir.file(f)) << "{}";
        // Has to come before wet.json is written, as opening a stream does not create missing
        // folders.
        fs::create_directory(dir.file("presets"));
        std::ofstream(dir.file("presets/wet.json")) << "{}";
        window.resize(1024, 576);
        window.setCentralWidget(new QWidget);
        window.show();
    }
    QWidget* anchor() { return window.centralWidget(); }
};

// Keeps the order of the rows, so comparing the result checks the sorting as well as the contents.
QStringList shown(const ui::FileBrowser* browser) {
    QStringList names;
    for (int i = 0; i < browser->list()->count(); ++i) names << browser->list()->item(i)->text();
    return names;
}

TEST(FileDialogs, LoadListsMatchingFilesAndClosesOnlyWhenAccepted) {
    Fixture f;
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
    // Captured by reference, so the test can change the callback's answer between two presses.
    bool accept = false;
    QPointer<ui::Popup> popup = ui::show_loadfile_dialog(
        f.anchor(), "Load Preset", f.dir.path(), {"*.json"},
        [&](const std::string& folder, const std::vector<std::string>& sel) {
            calls.emplace_back(folder, sel);
            return accept;
        });
    // With whole-number division this is 921 x 403: 92160 / 100 and 40320 / 100, both cut off.
    EXPECT_EQ(popup->card()->size(), QSize(1024 * 90 / 100, 576 * 70 / 100));
    auto* browser = popup->findChild<ui::FileBrowser*>();
    ASSERT_TRUE(browser);
    // The way up comes first, then folders with a trailing slash, then the matching files; "<"
    // sorts before "r". notes.txt is left out by the filter.
    EXPECT_EQ(shown(browser), (QStringList{"../", "presets/", "<img src=x>.json", "race1.json"}));
    // By default a QLabel guesses whether its text is markup, and a file name containing a tag
    // could be drawn as HTML.
    for (auto* label : popup->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    ASSERT_TRUE(browser->select_name("race1.json"));
    test::save_picture(f.window, "file_dialog_load.png");

    QTest::mouseClick(popup->button("SELECT"), Qt::LeftButton);
    // The callback runs within the click itself; only the closing is delayed. It gets the folder
    // and the full paths, not bare names.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, f.dir.path());
    EXPECT_EQ(calls[0].second, std::vector<std::string>{f.dir.file("race1.json")});
    // Twice the 500 ms closing delay, so a close wrongly started by the refused answer would have
    // happened by now.
    advance_gui(1000);
    EXPECT_TRUE(popup) << "on_select answered false: the dialog stays";

    accept = true;
    QTest::mouseClick(popup->button("SELECT"), Qt::LeftButton);
    // Checks both sides of the delay: still visible at 499 ms, gone at 500.
    advance_gui(499);
    EXPECT_TRUE(popup && popup->isVisible());
    advance_gui(1);
    EXPECT_FALSE(popup);

    QPointer<ui::Popup> cancelled =
        ui::show_loadfile_dialog(f.anchor(), "Load", f.dir.path(), {}, [&](auto&, auto&) {
            ADD_FAILURE() << "CANCEL must not select";
            return true;
        });
    // CANCEL has no delay, so a single event loop pass is enough for the dialog to go.
    QTest::mouseClick(cancelled->button("CANCEL"), Qt::LeftButton);
    advance_gui(0);
    EXPECT_FALSE(cancelled);
}

TEST(FileDialogs, BrowsingMovesThroughFolders) {
    Fixture f;
    std::string folder;
    auto* popup = ui::show_loadfile_dialog(
        f.anchor(), "Load", f.dir.path(), {"*.json"},
        [&](const std::string& at, const std::vector<std::string>& sel) {
            folder = at;
            EXPECT_EQ(sel, std::vector<std::string>{f.dir.file("presets/wet.json")});
            return true;
        });
    auto* browser = popup->findChild<ui::FileBrowser*>();
    // A tap on the folder's row moves into it.
    auto* row = browser->list()->item(1);
    // Item views take mouse events on their viewport, and visualItemRect() is in viewport
    // coordinates, so the click is sent there. Row 0 is "../", which makes row 1 the presets
    // folder.
    QTest::mouseClick(browser->list()->viewport(), Qt::LeftButton, {},
                      browser->list()->visualItemRect(row).center());
    advance_gui(0);
    EXPECT_EQ(browser->folder(), f.dir.file("presets"));
    EXPECT_EQ(browser->folder_label()->text(), QString::fromStdString(f.dir.file("presets")));
    EXPECT_EQ(shown(browser), (QStringList{"../", "wet.json"}));
    ASSERT_TRUE(browser->select_name("wet.json"));
    QTest::mouseClick(popup->button("SELECT"), Qt::LeftButton);
    // Set by the callback during the click. The dialog is still open for its closing delay, which
    // is why the browser can be used in the next step.
    EXPECT_EQ(folder, f.dir.file("presets"));
    ASSERT_TRUE(browser->enter(".."));
    advance_gui(0);
    // Compared as paths and not as strings, so a doubled separator left by going up makes no
    // difference.
    EXPECT_EQ(fs::path(browser->folder()), fs::path(f.dir.path()));
    // Lets the accepted dialog finish closing before the fixture is torn down.
    advance_gui(500);
}

TEST(FileDialogs, NameThatIsNotUtf8StillOpensThatFile) {
    Fixture f;
    // The byte E9 would open a three-byte UTF-8 sequence, but a dot follows it, so the name is not
    // valid UTF-8. The dot is no hex digit either, so it also ends the escape.
    const std::string latin1 = "caf\xE9.json";  // a Latin-1 name from an old card reader
    std::ofstream(f.dir.file(latin1)) << "{}";
    std::vector<std::string> chosen;
    auto* popup =
        ui::show_loadfile_dialog(f.anchor(), "Load", f.dir.path(), {"*.json"},
                                 [&](const std::string&, const std::vector<std::string>& sel) {
                                     chosen = sel;
                                     return true;
                                 });
    auto* browser = popup->findChild<ui::FileBrowser*>();
    // The four rows of the plain fixture plus the new file: a name that cannot be decoded is still
    // listed.
    EXPECT_EQ(browser->list()->count(), 5);
    ASSERT_TRUE(browser->select_name(latin1));
    QTest::mouseClick(popup->button("SELECT"), Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1u);
    // A path rebuilt from the displayed text would name a file that does not exist, as decoding
    // replaces the bad byte. The original bytes have to be kept beside the row and returned.
    EXPECT_EQ(chosen[0], f.dir.file(latin1));
    EXPECT_TRUE(fs::exists(chosen[0]));
    advance_gui(500);
}

TEST(FileDialogs, UnreadableFolderShowsWhyAndCanGoUp) {
    Fixture f;
    // The fixture never creates "missing", so reading the folder fails as soon as the dialog
    // opens.
    auto* popup = ui::show_loadfile_dialog(f.anchor(), "Load", f.dir.file("missing"), {"*.json"},
                                           [](auto&, auto&) { return false; });
    auto* browser = popup->findChild<ui::FileBrowser*>();
    // isVisibleTo() asks whether the label would show when the popup does, so the result does not
    // depend on the window being on screen.
    EXPECT_TRUE(browser->error_label()->isVisibleTo(popup));
    EXPECT_TRUE(browser->error_label()->text().startsWith("Cannot read folder"))
        << browser->error_label()->text().toStdString();
    // The way up stays in the list even when reading fails, otherwise the user could only cancel.
    EXPECT_EQ(shown(browser), QStringList{"../"});
    test::save_picture(f.window, "file_dialog_unreadable.png");
    ASSERT_TRUE(browser->enter(".."));
    advance_gui(0);
    EXPECT_FALSE(browser->error_label()->isVisibleTo(popup));
    // Back in the fixture's folder: "../", "presets/" and the two JSON files.
    EXPECT_EQ(browser->list()->count(), 4);
    popup->dismiss();
}

TEST(FileDialogs, SaveJoinsFolderAndNameThenClosesAndCallsTheSaver) {
    Fixture f;
    std::vector<std::string> saved;
    // The saver gets the joined path and a function to call when it is done; this one writes the
    // file and reports back at once.
    QPointer<ui::Popup> popup = ui::show_savefile_dialog(
        f.anchor(), "Save Preset", f.dir.path(), {"*.json"},
        [&](const std::string& path, std::function<void()> save_complete) {
            saved.push_back(path);
            std::ofstream(path) << "{}";
            save_complete();
        },
        "session.json");
    auto* name = popup->findChild<ui::TextValueField*>("filename");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "session.json");
    test::save_picture(f.window, "file_dialog_save.png");

    name->clear();  // no name: nothing happens
    QTest::mouseClick(popup->button("SELECT"), Qt::LeftButton);
    // Longer than the 500 ms delay, so a save or a close wrongly started by the empty name would
    // show up here.
    advance_gui(1000);
    EXPECT_TRUE(popup);
    EXPECT_TRUE(saved.empty());

    // Tapping a listed file takes its name.
    auto* browser = popup->findChild<ui::FileBrowser*>();
    ASSERT_TRUE(browser->select_name("race1.json"));
    EXPECT_EQ(name->text(), "race1.json");
    // The field decides, not the selected row: race1.json is still the last file picked, but
    // new.json is what gets saved.
    name->setText("new.json");
    QTest::mouseClick(popup->button("SELECT"), Qt::LeftButton);
    advance_gui(499);
    // Unlike loading, where the callback runs on the press, the saver is called only once the
    // delay has passed, together with the closing.
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(popup);
    advance_gui(1);
    EXPECT_FALSE(popup);
    EXPECT_EQ(saved, std::vector<std::string>{f.dir.file("new.json")});
    EXPECT_TRUE(fs::exists(f.dir.file("new.json")));
}

}  // namespace
}  // namespace dravik
