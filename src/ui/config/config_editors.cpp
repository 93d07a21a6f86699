// Which tabs have an editor of their own. A tab missing here shows its
// sections through the generic forms.
#include <utility>

#include "ui/config/analog_channel_editor.h"
#include "ui/config/config_editor.h"
#include "ui/config/imu_editor.h"
#include "ui/config/output_channel_editors.h"

namespace dravik::ui {
namespace {

// An editor filled from the records as it is built.
template <typename Editor>
ConfigEditor* filled_editor(ConfigEditorKit& kit, const ConfigTab&, QWidget* parent) {
    auto* editor = new Editor(kit, parent);
    editor->refill();
    return editor;
}

}  // namespace

ConfigEditorFactory find_config_editor(std::string_view tab_title) {
    static const std::pair<std::string_view, ConfigEditorFactory> editors[] = {
        {"Analog Sensors", filled_editor<AnalogChannelsView>},
        {"Pulse/RPM Sensors", filled_editor<PulseChannelsView>},
        {"Digital In/Out", filled_editor<GPIOChannelsView>},
        {"Accel/Gyro", filled_editor<ImuChannelsView>},
        {"Pulse/Analog Out", filled_editor<AnalogPulseOutputChannelsView>},
    };
    for (const auto& [title, factory] : editors)
        if (title == tab_title) return factory;
    return nullptr;
}

}  // namespace dravik::ui
