#pragma once
// Hosts one gauge on a page: builds it from its record, works out the
// channels it needs, asks the page's data store for them per source, and
// offers the gear menu. A fixed host (the gauge bar's) has no delete and no
// drawing order.
#include <QLabel>
#include <QWidget>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/subscription.h"
#include "dash/gauge_types.h"
#include "ui/gauges/base_gauge.h"
#include "ui/pages/page_data_store.h"

namespace dravik::ui {

class IconButton;

inline constexpr const char* SELECT_GAUGE_TYPE_TEXT = "Please select a gauge type";

class GaugeHost : public QWidget {
    Q_OBJECT
  public:
    GaugeHost(PageDataStore* store, GaugeContext context, bool fixed, QWidget* parent = nullptr);
    ~GaugeHost() override;

    // Builds the gauge from the record. False (showing "Please select a gauge
    // type") when the record names no type or one this build cannot show.
    bool update_gauge(const nlohmann::json& record);
    const nlohmann::json& gauge_record() const { return record_; }
    BaseGauge* gauge() const { return gauge_; }
    bool has_gauge() const { return gauge_ != nullptr; }
    // The channels the gauge shows: its user channels, then its preset ones.
    const std::vector<std::string>& channels() const { return channels_; }

    void add_lap(const SourceRef& source);
    void remove_lap(const SourceRef& source);
    const std::vector<SourceRef>& sources() const { return sources_; }
    void update_data(const SourceRef& source, std::size_t appended, std::size_t removed);
    void update_data_index(const SourceRef& source, std::size_t index);
    void clear_data(const SourceRef& source);
    void reload_lap(const SourceRef& source);

    void set_locked(bool locked);
    // On by default; off where the frame around the gauge shows through it.
    void set_opaque_background(bool on);
    bool locked() const { return locked_; }

    // Given to every gauge this host builds: the gauge's marker events.
    void set_data_index_callback(DataIndexCallback callback) {
        data_index_callback_ = std::move(callback);
    }

    // Raised for the page.
    std::function<void(GaugeHost*, const std::vector<std::string>&)> on_gauge_updated;
    std::function<void(GaugeHost*)> on_remove;
    std::function<void(GaugeHost*)> on_edit;
    std::function<void(GaugeHost*, const std::string&)> on_update_z_index;  // "RAISE", "LOWER", ...

  protected:
    void resizeEvent(QResizeEvent* event) override;
    // A fixed host opens its editor on a press, unless locked.
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void request_data(const SourceRef& source);
    void show_menu();

    PageDataStore* store_;
    GaugeContext context_;
    bool fixed_;
    bool locked_ = false;
    bool opaque_background_ = true;
    nlohmann::json record_ = nlohmann::json::object();
    BaseGauge* gauge_ = nullptr;
    QLabel* message_;
    IconButton* gear_;
    std::vector<std::string> channels_;
    std::vector<SourceRef> sources_;
    DataIndexCallback data_index_callback_;
    PostGuard answers_;  // the store's answers: dropped once the host is gone
};

// The channels a record asks for: each user channel key's "channel" entry
// (a name or a list), then the type's preset channels, without repeats.
std::vector<std::string> collect_gauge_channels(const nlohmann::json& record,
                                                const std::string& type,
                                                const GaugeChannelRoles& roles);

}  // namespace dravik::ui
