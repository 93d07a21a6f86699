// Which tabs have an editor of their own. A tab missing here shows its
// sections through the generic forms.
#include <utility>

#include "ui/config/analog_channel_editor.h"
#include "ui/config/auto_control_editor.h"
#include "ui/config/can_editors.h"
#include "ui/config/config_editor.h"
#include "ui/config/firmware_update_view.h"
#include "ui/config/gps_timing_editors.h"
#include "ui/config/imu_editor.h"
#include "ui/config/output_channel_editors.h"
#include "ui/config/script_editor.h"
#include "ui/config/track_config_editor.h"
#include "ui/config/wireless_editors.h"

namespace dravik::ui {
namespace {

// The screen fills an editor once it has connected its on_modified.
template <typename Editor>
ConfigEditor* make_editor(ConfigEditorKit& kit, const ConfigTab&, QWidget* parent) {
    // The tab is not passed on, so an editor listed under two titles gets no hint here of which
    // one it serves; LuaScriptingView stands for both "Scripting" and "Logs". The editor keeps a
    // reference to the kit, not a copy, so the kit must outlive it. The parent widget owns the
    // result.
    return new Editor(kit, parent);
}

}  // namespace

// The table is built on the first call and searched from top to bottom for an exact,
// case-sensitive title. A title changed in the tab list but not here raises no error: the tab
// silently falls back to its generic forms.
ConfigEditorFactory find_config_editor(std::string_view tab_title) {
    // clang-format off
    static const std::pair<std::string_view, ConfigEditorFactory> editors[] = {
        {"GPS", make_editor<GPSChannelsView>},
        {"Race Timing", make_editor<LapStatsView>},
        {"Race Tracks", make_editor<TrackConfigView>},
        {"Analog Sensors", make_editor<AnalogChannelsView>},
        {"Pulse/RPM Sensors", make_editor<PulseChannelsView>},
        {"Digital In/Out", make_editor<GPIOChannelsView>},
        {"Accel/Gyro", make_editor<ImuChannelsView>},
        {"Pulse/Analog Out", make_editor<AnalogPulseOutputChannelsView>},
        {"CAN Bus", make_editor<CANConfigView>},
        {"CAN Mapping", make_editor<CANChannelsView>},
        {"OBDII", make_editor<OBD2ChannelsView>},
        {"Automatic Control", make_editor<AutoControlConfigView>},
        {"Wireless", make_editor<WirelessConfigView>},
        {"Telemetry", make_editor<TelemetryConfigView>},
        {"Scripting", make_editor<LuaScriptingView>},
        {"Logs", make_editor<LuaScriptingView>},
        {"Firmware", make_editor<FirmwareTabEditor>},
    };
    // clang-format on
    for (const auto& [title, factory] : editors)
        if (title == tab_title) return factory;
    // A normal answer, not a failure: build_editor then makes one ConfigSectionForm for each
    // section it shows.
    return nullptr;
}

}  // namespace dravik::ui
