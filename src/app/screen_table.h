#pragma once
// The main views, one row each: what the controller's registry, the home
// page, the main menu, the keys, the start-up choice and `dravik --view` read.
// Adding a screen is a row here and a factory in ui/shell/screen_factories.cpp.
// No widgets: the icon is a glyph of the icon font, drawn by the GUI.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_view.h"

namespace dravik {

struct ScreenRow {
    const char* name;   // the view name the controller, the menu and --view use
    const char* title;  // the home button's and the menu item's caption
    char32_t icon;      // glyph of the icon font beside the title
    int home_order;     // position among the home page's buttons; 0: not there
    int menu_order;     // position among the main menu's items; 0: not there
    // Keys that open it while the home page shows, one character each.
    const char* keys;
    unsigned roles;  // ViewRole bits: the controller's listener lists it joins
    // The startup_screen preference's value choosing it; null: never chosen.
    const char* startup_choice;
    // Whether the GUI builds it yet; a row not built is shown disabled.
    bool built;
};

std::span<const ScreenRow> screen_table();
// The row of that name, or null.
const ScreenRow* find_screen(std::string_view name);
// The rows shown on the home page and in the main menu, in their order.
std::vector<const ScreenRow*> home_screens();
std::vector<const ScreenRow*> menu_screens();
// The names of the rows the GUI builds, sorted (what `dravik --view` accepts).
std::vector<std::string> built_screen_names();
// The row a key opens from the home page, or null.
const ScreenRow* screen_for_key(std::string_view key);
// The named parts of a screen that `dravik --view NAME:PART` opens (the
// analysis screen's "sessions" dialog and its "import" form), sorted.
std::vector<std::string> screen_sub_views(std::string_view name);
// The row the startup_screen preference's value names, or null.
const ScreenRow* screen_for_startup_choice(std::string_view choice);

}  // namespace dravik
