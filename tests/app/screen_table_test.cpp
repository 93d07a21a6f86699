// The screen table as its readers meet it: every row reachable by one name,
// keys and orders that no two rows share, start-up choices that lead back to
// their row, and nothing found for what is not there.
#include "app/screen_table.h"

#include <gtest/gtest.h>

#include <set>

#include "app/dravik_app.h"

namespace dravik {
namespace {

TEST(ScreenTable, EveryRowIsReachedByItsNameKeysAndStartupChoice) {
    std::set<std::string> names;
    std::set<int> home_orders, menu_orders;
    for (const ScreenRow& row : screen_table()) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(names.insert(row.name).second) << "two rows share the name";
        EXPECT_EQ(find_screen(row.name), &row);
        for (const char* key = row.keys; *key; ++key) {
            EXPECT_TRUE(*key >= 'a' && *key <= 'z') << "keys are lower-case letters";
            EXPECT_NE(*key, 'q') << "Ctrl+q quits";
            EXPECT_EQ(screen_for_key(std::string(1, *key)), &row) << "another row has " << *key;
        }
        if (row.startup_choice) EXPECT_EQ(screen_for_startup_choice(row.startup_choice), &row);
        if (row.home_order > 0) EXPECT_TRUE(home_orders.insert(row.home_order).second);
        if (row.menu_order > 0) EXPECT_TRUE(menu_orders.insert(row.menu_order).second);
        if (row.home_order > 0 || row.menu_order > 0) {
            EXPECT_STRNE(row.title, "");
            EXPECT_NE(row.icon, 0u) << "shown without an icon";
        }
    }
    // The controller's own names: home (Escape, the fallback) must be built.
    ASSERT_NE(find_screen(DravikApp::VIEW_HOME), nullptr);
    EXPECT_TRUE(find_screen(DravikApp::VIEW_HOME)->built);
    EXPECT_NE(find_screen(DravikApp::VIEW_SETUP), nullptr);
}

TEST(ScreenTable, HomeAndMenuListTheirRowsInOrder) {
    for (const auto& [what, rows, order] :
         {std::tuple{"home", home_screens(), &ScreenRow::home_order},
          std::tuple{"menu", menu_screens(), &ScreenRow::menu_order}}) {
        SCOPED_TRACE(what);
        std::size_t shown = 0;
        for (const ScreenRow& row : screen_table()) shown += row.*order > 0;
        EXPECT_EQ(rows.size(), shown);
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_LT(rows[i - 1]->*order, rows[i]->*order);
    }
}

TEST(ScreenTable, FindsNothingForWhatIsNotThere) {
    EXPECT_EQ(find_screen("wizard"), nullptr);
    EXPECT_EQ(find_screen(""), nullptr);
    EXPECT_EQ(find_screen("Dash"), nullptr);  // names are exact
    for (const char* key : {"", "q", "x", "ds", "D", "escape"})
        EXPECT_EQ(screen_for_key(key), nullptr) << key;
    for (const char* choice : {"", "Status", "dashboard", "Home"})
        EXPECT_EQ(screen_for_startup_choice(choice), nullptr) << choice;
}

TEST(ScreenTable, TheKnownNamesAreTheBuiltRowsSorted) {
    const auto names = built_screen_names();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const ScreenRow& row : screen_table())
        EXPECT_EQ(std::count(names.begin(), names.end(), row.name), row.built ? 1 : 0) << row.name;
}

}  // namespace
}  // namespace dravik
