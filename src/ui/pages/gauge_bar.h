#pragma once
// The dashboard's fixed bar of small gauges, stored as {"gauges": [{"config": record}, ...]}
// under the key "gauges" of its section. Without a stored bar it shows
// "Utc", "CurrentLap" and "SessionTime" as "Tiny Digital" gauges.
#include "ui/pages/configurable_page.h"

namespace dravik::ui {

class GaugeBar : public ConfigurablePage {
    Q_OBJECT
  public:
    GaugeBar(UserPrefs* prefs, std::string prefs_section, PageDataStore* store,
             GaugeContext context, QWidget* parent = nullptr);
    ~GaugeBar() override { flush_pending_save(); }
    nlohmann::json get_page_config() const override;
    void add_new_gauge() override {}

  protected:
    void restore(const nlohmann::json& record) override;
    void take_out_host(GaugeHost*) override {}
};

}  // namespace dravik::ui
