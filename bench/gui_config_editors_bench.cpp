// Each configuration tab's own editor after a full read of the largest
// simulated logger (its configuration as the simulator holds it, through the
// same reader): built, filled, laid out and drawn as its tab is opened; for
// the channel lists, every item opened; refilled by a read of the same
// logger. Then the CAN mapping list holding 500 channels. Median and p99 of
// repeated runs. `gui_config_editors_bench TITLE` times one editor alone.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>

#include "app/config_tabs.h"
#include "bench_timing.h"
#include "config/can_channel_editing.h"
#include "config/dvx_config.h"
#include "core/file_util.h"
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

// What a whole read of that model brings: identity and capabilities first,
// then every section as the logger answers it.
bool read_simulated_config(dravik::DvxConfig& cfg, std::string& model) {
    dravik::sim::CircuitLibrary circuits;
    std::string error;
    if (!circuits.load(dravik::join_path(DRAVIK_SOURCE_DIR, "resource/sim/tracks"), error)) {
        std::fprintf(stderr, "tracks: %s\n", error.c_str());
        return false;
    }
    const dravik::sim::Identity identity{largest_model(), "0417", {}, ""};
    model = identity.model.key;
    const dravik::sim::ConfigStore store(identity, circuits, circuits.default_circuit());
    dravik::ConfigJson dvx{{"ver", identity.ver_json()},
                           {"capabilities", identity.capabilities_json()}};
    for (const std::string& key : dravik::sim::ConfigStore::section_keys())
        if (const auto section = store.get(key)) dvx[key] = *section;
    cfg.fromJson(dravik::ConfigJson{{"dvxCfg", dvx}});
    return cfg.loaded;
}

struct EditorFigures {
    bench::Figures built, opened, refilled;
};

EditorFigures time_editor(QApplication& app, dravik::ui::ConfigEditorKit& kit,
                          const dravik::ConfigTab& tab, QWidget& window, int runs) {
    const auto factory = dravik::ui::find_config_editor(tab.title);
    std::vector<double> built, opened, refilled;
    for (int i = 0; i < runs; ++i) {
        auto start = Steady::now();
        std::unique_ptr<dravik::ui::ConfigEditor> editor(factory(kit, tab, &window));
        editor->refill();  // as the screen does once it is connected
        editor->resize(window.size());
        editor->show();
        app.processEvents();  // laid out and drawn once
        built.push_back(ms_since(start));
        auto* list = qobject_cast<dravik::ui::BaseMultiChannelConfigView*>(editor.get());
        start = Steady::now();
        for (int item = 0; list && item < list->item_count(); ++item) list->expand(item);
        app.processEvents();
        opened.push_back(ms_since(start));
        start = Steady::now();
        editor->refill();
        app.processEvents();
        refilled.push_back(ms_since(start));
    }
    return {summarise(built), summarise(opened), summarise(refilled)};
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
    if (!read_simulated_config(cfg, model)) return 1;
    dravik::SystemChannels system_channels(DRAVIK_SOURCE_DIR);
    dravik::RuntimeChannels channels(system_channels);
    dravik::DataBus bus;
    dravik::ui::ConfigEditorKit kit;
    kit.config = &cfg;
    kit.channels = &channels;
    kit.data_bus = &bus;
    kit.resource_dir = dravik::join_path(DRAVIK_SOURCE_DIR, "resource");
    QWidget window;
    window.resize(1024, 576);
    window.show();

    std::printf("each editor after a full read of %s (median / p99, ms):\n", model.c_str());
    for (const dravik::ConfigTab& tab : dravik::config_tabs_for(cfg.capabilities, true)) {
        if (!dravik::ui::find_config_editor(tab.title)) continue;
        if (argc > 1 && std::string(argv[1]) != tab.title) continue;
        const EditorFigures f = time_editor(app, kit, tab, window, 50);
        std::printf(
            "  %-18s built and filled %6.2f / %6.2f | every item opened %6.2f / %6.2f | "
            "refilled %6.2f / %6.2f\n",
            tab.title.c_str(), f.built.median, f.built.p99, f.opened.median, f.opened.p99,
            f.refilled.median, f.refilled.p99);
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
    const EditorFigures f = time_editor(app, kit, {"CAN Mapping", {"canChanCfg"}}, window, 20);
    std::printf(
        "CAN mapping list with 500 channels, built and filled: median %.2f ms, p99 %.2f ms\n",
        f.built.median, f.built.p99);
    return 0;
}
