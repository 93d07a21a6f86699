/*
 * Keeps what a page of gauges needs whatever its layout: the hosts, the sources shown in them, the
 * lock and the saving of the page record. A layout derives from it, builds hosts through
 * create_host when init_view calls restore, and lets go of them in take_out_host. Data and marker
 * calls are passed on to the hosts in turn. A change restarts a single timer, and its expiry
 * writes get_page_config to the preferences.
 */
#include "ui/pages/configurable_page.h"

#include <algorithm>

#include "core/logging.h"
#include "core/user_prefs.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

ConfigurablePage::ConfigurablePage(UserPrefs* prefs, std::string prefs_section,
                                   std::string page_key, PageDataStore* store, GaugeContext context,
                                   QWidget* parent)
    : QWidget(parent),
      prefs_(prefs),
      prefs_section_(std::move(prefs_section)),
      page_key_(std::move(page_key)),
      store_(store),
      context_(std::move(context)) {
    fill_background(*this, Qt::black);
}

// Only cancels: by now the layout's part of the object is gone and get_page_config can no longer
// be called, so a pending save must already have been flushed by the derived destructor.
ConfigurablePage::~ConfigurablePage() { ui_clock().cancel(save_timer_); }

void ConfigurablePage::flush_pending_save() {
    if (!save_timer_) return;
    ui_clock().cancel(save_timer_);
    save_timer_ = 0;
    save_config();
}

void ConfigurablePage::init_view() {
    if (initialized_) return;
    // A preset wins over the stored record; with neither, restore gets an empty object and the
    // layout falls back to its defaults.
    nlohmann::json record = preset_config_;
    if (record.is_null() && prefs_) record = prefs_->get_pref_dict(prefs_section_, page_key_);
    loading_ = true;
    restore(record.is_object() ? record : nlohmann::json::object());
    // Cleared before the scheduling below, which returns at once while loading_ is set.
    loading_ = false;
    initialized_ = true;
    schedule_save_config();  // a page built from a preset is stored under its own key
}

void ConfigurablePage::save_config() {
    if (loading_ || !prefs_) return;
    ++saves_;
    prefs_->set_pref_dict(prefs_section_, page_key_, get_page_config());
}

void ConfigurablePage::schedule_save_config() {
    if (loading_) return;
    // Each change restarts the delay, so a burst is written once: changes at 0, 60 and 120 ms give
    // one save at 220 ms.
    ui_clock().cancel(save_timer_);
    save_timer_ = ui_clock().schedule_once(UPDATE_CONFIG_DELAY_MS, [this] {
        save_timer_ = 0;
        save_config();
    });
}

void ConfigurablePage::set_locked(bool locked) {
    locked_ = locked;
    for (auto* h : hosts_) h->set_locked(locked);
    schedule_save_config();
}

bool ConfigurablePage::refuse_if_locked() {
    if (!locked_) return false;
    if (on_brief_message) on_brief_message(QString::fromLatin1(DASHBOARD_LOCKED_MSG));
    return true;
}

GaugeHost* ConfigurablePage::create_host(const nlohmann::json& record, QWidget* parent,
                                         bool fixed) {
    auto* host = new GaugeHost(store_, context_, fixed, parent);
    host->on_gauge_updated = [this](GaugeHost* h, const std::vector<std::string>& channels) {
        gauge_updated(h, channels);
    };
    host->on_remove = [this](GaugeHost* h) {
        if (!h->has_gauge()) {
            remove_host(h);
            return;
        }
        confirmPopup(this, QStringLiteral("Confirm"), QStringLiteral("Remove gauge?"),
                     [this, h](Popup*, bool yes) {
                         // The host may have been removed while the question was open, so its
                         // pointer is looked up, not followed, before it is used.
                         if (yes && std::find(hosts_.begin(), hosts_.end(), h) != hosts_.end())
                             remove_host(h);
                     });
    };
    host->on_edit = [this](GaugeHost* h) {
        if (on_edit_gauge) on_edit_gauge(h);
    };
    host->set_data_index_callback(
        [this, host](const std::vector<MarkerEvent>& events) { marker_events(events, host); });
    hosts_.push_back(host);
    host->set_locked(locked_);
    for (const auto& s : sources_) host->add_lap(s);
    if (record.is_object() && !record.empty()) host->update_gauge(record);
    return host;
}

void ConfigurablePage::gauge_updated(GaugeHost* host, const std::vector<std::string>& channels) {
    // The host leaves the lists of its former channels first, so a gauge that changed channels is
    // not kept under the old ones.
    for (auto& [name, list] : by_channel_) std::erase(list, host);
    for (const auto& c : channels) by_channel_[c].push_back(host);
    for (const auto& s : sources_) host->add_lap(s);
    schedule_save_config();
}

void ConfigurablePage::remove_host(GaugeHost* host) {
    // Out of the layout and the page's lists before deleteLater, so no later loop over them
    // reaches a deleted host.
    take_out_host(host);
    std::erase(hosts_, host);
    for (auto& [name, list] : by_channel_) std::erase(list, host);
    host->deleteLater();
    schedule_save_config();
}

void ConfigurablePage::add_lap(const SourceRef& source) {
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) {
        log::info("BaseConfigurableAnalysisPage: source ref {} already in {}; skipping",
                  source.to_string(), page_key_);
        return;
    }
    sources_.push_back(source);
    for (auto* h : hosts_) h->add_lap(source);
}

void ConfigurablePage::remove_lap(const SourceRef& source) {
    std::erase(sources_, source);
    for (auto* h : hosts_) h->remove_lap(source);
}

void ConfigurablePage::update_data(const SourceRef& source, std::size_t appended,
                                   std::size_t removed) {
    for (auto* h : hosts_) h->update_data(source, appended, removed);
}

void ConfigurablePage::clear_data(const SourceRef& source) {
    for (auto* h : hosts_) h->clear_data(source);
}

void ConfigurablePage::reload_lap(const SourceRef& source) {
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) return;
    for (auto* h : hosts_) h->reload_lap(source);
}

void ConfigurablePage::update_index_mark(const SourceRef& source, std::size_t index,
                                         BaseGauge* origin) {
    // A mark that names its gauge bypasses the guard, and the loop then skips that gauge. With a
    // null origin the same comparison skips hosts whose gauge() is null.
    if (!origin && !marker_guard_.accepts_outside_marks(ui_clock().now_ms())) return;
    for (auto* h : hosts_)
        if (h->gauge() != origin) h->update_data_index(source, index);
}

void ConfigurablePage::marker_events(const std::vector<MarkerEvent>& events, GaugeHost* from) {
    // Noted before the other gauges follow, so outside marks arriving from here on are measured
    // against this move.
    marker_guard_.user_moved_marker(ui_clock().now_ms());
    for (const auto& e : events)
        for (auto* h : hosts_)
            if (h != from) h->update_data_index(e.source, e.index);
    if (on_marker_moved) on_marker_moved(events);
}

}  // namespace dravik::ui
