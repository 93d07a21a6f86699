#include "app/screen_table.h"

#include <algorithm>
#include <array>

namespace dravik {

namespace {

// Glyphs of the icon font (the same code points as ui::icons).
constexpr char32_t kGaugeIcon = 0xF0E4;
constexpr char32_t kLineChartIcon = 0xF201;
constexpr char32_t kCogsIcon = 0xF085;
constexpr char32_t kInfoIcon = 0xF05A;
constexpr char32_t kNoIcon = 0;  // for rows shown neither on the home page nor in the menu

constexpr unsigned kConfigAndTracks = VIEW_ROLE_CONFIG_LISTENER | VIEW_ROLE_TRACKS_LISTENER;

constexpr std::array<ScreenRow, 13> kScreens = {{
    // name, title, icon, home, menu, keys, roles, startup choice, built
    {"home", "Home", kNoIcon, 0, 0, "", VIEW_ROLE_NONE, "Home Page", true},
    {"dash", "Dashboard", kGaugeIcon, 1, 1, "d", kConfigAndTracks | VIEW_ROLE_META_LISTENER,
     "Dashboard", true},
    {"analysis", "Analysis", kLineChartIcon, 2, 2, "a", VIEW_ROLE_TRACKS_LISTENER, "Analysis",
     true},
    // "p" asks for the application preferences, a tab of the configuration view.
    {"config", "Setup", kCogsIcon, 3, 3, "sp", kConfigAndTracks, "Setup", true},
    {"status", "System Status", kInfoIcon, 0, 4, "t", VIEW_ROLE_TRACKS_LISTENER, nullptr, true},
    // The first-run wizard: shown at start-up while the setup preference asks for it.
    {"setup", "Setup Wizard", kNoIcon, 0, 0, "", VIEW_ROLE_CONFIG_LISTENER, nullptr, true},
    // The cloud log-in dialog over the log-in button (the controller opens it when asked to).
    {"login", "Log In", kNoIcon, 0, 0, "", VIEW_ROLE_NONE, nullptr, true},
    // The logger's own track database, and the library's track browser.
    {"tracks", "Race Tracks", kNoIcon, 0, 0, "", kConfigAndTracks, nullptr, true},
    {"track-select", "Select Track", kNoIcon, 0, 0, "", VIEW_ROLE_TRACKS_LISTENER, nullptr, true},
    // Dashboard presets: the browser, saving the first page, managing one's own.
    {"presets", "Import Dashboard", kNoIcon, 0, 0, "", VIEW_ROLE_NONE, nullptr, true},
    {"preset-save", "Save Dashboard", kNoIcon, 0, 0, "", VIEW_ROLE_NONE, nullptr, true},
    {"preset-manage", "Manage Dashboards", kNoIcon, 0, 0, "", VIEW_ROLE_NONE, nullptr, true},
    // Reboot, factory reset and firmware update (also the configuration's "Firmware" tab).
    {"firmware", "Firmware", kNoIcon, 0, 0, "", VIEW_ROLE_CONFIG_LISTENER, nullptr, true},
}};

std::vector<const ScreenRow*> ordered_by(int ScreenRow::*order) {
    std::vector<const ScreenRow*> rows;
    for (const ScreenRow& row : kScreens)
        if (row.*order > 0) rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(), [order](const ScreenRow* a, const ScreenRow* b) {
        return a->*order < b->*order;
    });
    return rows;
}

}  // namespace

std::span<const ScreenRow> screen_table() { return kScreens; }

const ScreenRow* find_screen(std::string_view name) {
    for (const ScreenRow& row : kScreens)
        if (name == row.name) return &row;
    return nullptr;
}

std::vector<const ScreenRow*> home_screens() { return ordered_by(&ScreenRow::home_order); }

std::vector<const ScreenRow*> menu_screens() { return ordered_by(&ScreenRow::menu_order); }

std::vector<std::string> built_screen_names() {
    std::vector<std::string> names;
    for (const ScreenRow& row : kScreens)
        if (row.built) names.emplace_back(row.name);
    std::sort(names.begin(), names.end());
    return names;
}

const ScreenRow* screen_for_key(std::string_view key) {
    if (key.size() != 1) return nullptr;
    for (const ScreenRow& row : kScreens)
        if (std::string_view(row.keys).find(key[0]) != std::string_view::npos) return &row;
    return nullptr;
}

std::vector<std::string> screen_sub_views(std::string_view name) {
    if (name == "analysis") return {"import", "sessions"};
    return {};
}

const ScreenRow* screen_for_startup_choice(std::string_view choice) {
    for (const ScreenRow& row : kScreens)
        if (row.startup_choice && choice == row.startup_choice) return &row;
    return nullptr;
}

}  // namespace dravik
