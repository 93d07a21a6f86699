// "PRESETS" of a configuration editor: its three choices, each acting half a
// second later, the import window handing a system preset to the owner, the
// save window taking the owner's content, and the log-in buttons while nobody
// is logged in. The browser's "System" list follows a library that changed
// while it was hidden.
#include "ui/presets/presets_button.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include "cloud_screen_helpers.h"
#include "gui_test_app.h"
#include "library/preset_manager.h"
#include "support/test_support.h"
#include "ui/foundation/popup.h"
#include "ui/presets/preset_views.h"
#include "ui/presets/preset_widgets.h"
#include "ui/vantor/icon_login_button.h"

namespace dravik {
namespace {

using test::popup_with;

// The id is set by the test because it is what the import callback gets: 42 goes in here and 42
// must come out there.
Preset can_preset(std::int64_t id, const std::string& name) {
    Preset p;
    p.mapping_id = id;
    p.name = name;
    p.notes = "Engine speed and throttle";
    p.mapping_type = "can";
    p.mapping = {{"canChanCfg", {{"enabled", 1}}}};
    return p;
}

// Finds the first visible entry of that name, or null. Skipping hidden ones lets a null mean "the
// user cannot see it", which the tests use to check for absence. Check the result before clicking
// on it.
ui::PresetEntry* entry_named(QWidget* in, const QString& name) {
    for (auto* e : in->findChildren<ui::PresetEntry*>())
        if (e->accessibleName() == name && e->isVisible()) return e;
    return nullptr;
}

// The order of the members matters: the manager is given the paths of both directories, so they
// must be created before it and outlive it. Its service address is on the local machine, which
// keeps the tests away from the public network.
struct Library {
    test::TempDir data, base;
    PresetManager presets{data.path(), base.path(), "http://127.0.0.1:1"};
};

TEST(PresetsButton, ChoicesActHalfASecondLaterAndOpenTheirWindows) {
    test::gui_app();
    Library library;
    library.presets.add_preset(can_preset(42, "Engine CAN basics"));
    auto* editor = new QWidget;
    auto* layout = new QVBoxLayout(editor);
    auto* source = new QLabel(QStringLiteral("The CAN channels"), editor);
    layout->addWidget(source, 1);
    auto* button = new ui::PresetsButton("can", QStringLiteral("CAN"), nullptr, &library.presets,
                                         source, editor);
    layout->addWidget(button);
    test::WidgetHost host(editor);

    // The texts are checked in order, and with ASSERT, because choose() goes by position: 0
    // imports, 1 saves and 2 manages. A reordered menu would make the rest of the test press the
    // wrong choice.
    QStringList texts;
    for (QAction* a : button->choices()->actions()) texts << a->text();
    ASSERT_EQ(texts, (QStringList{"Import CAN preset", "Save CAN preset", "Manage CAN presets"}));
    const auto choose = [&](int i) { button->choices()->actions()[i]->trigger(); };

    // Import: the window opens after the answer delay; a chosen system preset reaches the owner.
    std::vector<std::int64_t> imported;
    // Returning true tells the window that the preset was taken and that it may close. False keeps
    // it open, as the next test shows.
    button->on_import_system_preset = [&](std::int64_t id) {
        imported.push_back(id);
        return true;
    };
    choose(0);
    // One millisecond before the delay ends nothing may show; the next one opens the window.
    test::advance_gui(ui::ANSWER_DELAY_MS - 1);
    EXPECT_FALSE(popup_with(host.window, "Import"));
    test::advance_gui(1);
    ui::Popup* import = popup_with(host.window, "Import");
    ASSERT_TRUE(import);
    ui::PresetEntry* entry = entry_named(import, "Engine CAN basics");
    ASSERT_TRUE(entry);
    test::save_picture(host.window, "presets_button_import.png");
    QTest::mouseClick(entry, Qt::LeftButton);
    // The owner gets the id with the click itself. It is the closing of the window that waits for
    // the delay.
    EXPECT_EQ(imported, std::vector<std::int64_t>{42});
    test::advance_gui(ui::ANSWER_DELAY_MS);
    EXPECT_FALSE(popup_with(host.window, "Import")) << "a taken preset closes the window";

    // Save: the owner is asked, then hands over what to save.
    int asked = 0;
    button->on_save_preset = [&] { ++asked; };
    choose(1);
    EXPECT_EQ(asked, 0);
    test::advance_gui(ui::ANSWER_DELAY_MS);
    EXPECT_EQ(asked, 1);
    // Saving takes two steps: the button asks through on_save_preset, and the owner answers by
    // calling save_preset with its current content. The callback in this test just counts, so the
    // second step is made by hand.
    ui::Popup* save = button->save_preset({{"canChanCfg", {{"enabled", 1}}}});
    ASSERT_EQ(save->title_label()->text(), "Save CAN");
    auto* save_view = save->findChild<ui::PresetSaveView*>();
    ASSERT_TRUE(save_view);
    // Nobody is logged in: only the log-in button, which asks the owner.
    int logins = 0;
    button->on_login_request = [&] { ++logins; };
    ui::IconLoginButton* login = nullptr;
    // findChildren returns hidden log-in buttons too, and a click is meaningful on the visible one
    // alone.
    for (auto* b : save_view->findChildren<ui::IconLoginButton*>())
        if (b->isVisible()) login = b;
    ASSERT_TRUE(login);
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_EQ(logins, 1);
    test::save_picture(host.window, "presets_button_save_logged_out.png");
    save->dismiss();
    // Lets the closing of the save window run its course before the next choice is made.
    test::advance_gui(ui::ANSWER_DELAY_MS);

    choose(2);
    test::advance_gui(ui::ANSWER_DELAY_MS);
    ui::Popup* manage = popup_with(host.window, "Manage CAN presets");
    ASSERT_TRUE(manage);
    ASSERT_TRUE(manage->findChild<ui::PresetManageView*>());
}

// The callback refuses with false. The clock then moves by the full delay after which an accepted
// preset closes the window, so finding it still open is proof and not a matter of looking too
// early.
TEST(PresetsButton, ARefusedImportKeepsTheWindowOpen) {
    test::gui_app();
    Library library;
    library.presets.add_preset(can_preset(7, "Broken set"));
    auto* button =
        new ui::PresetsButton("can", QStringLiteral("CAN"), nullptr, &library.presets, nullptr);
    test::WidgetHost host(button);
    button->on_import_system_preset = [](std::int64_t) { return false; };
    button->choices()->actions()[0]->trigger();
    test::advance_gui(ui::ANSWER_DELAY_MS);
    ui::Popup* import = popup_with(host.window, "Import");
    ASSERT_TRUE(import);
    QTest::mouseClick(entry_named(import, "Broken set"), Qt::LeftButton);
    test::advance_gui(ui::ANSWER_DELAY_MS);
    EXPECT_TRUE(popup_with(host.window, "Import"));
}

TEST(PresetBrowserSystem, ALibraryChangedWhileHiddenShowsWhenShownAgain) {
    test::gui_app();
    Library library;
    auto* browser = new ui::PresetBrowserView("can", nullptr, &library.presets);
    test::WidgetHost host(browser);
    // Makes sure the entry is absent at first; otherwise the last check would prove nothing.
    EXPECT_FALSE(entry_named(browser, "Added later"));
    // The preset is added while the window is hidden and nobody tells the browser about it, so
    // being shown again has to be what refreshes the list. processEvents then delivers what the
    // showing has queued.
    host.window.hide();
    library.presets.add_preset(can_preset(9, "Added later"));
    host.window.show();
    QApplication::processEvents();
    EXPECT_TRUE(entry_named(browser, "Added later"));
}

}  // namespace
}  // namespace dravik
