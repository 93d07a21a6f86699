/*
 * Fills one horizontal row with gauge hosts built from a stored record, and turns the hosts back
 * into such a record. The base class creates and lists the hosts; restore needs the layout made by
 * the constructor, and get_page_config writes them in hosts() order.
 */
#include "ui/pages/gauge_bar.h"

#include <QHBoxLayout>

#include "core/logging.h"
#include "core/user_prefs.h"
#include "dash/page_record.h"

namespace dravik::ui {

GaugeBar::GaugeBar(UserPrefs* prefs, std::string prefs_section, PageDataStore* store,
                   GaugeContext context, QWidget* parent)
    : ConfigurablePage(prefs, std::move(prefs_section), "gauges", store, std::move(context),
                       parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(5);
}

void GaugeBar::restore(const nlohmann::json& record) {
    std::vector<std::string> problems;
    const bool stored = record.is_object() && record.contains("gauges");
    const auto gauges = read_gauge_bar_record(stored ? record : nlohmann::json(), problems);
    for (const auto& p : problems) log::warning("TripleGaugeBar: {}", p);
    // The defaults are written to the preferences at once, so that the next restore finds a stored
    // bar; without preferences they are only shown.
    if (!stored && prefs_)
        prefs_->set_pref_dict(prefs_section_, page_key_, default_gauge_bar_record());
    for (const auto& config : gauges) layout()->addWidget(create_host(config, this, true));
}

nlohmann::json GaugeBar::get_page_config() const {
    nlohmann::json gauges = nlohmann::json::array();
    for (const auto* host : hosts()) gauges.push_back({{"config", host->gauge_record()}});
    return {{"gauges", gauges}};
}

}  // namespace dravik::ui
