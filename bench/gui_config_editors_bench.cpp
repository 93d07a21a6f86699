// Building and filling each configuration tab's own editor after a full read
// of the largest simulator model (the configuration the simulated logger
// would send, through the same reader), and the CAN mapping list holding 500
// channels. Median and p99 of repeated runs; each run builds the editor,
// fills it, lays it out and draws it once.
#include <QApplication>
#include <cstdio>
#include <memory>

#include "app/config_tabs.h"
#include "bench_timing.h"
#include "config/can_channel_editing.h"
#include "config/dvx_config.h"
#include "core/file_util.h"
#include "core/logging.h"
#include "sim/circuit.h"
#include "sim/config_store.h"
#include "sim/device_models.h"
#include "ui/config/config_editor.h"
#include "ui/foundation/theme.h"

namespace {

using bench::ms_since;
using bench::Steady;
using bench::summarise;

// The simulator model with the most configurable channels.
const dravik::sim::ModelSpec& largest_model() {
    const dravik::sim::ModelSpec* largest = nullptr;
    auto size = [](const dravik::sim::ModelSpec& m) {
        return m.analog + m.imu + m.gpio + m.timer + m.pwm + m.can + m.can_channel;
    };
    for (const auto& m : dravik::sim::all_models())
        if (!largest || size(m) > size(*largest)) largest = &m;
    return *largest;
}

// What a full read of that model gives.
bool read_model(dravik::DvxConfig& cfg, std::string& model) {
    dravik::sim::CircuitLibrary circuits;
    std::string error;
    if (!circuits.load(dravik::join_path(DRAVIK_SOURCE_DIR, "resource/sim/tracks"), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const dravik::sim::Identity identity{largest_model(), "0417", {}, ""};
    model = identity.model.key;
    dravik::sim::ConfigStore store(identity, circuits, circuits.default_circuit());
    dravik::ConfigJson dvx{{"ver", identity.ver_json()},
                           {"capabilities", identity.capabilities_json()}};
    for (const std::string& key : dravik::sim::ConfigStore::section_keys())
        if (const auto section = store.get(key)) dvx[key] = *section;
    cfg.fromJson(dravik::ConfigJson{{"dvxCfg", dvx}});
    return cfg.loaded;
}

bench::Figures time_editor(dravik::ui::ConfigEditorKit& kit, const dravik::ConfigTab& tab,
                           int runs) {
    const auto factory = dravik::ui::find_config_editor(tab.title);
    std::vector<double> times;
    QWidget host;
    host.resize(1024, 500);
    host.show();
    for (int i = 0; i < runs; ++i) {
        const auto start = Steady::now();
        std::unique_ptr<dravik::ui::ConfigEditor> editor(factory(kit, tab, &host));
        editor->refill();
        editor->resize(host.size());
        editor->show();
        (void)editor->grab();
        times.push_back(ms_since(start));
    }
    return summarise(times);
}

}  // namespace

int main(int argc, char** argv) {
    dravik::log::Options options;
    options.console_level = dravik::log::Level::warning;
    dravik::log::init(options);
    QApplication app(argc, argv);
    dravik::ui::apply_app_style(app);

    dravik::DvxConfig cfg;
    std::string model;
    if (!read_model(cfg, model)) return 1;
    dravik::ui::ConfigEditorKit kit;
    kit.config = &cfg;
    kit.resource_dir = dravik::join_path(DRAVIK_SOURCE_DIR, "resource");
    std::printf("building and filling each editor after a full read of %s:\n", model.c_str());
    for (const dravik::ConfigTab& tab : dravik::config_tabs_for(cfg.capabilities, true)) {
        if (!dravik::ui::find_config_editor(tab.title)) continue;
        const auto t = time_editor(kit, tab, 50);
        std::printf("  %-20s median %6.2f ms, p99 %6.2f ms\n", tab.title.c_str(), t.median, t.p99);
    }

    dravik::ConfigJson chans = dravik::ConfigJson::array();
    for (int i = 0; i < 500; ++i)
        chans.push_back({{"nm", "Chan" + std::to_string(i)},
                         {"sr", 10},
                         {"id", 1000 + i},
                         {"offset", i % 8},
                         {"len", 1 + i % 4},
                         {"mult", 0.1},
                         {"add", -40}});
    dravik::import_can_channels(cfg.can_channels, dravik::ConfigJson{{"chans", chans}}, true);
    const auto t = time_editor(kit, {"CAN Mapping", {"canChanCfg"}}, 20);
    std::printf("CAN mapping list with 500 channels: median %.2f ms, p99 %.2f ms\n", t.median,
                t.p99);
    return 0;
}
