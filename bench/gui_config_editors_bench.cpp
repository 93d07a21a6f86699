// The configuration screen's channel editors after a full read of the
// largest simulated logger (DVX_MK4: 12 analog inputs, 4 timer inputs, 4 GPIO,
// 4 PWM outputs, the IMU): each editor built and filled as its tab is opened,
// built with every channel item opened, and refilled by a read of the same
// logger. Median and p99 of repeated runs.
#include <QApplication>
#include <cstdio>
#include <string>

#include "bench_timing.h"
#include "config/dvx_config.h"
#include "core/logging.h"
#include "live/data_bus.h"
#include "live/runtime_channels.h"
#include "live/system_channels.h"
#include "sim/circuit.h"
#include "sim/config_store.h"
#include "sim/device_models.h"
#include "ui/config/channel_list_view.h"
#include "ui/config/config_editor.h"
#include "ui/foundation/theme.h"

namespace {

using bench::ms_since;
using bench::Steady;
using bench::summarise;

constexpr const char* kLargestModel = "DVX_MK4";

// What a whole read of the simulated logger brings: identity and
// capabilities first, then every section as the logger answers it.
bool read_simulated_config(dravik::DvxConfig& config) {
    dravik::sim::CircuitLibrary circuits;
    std::string error;
    if (!circuits.load(std::string(DRAVIK_SOURCE_DIR) + "/resource/sim/tracks", error)) {
        std::fprintf(stderr, "tracks: %s\n", error.c_str());
        return false;
    }
    const dravik::sim::Identity identity{*dravik::sim::find_model(kLargestModel), "4711", {}, ""};
    const dravik::sim::ConfigStore store(identity, circuits, circuits.default_circuit());
    dravik::ConfigJson cfg = {{"ver", identity.ver_json()},
                              {"capabilities", identity.capabilities_json()}};
    for (const std::string& key : dravik::sim::ConfigStore::section_keys())
        if (auto section = store.get(key)) cfg[key] = dravik::ConfigJson::parse(section->dump());
    config.fromJson({{"dvxCfg", cfg}});
    return config.analogConfig.channels.size() == 12;
}

}  // namespace

int main(int argc, char** argv) {
    dravik::log::Options options;
    options.console_level = dravik::log::Level::warning;
    dravik::log::init(options);
    QApplication app(argc, argv);
    dravik::ui::apply_app_style(app);
    dravik::DvxConfig config;
    if (!read_simulated_config(config)) return 1;
    dravik::SystemChannels system_channels(DRAVIK_SOURCE_DIR);
    dravik::RuntimeChannels channels(system_channels);
    dravik::DataBus bus;
    dravik::ui::ConfigEditorKit kit;
    kit.config = &config;
    kit.channels = &channels;
    kit.data_bus = &bus;
    QWidget window;
    window.resize(1024, 576);
    window.show();

    for (const char* title : {"Analog Sensors", "Pulse/RPM Sensors", "Digital In/Out",
                              "Pulse/Analog Out", "Accel/Gyro"}) {
        if (argc > 1 && std::string(argv[1]) != title) continue;  // one editor alone
        const auto factory = dravik::ui::find_config_editor(title);
        if (!factory) return 1;
        const dravik::ConfigTab tab{title, {}};
        std::vector<double> built, opened, refilled;
        for (int i = 0; i < 60; ++i) {
            auto start = Steady::now();
            dravik::ui::ConfigEditor* editor = factory(kit, tab, &window);
            editor->resize(window.size());
            editor->show();
            app.processEvents();  // laid out and drawn once
            built.push_back(ms_since(start));
            auto* list = qobject_cast<dravik::ui::BaseMultiChannelConfigView*>(editor);
            start = Steady::now();
            for (int item = 0; list && item < list->item_count(); ++item) list->expand(item);
            app.processEvents();
            opened.push_back(ms_since(start));
            start = Steady::now();
            editor->refill();
            app.processEvents();
            refilled.push_back(ms_since(start));
            delete editor;
        }
        const auto b = summarise(built), o = summarise(opened), r = summarise(refilled);
        std::printf(
            "%-18s built and filled: median %6.2f ms, p99 %6.2f ms | every item opened: median "
            "%6.2f ms, p99 %6.2f ms | refilled: median %6.2f ms, p99 %6.2f ms\n",
            title, b.median, b.p99, o.median, o.p99, r.median, r.p99);
    }
    return 0;
}
