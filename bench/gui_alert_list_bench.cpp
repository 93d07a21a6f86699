// Opening the dashboard preferences' alert rule list with 100 channels that
// have rules (three each): the list read from the preferences, built, laid
// out and drawn. Median and p99 of repeated runs.
#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench_timing.h"
#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "live/alert_prefs.h"
#include "ui/alerts/alert_rules_list.h"
#include "ui/foundation/theme.h"

namespace {

using bench::ms_since;
using bench::Steady;
using bench::summarise;

constexpr int CHANNELS = 100;

}  // namespace

int main(int argc, char** argv) {
    dravik::log::Options options;
    options.console_level = dravik::log::Level::warning;
    dravik::log::init(options);
    QApplication app(argc, argv);
    dravik::ui::apply_app_style(app);

    const std::string dir =
        (std::filesystem::temp_directory_path() / "dravik-alert-bench").string();
    // The directory name is the same on each run, so rules saved by an earlier run are cleared
    // before new ones are stored.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    dravik::DravikUserPrefs prefs(dir, dir);
    std::vector<dravik::ChannelMeta> metas;
    for (int c = 0; c < CHANNELS; ++c) {
        const std::string name = "Channel" + std::to_string(c);
        dravik::ChannelMeta meta(name);
        meta.min = 0;
        meta.max = 200;
        metas.push_back(meta);
        dravik::AlertRuleCollection rules(name);
        for (int r = 0; r < 3; ++r) {
            dravik::AlertRule rule;
            rule.range_type = ">=";
            // Gives thresholds of 100, 130 and 160, all inside the channel's range of 0 to 200.
            rule.low_threshold = 100.0 + 30 * r;
            // A ">=" rule has one bound, so the upper one is left unset.
            rule.high_threshold.reset();
            rules.append(std::move(rule));
        }
        dravik::set_alertrules(prefs, name, rules);
    }

    std::vector<double> times, whole;
    QWidget host;
    host.resize(600, 500);
    host.show();
    for (int i = 0; i < 30; ++i) {
        const auto start = Steady::now();
        // Each pass builds a new list under the same host. It is destroyed at the end of the pass,
        // which also takes it out of the host's children, so lists do not pile up.
        auto list = std::make_unique<dravik::ui::AlertRulesList>(prefs, metas, &host);
        list->rebuild();
        list->resize(host.size());
        list->show();
        (void)list->grab();
        // Both timings count from the same start, so the second figure includes the first.
        times.push_back(ms_since(start));
        // The lines below the first screenful, on the clock's next turn.
        QCoreApplication::processEvents();
        // A second pass handles events that the first one queued, before the full list is grabbed.
        QCoreApplication::processEvents();
        (void)list->grab();
        whole.push_back(ms_since(start));
    }
    // With 30 runs, the median is the sorted value at index 15, and p99 falls on index 29 (0.99 *
    // 30 = 29.7, cut to 29), the slowest run.
    const auto t = summarise(times);
    const auto w = summarise(whole);
    std::printf(
        "alert rule list with %d channels having rules, opened (first screenful drawn): "
        "median %.2f ms, p99 %.2f ms\n",
        CHANNELS, t.median, t.p99);
    std::printf("  and every line built and drawn: median %.2f ms, p99 %.2f ms\n", w.median, w.p99);
    std::filesystem::remove_all(dir);
    return 0;
}
