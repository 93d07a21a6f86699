// Which tabs have an editor of their own. A tab missing here shows its
// sections through the generic forms.
#include <utility>

#include "ui/config/can_editors.h"
#include "ui/config/config_editor.h"
#include "ui/config/firmware_update_view.h"
#include "ui/config/gps_timing_editors.h"
#include "ui/config/script_editor.h"

namespace dravik::ui {
namespace {

template <typename Editor>
ConfigEditor* make_editor(ConfigEditorKit& kit, const ConfigTab&, QWidget* parent) {
    return new Editor(kit, parent);
}

}  // namespace

ConfigEditorFactory find_config_editor(std::string_view tab_title) {
    static const std::pair<std::string_view, ConfigEditorFactory> editors[] = {
        {"GPS", make_editor<GPSChannelsView>},        {"Race Timing", make_editor<LapStatsView>},
        {"CAN Bus", make_editor<CANConfigView>},      {"CAN Mapping", make_editor<CANChannelsView>},
        {"OBDII", make_editor<OBD2ChannelsView>},     {"Firmware", make_editor<FirmwareTabEditor>},
        {"Scripting", make_editor<LuaScriptingView>},
    };
    for (const auto& [title, factory] : editors)
        if (title == tab_title) return factory;
    return nullptr;
}

}  // namespace dravik::ui
