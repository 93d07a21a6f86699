#pragma once
// One factory per screen the GUI builds, by its screen table name
// (app/screen_table.h). The window registers each with the controller once
// and stacks what it builds; a row marked built has a factory here, and only
// such a row.
#include <functional>
#include <map>
#include <string>

class QWidget;

namespace dravik {
class DravikApp;
}

namespace dravik::ui {

class Screen;

// What a factory is given: the application, the screen's parent, and the
// window's list of listeners it ends when it closes.
struct ScreenKit {
    DravikApp& app;
    QWidget* parent;
    std::function<void(std::function<void()> stop_listening)> until_window_closes;
};

using ScreenFactory = Screen* (*)(ScreenKit& kit);

const std::map<std::string, ScreenFactory>& screen_factories();

}  // namespace dravik::ui
