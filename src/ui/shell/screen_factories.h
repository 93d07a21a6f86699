#pragma once
// One factory per screen the GUI builds, by its screen table name
// (app/screen_table.h). The window registers each with the controller once
// and stacks what it builds; a row marked built has a factory here, and only
// such a row.
#include <map>
#include <string>

class QWidget;

namespace dravik {
class DravikApp;
}

namespace dravik::ui {

class Screen;

// What a factory is given: the application and the screen's parent. A screen
// holds its own subscriptions, so it leaves every list when it goes.
struct ScreenKit {
    DravikApp& app;
    QWidget* parent;
};

using ScreenFactory = Screen* (*)(ScreenKit& kit);

const std::map<std::string, ScreenFactory>& screen_factories();

// What the setup wizard is given, bound to the controller.
struct SetupKit;
SetupKit setup_kit(DravikApp& app);
// What the configuration screen's editors are given, bound to the controller.
struct ConfigEditorKit;
ConfigEditorKit config_editor_kit(DravikApp& app);

}  // namespace dravik::ui
