#pragma once
// The live dashboard ("dash"): a ring of gauge pages over a short live buffer
// of every channel, the fixed gauge bar below them with the page arrows, and
// the lock button. It is the data store of its pages: gauges read the live
// buffer through their series views, one row per data bus cycle.
#include <QLabel>
#include <QStackedWidget>
#include <QWidget>
#include <memory>
#include <optional>

#include "dash/colors.h"
#include "dash/live_buffer.h"
#include "live/data_bus.h"
#include "ui/pages/configurable_page.h"
#include "ui/pages/page_data_store.h"

namespace dravik {
class DravikUserPrefs;
class SystemChannels;
class TrackManager;
}

namespace dravik::ui {

class GaugeBar;
class IconButton;

inline constexpr int META_REBUILD_DELAY_MS = 500;
inline constexpr int PAGE_NAME_MESSAGE_MS = 2000;
inline constexpr int MIN_REDRAW_INTERVAL_MS = 40;  // at most 25 gauge redraws a second

class DashboardView : public QWidget, public PageDataStore {
    Q_OBJECT
public:
    DashboardView(DataBus& bus, DravikUserPrefs& prefs, const SystemChannels& catalogue, TrackManager* tracks,
                  std::string base_dir, QWidget* parent = nullptr);
    ~DashboardView() override;

    // Builds the pages on the first call; shows the last page the user saw.
    void enter();
    // Rebuilds every page from the preferences.
    void refresh_dashboard();
    // Writes every pending page save now (quitting).
    void flush_saves();

    void on_meta(const ChannelMetaMap& meta);
    void on_sample(const ChannelValueMap& values);

    void next_page();
    void previous_page();
    void toggle_lock();
    // The customisation menu's page actions.
    void add_gauge();
    void rename_page(const std::string& name);
    void remove_page();
    // Builds the customisation menu for the current page (shown by the gear).
    class QMenu* customisation_menu();
    ConfigurablePage* current_page() const;
    std::vector<ConfigurablePage*> pages() const { return pages_; }
    GaugeBar* gauge_bar() const { return bar_; }
    const LiveBuffer* live_buffer() const { return buffer_ ? &*buffer_ : nullptr; }
    QString brief_message() const;
    int meta_rebuilds() const { return meta_rebuilds_; }

    // PageDataStore
    std::vector<ChannelMeta> get_channel_list(const SourceRef* source) const override;
    void get_channel_data(const SourceRef& source, const std::vector<std::string>& channels,
                          std::function<void(const Results&)> callback) override;
    bool is_open() const override { return true; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build_pages();
    void clear_pages();
    void show_page(ConfigurablePage* page);
    void show_brief(const QString& text);
    void apply_meta(const ChannelMetaMap& meta);
    void load_cached_meta();
    GaugeContext gauge_context();

    DataBus& bus_;
    DravikUserPrefs& prefs_;
    const SystemChannels& catalogue_;
    TrackManager* tracks_;
    std::string base_dir_;
    ColorSequence colors_;
    std::optional<LiveBuffer> buffer_;
    std::string meta_signature_;
    std::vector<ChannelMeta> channel_list_;
    std::vector<ConfigurablePage*> pages_;
    QStackedWidget* ring_;
    GaugeBar* bar_;
    IconButton *prev_, *next_, *lock_, *gear_;
    QLabel* brief_;
    TimerId brief_timer_ = 0, meta_timer_ = 0;
    bool built_ = false;
    int meta_rebuilds_ = 0;
    std::int64_t last_redraw_ms_ = -1000000;
    ListenerId meta_listener_ = 0, sample_listener_ = 0;
};

}  // namespace dravik::ui
