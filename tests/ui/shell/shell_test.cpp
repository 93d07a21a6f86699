// The toolbar, the home page and the main menu as a user meets them.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/screen_table.h"
#include "gui_test_app.h"
#include "support/test_support.h"
#include "ui/shell/home_view.h"
#include "ui/shell/screen_factories.h"
#include "ui/shell/toolbar_view.h"

namespace dravik {
namespace {

TEST(Toolbar, ShowsStatusIndicatorsAndOpensTheMenuFromItsWholeArea) {
    test::gui_app();
    ToolbarState state(test::gui_clock());
    QWidget window;
    window.resize(1024, 576);
    auto* toolbar = new ui::ToolbarView(state, &window);
    toolbar->setGeometry(0, 0, 1024, ui::TOOLBAR_HEIGHT);
    window.show();
    int menus = 0;
    toolbar->on_main_menu = [&] { ++menus; };
    state.on_status("DVX MK3 2.12.1 connected", false);
    state.on_progress(50);
    state.on_tele_status(TELEMETRY_ACTIVE);
    state.on_data_rx(true);
    state.on_status_message(nlohmann::ordered_json::parse(
        R"({"status": {"GPS": {"qual": 3}, "logging": {"status": 1}, "track": {"status": 1, "trackId": 0}}})"));
    EXPECT_EQ(toolbar->height(), ui::TOOLBAR_HEIGHT);
    EXPECT_FALSE(toolbar->narrow());
    test::save_picture(*toolbar, "toolbar.png");
    QTest::mouseClick(toolbar, Qt::LeftButton, {},
                      QPoint(70, 20));  // beside the icon, still the menu area
    EXPECT_EQ(menus, 1);
    QTest::mouseClick(toolbar, Qt::LeftButton, {}, QPoint(500, 20));
    EXPECT_EQ(menus, 1);
}

TEST(Toolbar, APortraitPhoneDoublesItsHeight) {
    test::gui_app();
    ToolbarState state(test::gui_clock());
    QWidget window;
    window.resize(400, 800);
    auto* toolbar = new ui::ToolbarView(state, &window);
    toolbar->resize(400, ui::TOOLBAR_HEIGHT);
    window.show();
    EXPECT_TRUE(toolbar->narrow());
    EXPECT_EQ(toolbar->height(), 2 * ui::TOOLBAR_HEIGHT);
}

// Pressing each button in turn: the built rows raise their view, the others
// are disabled and raise nothing.
TEST(HomeView, ButtonsRaiseTheirViewAndUnbuiltViewsAreDisabled) {
    test::gui_app();
    ui::HomeView home;
    home.resize(1024, 536);
    home.show();
    std::vector<std::string> selected, built;
    home.on_select_view = [&](const std::string& v) { selected.push_back(v); };
    int last_y = -1;
    for (const ScreenRow* row : home_screens()) {
        SCOPED_TRACE(row->name);
        QPushButton* b = home.button(row->name);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->text().endsWith(QString::fromUtf8(row->title)));
        EXPECT_GT(b->y(), last_y);  // top to bottom in the table's order
        last_y = b->y();
        QTest::mouseClick(b, Qt::LeftButton);
        if (row->built) built.push_back(row->name);
    }
    EXPECT_EQ(selected, built);
    EXPECT_EQ(home.findChildren<QPushButton*>().size(), qsizetype(home_screens().size()));
    // The dashboard button is the large one: half the height.
    EXPECT_EQ(home_screens().front()->name, std::string("dash"));
    EXPECT_GT(home.button("dash")->height(),
              2 * home.button(home_screens()[1]->name)->height() - 30);
    test::save_picture(home, "view_home.png");
}

TEST(MainMenu, ItemsInOrderWithExitAtTheBottom) {
    test::gui_app();
    ui::MainMenu menu;
    menu.resize(260, 536);
    menu.show();
    std::vector<std::string> chosen, built;
    menu.on_main_menu_item = [&](const std::string& v) { chosen.push_back(v); };
    int last_y = -1;
    for (const ScreenRow* row : menu_screens()) {
        SCOPED_TRACE(row->name);
        QPushButton* b = menu.item(row->name);
        ASSERT_NE(b, nullptr);
        EXPECT_GT(b->y(), last_y);
        last_y = b->y();
        QTest::mouseClick(b, Qt::LeftButton);  // those not built yet are disabled
        if (row->built) built.push_back(row->name);
    }
    QTest::mouseClick(menu.item("exit"), Qt::LeftButton);
    built.push_back("exit");
    EXPECT_EQ(chosen, built);
    EXPECT_GT(menu.item("exit")->y(), last_y + 100);
    test::save_picture(menu, "main_menu.png");
}

// A row marked built has a factory and a factory has a row marked built:
// otherwise the home page would offer a screen nothing builds, or hide one.
TEST(ScreenFactories, EveryBuiltRowHasAFactoryAndOnlySuchRows) {
    std::vector<std::string> with_factory;
    for (const auto& [name, factory] : ui::screen_factories()) {
        with_factory.push_back(name);
        EXPECT_NE(factory, nullptr) << name;
    }
    EXPECT_EQ(with_factory, built_screen_names());
}

}  // namespace
}  // namespace dravik
