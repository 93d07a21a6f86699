#pragma once
// The base of every gauge widget. A gauge never reads the data bus: its host
// hands it, per data source, a ChannelData series for each channel it shows,
// then tells it which index of those series to display.
#include <QWidget>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dash/colors.h"
#include "dash/gauge_overrides.h"
#include "dash/gauge_types.h"
#include "live/channel_data.h"
#include "live/value_formatter.h"

namespace dravik {
struct SectorTable;
class SystemChannels;
class TrackManager;
class UserPrefs;
}  // namespace dravik

namespace dravik::ui {

// What a host gives its gauge.
struct GaugeContext {
    GaugeChannelRoles roles = GaugeChannelRoles::dashboard();
    const SystemChannels* catalogue = nullptr;  // value formats by channel type
    TrackManager* track_manager = nullptr;
    UserPrefs* prefs = nullptr;  // the user's preferences (the track map's saved track choices)
    ColorSequence* color_sequence = nullptr;
    // The colour the channel's alerts ask for (the top of its colour stack),
    // null when none. Unset on analysis screens: gauges keep their own colour.
    std::function<std::optional<Rgba>(const std::string& channel)> alert_color;
    // The lap time (minutes) the store holds for a stored lap: the timer's
    // crossing of the line, which falls between two rows. Null when the lap
    // has none; unset on the dashboard.
    std::function<std::optional<double>(const SourceRef& lap)> lap_time_min;
    // Reads a stored session's sector times and best possible laps off the
    // GUI thread and hands them to `done` on the GUI clock. Unset on the
    // dashboard.
    std::function<void(std::int64_t session_id, std::function<void(const SectorTable&)> done)>
        session_sectors;
};

struct MarkerEvent {
    std::size_t index = 0;
    SourceRef source;
};
using DataIndexCallback = std::function<void(const std::vector<MarkerEvent>&)>;

inline constexpr const char* NO_DATA_TEXT = "No Data";

class BaseGauge : public QWidget {
    Q_OBJECT
  public:
    using Results = std::map<std::string, ChannelData>;

    explicit BaseGauge(QWidget* parent = nullptr);
    ~BaseGauge() override;

    virtual void set_gauge_config(const nlohmann::json& config) { gauge_config_ = config; }
    const nlohmann::json& gauge_config() const { return gauge_config_; }
    void set_context(const GaugeContext& context) { context_ = context; }
    void set_data_index_callback(DataIndexCallback callback) {
        data_index_callback_ = std::move(callback);
    }
    // The user moved this gauge's marker: tells the host, which keeps the screen in step.
    void report_markers(const std::vector<MarkerEvent>& events) {
        if (data_index_callback_) data_index_callback_(events);
    }

    // The gauge contract. The base records the series and redraws.
    virtual void add_results(const std::vector<std::string>& channels, const Results& results);
    virtual void remove_channel(const std::string& channel, const SourceRef& source);
    virtual void update_data(const SourceRef& source, std::size_t appended, std::size_t removed);
    virtual void update_data_index(const SourceRef& source, std::size_t index);
    virtual void clear_data(const SourceRef& source);
    virtual void refresh_view() { update(); }
    virtual void refresh_value() { update(); }
    virtual void destroy_gauge() {}

    // A gauge whose host never shows anything behind it fills its own
    // background with the page's colour. Qt then repaints only the gauge when
    // its value changes, not the page under it.
    void set_opaque_background(bool on) { setAutoFillBackground(on); }

    double minval() const { return minval_; }
    double maxval() const { return maxval_; }
    void widen_range(double min, double max);
    bool showing_no_data() const { return no_data_; }
    // The live values it shows are no longer current (the link to the logger
    // is lost, or the data stopped): a dimmed veil with "No Data" lies over
    // the gauge until fresh data arrives. The same on every gauge type.
    void set_stale(bool on);
    bool stale() const { return stale_veil_ && !stale_veil_->isHidden(); }

    // The formatter for a channel by its type in the catalogue.
    ValueFormatter get_value_formatter(const std::string& channel, int precision) const;
    GaugeOverrides select_overrides(const ChannelData& data,
                                    const std::string& channel_group_key) const;

    // The channels without `optional` when the answer lacks it, for a gauge
    // that can do without that one: the base records the rest.
    static std::vector<std::string> without_if_missing(const std::vector<std::string>& channels,
                                                       const Results& results,
                                                       const std::string& optional);

    // Raised when the gauge needs all its data again.
    std::function<void()> on_reload_data;

  protected:
    struct Entry {
        std::string channel;
        SourceRef source;
        ChannelData data;
    };
    // The series the gauge holds, in the order they came.
    const std::vector<Entry>& channel_values() const { return channel_values_; }
    void set_no_data(bool on);
    // The colour to draw with straight onto the gauge's own background, or
    // onto `below` where given. Over an opaque background a translucent colour
    // is blended here once: the paint engine fills opaque colours in place,
    // and hands translucent fills of any size to its worker threads.
    QColor shown_color(const Rgba& color) const;
    QColor shown_color(const Rgba& color, const QColor& below) const;
    // Draws "No Data" over the whole gauge; true when it did.
    bool paint_no_data(class QPainter& p);

    nlohmann::json gauge_config_ = nlohmann::json::object();
    GaugeContext context_;
    DataIndexCallback data_index_callback_;
    double minval_ = 0, maxval_ = 100;

  private:
    std::vector<Entry> channel_values_;
    bool no_data_ = false;
    QWidget* stale_veil_ = nullptr;  // made on first use
    mutable ColorSequence fallback_sequence_;
};

}  // namespace dravik::ui
