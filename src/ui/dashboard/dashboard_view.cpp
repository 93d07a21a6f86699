/*
 * Runs the live gauge screen: a ring of configurable pages above a fixed gauge bar, with lock,
 * gear, flag, alert and help overlays. Bus metadata and samples go into one buffer that the gauges
 * read back through this view, and appended rows are counted so that a page hidden for a while can
 * be reloaded. The buffer is made by the delayed rebuild in apply_meta, so samples before that are
 * dropped. Pages are built from preferences on the first enter(). GPS status, connects and
 * configuration updates meet in run_track_setup_check. Dispatcher messages are posted to the GUI
 * thread before they touch a widget.
 */
#include "ui/dashboard/dashboard_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "cloud/vantor_records.h"
#include "config/dvx_config.h"
#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "core/pref_keys.h"
#include "dash/dashboard_io.h"
#include "dash/dashboard_presets.h"
#include "dash/page_record.h"
#include "dash/track_setup.h"
#include "library/preset_manager.h"
#include "live/alert_prefs.h"
#include "live/system_channels.h"
#include "ui/alerts/alert_rules_list.h"
#include "ui/dashboard/dashboard_preferences.h"
#include "ui/dashboard/flag_indicator.h"
#include "ui/dashboard/pitstop_timer_view.h"
#include "ui/dashboard/popup_alert_view.h"
#include "ui/foundation/help_info.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/gauges/gauge_editor.h"
#include "ui/pages/flow_gauge_view.h"
#include "ui/pages/freeform_view.h"
#include "ui/pages/gauge_bar.h"
#include "ui/pages/page_ring.h"
#include "ui/presets/page_preset_windows.h"
#include "ui/tracks/tracks_browser.h"

namespace dravik::ui {

namespace {
constexpr const char* kDashboardSection = "dashboard";
// The bar has a section of its own because build_pages treats each entry of the dashboard section
// as a page.
constexpr const char* kBarSection = "dashboard_bar";
constexpr int kBarHeight = 70;

// The gauge editor's channel preferences store alert rules; the dashboard
// checks with the new ones at once.
ChannelAlerts dashboard_channel_alerts(DashboardView* view, DravikUserPrefs& prefs) {
    // The callback can be called after the view is gone, hence the guarded pointer. The
    // preferences are held by reference and must outlive the callback.
    QPointer<DashboardView> self(view);
    return {&prefs, [self, &prefs] {
                if (self) self->alerts().set_rules(load_all_alertrules(prefs));
            }};
}
}  // namespace

DashboardView::DashboardView(DataBus& bus, DravikUserPrefs& prefs, const SystemChannels& catalogue,
                             TrackManager* tracks, std::string base_dir, QWidget* parent)
    : Screen(parent),
      bus_(bus),
      prefs_(prefs),
      catalogue_(catalogue),
      tracks_(tracks),
      base_dir_(std::move(base_dir)),
      freshness_(ui_clock(), bus),
      alerts_(ui_clock()) {
    // Without keyboard focus the view would not get the arrow, K and N keys that keyPressEvent
    // handles.
    setFocusPolicy(Qt::StrongFocus);
    fill_background(*this, Qt::black);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ring_ = new QStackedWidget(this);
    layout->addWidget(ring_, 1);

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(kBarHeight);
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(4, 2, 4, 2);
    const Rgba white = ColorScheme::get_light_primary_text();
    prev_ = new IconButton(icons::CHEVRON_LEFT, white, bottom);
    next_ = new IconButton(icons::CHEVRON_RIGHT, white, bottom);
    prev_->setObjectName(QStringLiteral("previous page"));
    next_->setObjectName(QStringLiteral("next page"));
    for (auto* b : {prev_, next_}) b->setFixedSize(44, 44);
    connect(prev_, &QAbstractButton::clicked, this, [this] { previous_page(); });
    connect(next_, &QAbstractButton::clicked, this, [this] { next_page(); });
    bar_ = new GaugeBar(&prefs_, kBarSection, this, gauge_context(), bottom);
    bar_->on_edit_gauge = [this](GaugeHost* host) {
        open_gauge_editor(host, channel_list_, true, false, {},
                          dashboard_channel_alerts(this, prefs_));
    };
    row->addWidget(prev_);
    row->addWidget(bar_, 1);
    row->addWidget(next_);
    layout->addWidget(bottom);

    // The lock button floats at the top right, over the pages.
    lock_ = new IconButton(icons::LOCK_OPEN, white, this);
    lock_->setObjectName(QStringLiteral("lock"));
    lock_->setFixedSize(30, 30);
    lock_->set_glyph_scale(0.5);
    lock_->set_background(*parse_color("27AE60"));
    connect(lock_, &QAbstractButton::clicked, this, [this] { toggle_lock(); });

    gear_ = new IconButton(icons::COG, white, this);
    gear_->setObjectName(QStringLiteral("customise"));
    gear_->setFixedSize(36, 36);
    // The two float over the pages: they fade out completely while the
    // dashboard is only watched, and come back with a touch.
    for (auto* b : {lock_, gear_}) b->set_faded_alpha(0);
    connect(gear_, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = customisation_menu();
        // exec() waits here until the menu closes. The menu is a child of the view, so without
        // deleteLater() each opening would leave one behind until the view itself goes.
        menu->exec(gear_->mapToGlobal(QPoint(0, gear_->height())));
        menu->deleteLater();
    });

    brief_ = plain_label(QString(), this);
    brief_->setAlignment(Qt::AlignCenter);
    brief_->setFont(text_font(22));
    set_role(*brief_, roles::BRIEF);
    brief_->hide();

    // Over the pages: the flag's frame; at the bottom: the alert pop-ups.
    flag_ = new FullCourseFlagIndicator(this, this);
    alert_view_ = std::make_unique<PopupAlertView>(alerts_.popups(), this);
    pitstop_ = std::make_unique<PitstopTimerView>(this);
    help_ = std::make_unique<HelpInfo>(prefs_, base_dir_);

    // A horizontal swipe over a locked page steps the ring. The gauges take
    // the mouse themselves, so the press is watched on the way to them.
    qApp->installEventFilter(this);
    event_filter_ = Subscription::ending_with([this] { qApp->removeEventFilter(this); });

    alert_timer_ = ui_clock().schedule_interval_scoped(DashboardAlerts::ALERT_ENGINE_INTERVAL_MS,
                                                       [this] { run_alert_check(); });
    meta_listener_ = bus_.addMetaListener([this](const ChannelMetaMap& meta) { on_meta(meta); });
    sample_listener_ =
        bus_.add_sample_listener([this](const ChannelValueMap& values) { on_sample(values); });
    // The pit stop timer is fed straight from the bus, not through the buffer, so it follows speed
    // and laps before the pages are built and while the dashboard is hidden.
    speed_listener_ =
        bus_.addChannelListener("Speed", [this](double v) { pitstop_->timer().on_speed(v); });
    lap_listener_ =
        bus_.addChannelListener("CurrentLap", [this](double v) { pitstop_->timer().on_lap(v); });
    freshness_sub_ = freshness_.on_changed.subscribe_scoped([this](bool) { show_staleness(); });
    // Last, because it writes to the pit stop timer and the alert view created above.
    apply_preferences();
}

// Defined here, where the types behind the unique_ptr members are complete.
DashboardView::~DashboardView() = default;

// Marks the gauges of the pages and of the bar with the current freshness. It works on a copy of
// the page list, so that the bar can be added without becoming a page of the ring. Hosts without a
// gauge are skipped.
void DashboardView::show_staleness() {
    const bool stale = freshness_.stale();
    std::vector<ConfigurablePage*> targets = pages_;
    targets.push_back(bar_);
    for (ConfigurablePage* page : targets)
        for (GaugeHost* host : page->hosts())
            if (host->has_gauge()) host->gauge()->set_stale(stale);
}

// Copies the stored settings into the running parts. They do not watch the preferences themselves,
// so this runs at construction and again when the preferences dialog closes.
void DashboardView::apply_preferences() {
    pitstop_->timer().set_settings(PitstopSettings::from_prefs(prefs_));
    alert_view_->set_minimize_time(prefs_.get_pref_float(prefs::kAlertsMinimizeTime.section,
                                                         prefs::kAlertsMinimizeTime.option, 5.0));
    alerts_.set_rules(load_all_alertrules(prefs_));
}

// Builds the contents of the two outer tabs and hands them to the dialog. Without a track manager
// the detected tracks stay null and that tab is left out. The callbacks hold a guarded pointer,
// since they may be called after the dashboard is gone.
Popup* DashboardView::open_preferences() {
    QPointer<DashboardView> self(this);
    // Tracks near the current GPS position; choosing one sets it on the logger.
    TrackSelectView* detected = nullptr;
    if (tracks_) {
        detected = new TrackSelectView;
        if (gps_position_.valid()) detected->set_current_location(gps_position_);
        detected->set_track_manager(tracks_);
        detected->on_track_selected = [self](const TrackManager::TrackPtr& track) {
            if (self && track) self->apply_track(*track);
        };
    }
    auto* alert_rules = new AlertRulesList(prefs_, channel_list_);
    // Changed rules reach the running alerts at once, while the other settings wait for
    // apply_preferences() when the dialog closes.
    alert_rules->on_changed = dashboard_channel_alerts(this, prefs_).on_saved;
    return open_dashboard_preferences(
        this, prefs_,
        [self] {
            if (self) self->apply_preferences();
        },
        detected, alert_rules);
}

void DashboardView::run_alert_check() {
    // The rules read the bus's current values; without rules there is nothing to read.
    if (alerts_.rules().empty() && alerts_.popups().displayed().empty()) return;
    alerts_.check(bus_.snapshot());
}

// Replaces the connections to logger and cloud as a whole. The old listeners are dropped first,
// while the objects they were registered with are still held in links_. Each part may be missing.
// The dispatcher comes last because its absence ends the method.
void DashboardView::set_links(DashboardLinks links) {
    link_listeners_.clear();
    links_ = std::move(links);
    if (links_.status_pump)
        link_listeners_.push_back(
            links_.status_pump->add_listener([this](const Message& m) { status_updated(m); }));
    if (links_.device_api)
        link_listeners_.push_back(
            links_.device_api->add_connect_listener([this] { on_device_connected(); }));
    if (links_.link_lost)
        link_listeners_.push_back(links_.link_lost->subscribe_scoped([this] { on_link_lost(); }));
    if (!links_.dispatcher) return;
    // The dispatcher calls on the link's thread; the work is done on the GUI thread.
    const auto button = posts_.wrap([this](const Message& m) { on_button_message(m); });
    link_listeners_.push_back(
        links_.dispatcher->add_listener("button", [button](const Message& m, MessageSource*) {
            ui_clock().post([button, m] { button(m); });
        }));
    const auto alert =
        posts_.wrap([this](const Message& m, MessageSource* src) { on_alert_message(m, src); });
    link_listeners_.push_back(links_.dispatcher->add_listener(
        "alertmessage", [alert](const Message& m, MessageSource* src) {
            // The message is copied, as the reference need not outlive the dispatcher's call. The
            // source stays a plain pointer: later code compares it with the links' pointers and
            // does not dereference it.
            ui_clock().post([alert, m, src] { alert(m, src); });
        }));
}

void DashboardView::on_button_message(const Message& message) {
    const auto press = parse_button(message);
    if (!press) {
        log::warning("DashboardView: got malformed button message: {}", message.dump());
        return;
    }
    handle_button(*press);
}

// Acts on state 1 alone, so other states of the same button do nothing. Buttons 0 and 1 step the
// pages, 2 and 3 answer the current pop-up with yes and no, and other ids are ignored. The
// navigation preference switches off the answers too, not just the page steps.
void DashboardView::handle_button(const ButtonPress& press) {
    if (press.state != 1 || !prefs_.get_pref_bool(prefs::kRemoteDashNavEnabled.section,
                                                  prefs::kRemoteDashNavEnabled.option, true))
        return;
    switch (press.id) {
        case 0:
            previous_page();
            break;
        case 1:
            next_page();
            break;
        case 2:
            alerts_.popups().answer_current(true);
            break;
        case 3:
            alerts_.popups().answer_current(false);
            break;
        default:
            break;
    }
}

void DashboardView::on_alert_message(const Message& message, MessageSource* source) {
    const auto alert = parse_alertmessage(message);
    if (!alert) {
        log::warning("DashboardView: got malformed alert message: {}", message.dump());
        return;
    }
    // Tested before the forwarding below, so switching these alerts off here also stops cloud
    // messages from being passed on to the logger.
    if (!prefs_.get_pref_bool(prefs::kPitToCarAlertsEnabled.section,
                              prefs::kPitToCarAlertsEnabled.option, true))
        return;
    // A message from the cloud goes to the logger as well, whose own display shows it.
    if (source && source == links_.cloud && links_.send_to_device)
        links_.send_to_device(forwarded_alert_command(*alert));
    show_text_alert(*alert, source);
}

// Queues the message as a pop-up. The reply sender is chosen by where the message came from, so
// that an answer goes back over the same link. The timeout is passed on as the stored text, "60"
// when nothing is set.
void DashboardView::show_text_alert(const TextAlertMessage& alert, MessageSource* source) {
    const std::string timeout = prefs_.get(prefs::kPitToCarAlertsTimeout, "60");
    alerts_.popups().add(
        text_alert(alert.message, alert.high_priority, alert.id, reply_sender(source), timeout));
}

AlertReplySender DashboardView::reply_sender(MessageSource* source) const {
    if (source && source == links_.device) return links_.send_to_device;
    if (source && source == links_.cloud) return links_.send_to_cloud;
    // An empty sender: a message from neither link has nowhere to send its answer.
    return {};
}

// Keeps a pointer, not a copy: apply_track later writes into this same object, so it must stay
// alive until another configuration is given.
void DashboardView::on_config_updated(DvxConfig& config) {
    config_ = &config;
    run_track_setup_check();
}

// Follows the logger's GPS status and starts the track check when a fix is gained, not on each
// status. Quality going 0, 2, 1 runs the check once, at the 2; falling back to 0 and rising again
// runs it once more. A status without GPS data changes nothing.
void DashboardView::status_updated(const Message& status) {
    const auto gps = read_status_gps(status);
    if (!gps) return;
    const int previous = gps_quality_;
    gps_quality_ = gps->quality;
    gps_position_ = gps->position;
    // Quality and position are stored before this, because the check reads both.
    if (previous == 0 && gps_quality_ > 0) run_track_setup_check();
}

void DashboardView::on_device_connected() {
    // Posted, so that the check, which may open a dialog, does not run inside the connect
    // listener.
    ui_clock().post(posts_.wrap([this] { run_track_setup_check(); }));
}

// Collects the current state and lets decide_track_setup choose. If the user is needed, the dialog
// opens; if a track was selected automatically, it is applied; other results do nothing. It can be
// called at any time, since it returns early until there is a configuration and a track manager.
void DashboardView::run_track_setup_check() {
    if (!config_ || !tracks_) return;
    TrackSetupInputs in;
    in.dashboard_shown = isVisible();
    in.device_connected = links_.device_connected && links_.device_connected();
    in.gps_quality = gps_quality_;
    in.position = gps_position_;
    const std::int64_t now_s = std::time(nullptr);
    const TrackSetupDecision decision =
        decide_track_setup(in, config_->trackConfig, *tracks_, prefs_, now_s);
    if (decision.result == TrackSetupResult::needs_user) {
        open_track_setup_dialog();
        return;
    }
    if (decision.result != TrackSetupResult::auto_selected || !decision.track) return;
    apply_track(*decision.track);
}

// Makes a track the current one, whether it was detected, chosen in the preferences or built in
// the dialog. Without a configuration nothing happens at all, not even the brief message. Without
// a link the configuration and the preferences still change, but no command is sent.
void DashboardView::apply_track(const TrackMap& track) {
    if (!config_) return;
    // Into the configuration, then to the logger and its flash.
    config_->trackConfig.track.import_trackmap(track);
    config_->trackConfig.stale = true;
    if (links_.send_to_device)
        for (const auto& command : track_setup_commands(config_->trackConfig))
            links_.send_to_device(command);
    prefs_.set_last_selected_track(track.short_id(), std::time(nullptr));
    show_brief(QString::fromStdString(track.full_name()));
}

void DashboardView::reset_session() {
    if (links_.send_to_device) links_.send_to_device(reset_lap_stats_command());
    show_brief(QStringLiteral("Reset Session"));
}

// The context lends out pointers to members of this view, and its colour callback captures the
// view, so what is built with it must not outlive the dashboard.
GaugeContext DashboardView::gauge_context() {
    GaugeContext c;
    c.roles = GaugeChannelRoles::dashboard();
    c.catalogue = &catalogue_;
    c.track_manager = tracks_;
    c.prefs = &prefs_;
    c.color_sequence = &colors_;
    c.alert_color = [this](const std::string& channel) -> std::optional<Rgba> {
        const auto action = alerts_.state().get_gauge_color(channel);
        // No alert colours this channel now, so the gauge gets no colour from here.
        if (!action) return std::nullopt;
        const auto& rgb = action->color_rgb;
        return Rgba{rgb[0], rgb[1], rgb[2], rgb[3]};
    };
    return c;
}

// The first call builds the pages, which keeps construction light and leaves preferences unread
// until the screen is used. Later calls keep the pages and only bring the current one up to date
// with rows that came while it was hidden.
void DashboardView::enter() {
    if (!built_) {
        built_ = true;
        bar_->init_view();
        build_pages();
        // The bus's metadata when it has some, else the cached list.
        const auto meta = bus_.meta_snapshot();
        // on_meta ignores metadata that arrives before the first enter(), so whatever the bus
        // already has must be fetched here.
        if (!meta.empty())
            apply_meta(meta);
        else
            load_cached_meta();
        // A newcomer is shown how to find their way round, once.
        help_timer_ = ui_clock().schedule_once_scoped(DASHBOARD_HELP_DELAY_MS, [this] {
            // The user may have left the dashboard during the delay; the bubble would then point
            // at a hidden button.
            if (isVisible()) help_at_lock("dashboard_gauge_help");
        });
    } else if (ConfigurablePage* page = current_page()) {
        catch_up(page);
    }
    show_controls();
    setFocus();
}

// Deletes the page objects and builds new ones from the preferences. Pending page edits must be
// written with flush() first, or they are lost with the old objects, and page pointers taken
// before the call are invalid after it.
void DashboardView::refresh() {
    clear_pages();
    build_pages();
    if (buffer_)
        for (auto* p : pages_) p->add_lap(SourceRef::live());
}

void DashboardView::flush() {
    for (auto* p : pages_) p->flush_pending_save();
    bar_->flush_pending_save();
}

void DashboardView::clear_pages() {
    // The counts are keyed by page address. A leftover entry could match a new page that happens
    // to get the address of a deleted one.
    rows_fed_.clear();
    for (auto* p : pages_) {
        ring_->removeWidget(p);
        delete p;
    }
    pages_.clear();
}

// Builds one page for each record of the dashboard section, in order of name, and shows the page
// used last. It only adds pages, so an existing ring must be emptied with clear_pages() first.
void DashboardView::build_pages() {
    nlohmann::json section = prefs_.get_pref_section(kDashboardSection);
    // Nothing stored yet: the shipped pages are copied into the preferences and read back, so they
    // load, change and save just like the user's own pages.
    if (section.empty()) {
        std::string error;
        if (const auto defaults = load_default_pages(base_dir_, error)) {
            for (const auto& [key, record] : defaults->items())
                prefs_.set_pref_dict(kDashboardSection, key, record);
        } else {
            log::error("DashboardView: could not read the default pages {}", error);
        }
        section = prefs_.get_pref_section(kDashboardSection);
    }
    std::vector<std::pair<std::string, std::string>> order;  // (name, key)
    for (const auto& [key, record] : section.items()) {
        // value() throws on anything but a JSON object, hence the check before it. A missing or
        // non-text name becomes an empty string.
        const std::string name =
            record.is_object() && record.value("dash_name", nlohmann::json()).is_string()
                ? record["dash_name"].get<std::string>()
                : std::string();
        order.emplace_back(name, key);
    }
    // Pairs compare by name, then by key. ("Lap", "b"), ("Lap", "a") and ("", "z") come out as
    // ("", "z"), ("Lap", "a"), ("Lap", "b"): unnamed pages lead, and pages of equal name keep a
    // fixed order.
    std::stable_sort(order.begin(), order.end());
    const GaugeContext context = gauge_context();
    for (const auto& [name, key] : order) {
        const auto& record = section[key];
        const std::string type =
            record.is_object() && record.value("dash_type", nlohmann::json()).is_string()
                ? record["dash_type"].get<std::string>()
                : std::string();
        ConfigurablePage* page = nullptr;
        if (type == FLOWGAUGE_TYPE)
            page = new FlowGaugeView(&prefs_, kDashboardSection, key, this, context);
        else if (type == FREEFORM_TYPE)
            page = new FreeformView(&prefs_, kDashboardSection, key, this, context);
        if (!page) {
            log::error("DashboardView: could not restore unknown dashboard type {}", type);
            // The record is deleted for good, not just skipped. The loop reads its own copy of the
            // section, so the removal does not disturb it.
            prefs_.remove_pref(kDashboardSection, key);
            continue;
        }
        page->set_dash_name(name);
        page->on_brief_message = [this](const QString& text) { show_brief(text); };
        page->on_edit_gauge = [this, page](GaugeHost* host) {
            open_gauge_editor(
                host, channel_list_, false, !host->has_gauge(),
                [page](GaugeHost* h) { page->discard_host(h); },
                dashboard_channel_alerts(this, prefs_));
        };
        pages_.push_back(page);
        ring_->addWidget(page);
    }
    const std::string last = prefs_.get(prefs::kLastDashScreen, "5x_gauge_view");
    // When the stored key matches no page, the last one in the sorted order is shown.
    ConfigurablePage* first = pages_.empty() ? nullptr : pages_.back();
    for (auto* p : pages_)
        if (p->page_key() == last) first = p;
    if (first) show_page(first);
}

ConfigurablePage* DashboardView::current_page() const {
    return dynamic_cast<ConfigurablePage*>(ring_->currentWidget());
}

// Makes a page current and brings everything that depends on it into line: the bar's lock state,
// the lock button, the stored last page and the live data. The bar is shared by all pages and
// takes over the lock state of the page shown.
void DashboardView::show_page(ConfigurablePage* page) {
    page->init_view();
    ring_->setCurrentWidget(page);
    show_brief(QString::fromStdString(page->dash_name()));
    bar_->set_locked(page->locked());
    lock_->set_glyph(page->locked() ? icons::LOCK : icons::LOCK_OPEN);
    lock_->set_background(*parse_color(page->locked() ? "C0392B" : "27AE60"));
    prefs_.set(prefs::kLastDashScreen, page->page_key());
    if (buffer_) {
        // Has to run before the row count is set below; with the counts already equal, the missed
        // rows would go unnoticed. A page shown for the first time has no count yet and gets its
        // data from add_lap instead.
        catch_up(page);
        page->add_lap(SourceRef::live());
        rows_fed_[page] = rows_appended_;
        // The mark is the index of the newest row: 119 for a buffer of 120 rows. An empty buffer
        // has no row to mark.
        if (buffer_->length() > 0)
            page->update_index_mark(SourceRef::live(), buffer_->length() - 1);
    }
    show_staleness();  // its gauges may be new
    show_controls();
}

void DashboardView::catch_up(ConfigurablePage* page) {
    // Rows that came while the page (or the whole dashboard) was hidden never
    // reached its gauges: they start again from the buffer.
    const auto fed = rows_fed_.find(page);
    // No entry means the page was never fed, and equal counts mean it missed nothing. A page fed
    // up to row 500 when the total stands at 540 has missed 40 rows, so it is reloaded and its
    // count becomes 540.
    if (fed == rows_fed_.end() || fed->second == rows_appended_) return;
    page->reload_lap(SourceRef::live());
    fed->second = rows_appended_;
}

void DashboardView::next_page() {
    if (auto* page = page_beside(pages_, current_page(), 1)) show_page(page);
}

void DashboardView::previous_page() {
    if (auto* page = page_beside(pages_, current_page(), -1)) show_page(page);
}

// Locks or unlocks the current page alone. The lock decides more than the button's look: a locked
// page can be swiped, while an unlocked one lets gauges be dragged and adds the editing entries to
// the menu.
void DashboardView::toggle_lock() {
    ConfigurablePage* page = current_page();
    if (!page) return;
    page->set_locked(!page->locked());
    bar_->set_locked(page->locked());
    lock_->set_glyph(page->locked() ? icons::LOCK : icons::LOCK_OPEN);
    lock_->set_background(*parse_color(page->locked() ? "C0392B" : "27AE60"));
    show_brief(page->locked() ? QStringLiteral("Locked") : QStringLiteral("Unlocked"));
}

// Builds a new menu for each opening, so its entries match the page and lock state of that moment.
// The caller must delete it. Without a page it is empty.
QMenu* DashboardView::customisation_menu() {
    auto* menu = new QMenu(this);
    ConfigurablePage* page = current_page();
    if (!page) return menu;
    menu->addAction(QStringLiteral("Reset Session"), this, [this] { reset_session(); });
    menu->addAction(page->locked() ? QStringLiteral("Locked") : QStringLiteral("Unlocked"), this,
                    [this] { toggle_lock(); });
    if (!page->locked()) {
        menu->addAction(QStringLiteral("Add gauge"), this, [this] { add_gauge(); });
        menu->addAction(QStringLiteral("Settings"), this, [this, page] {
            text_input_popup(this, QStringLiteral("Name"),
                             QString::fromStdString(page->dash_name()),
                             [this](bool ok, const QString& text) {
                                 // The name goes to whichever page is current when the answer
                                 // comes.
                                 if (ok) rename_page(text.toStdString());
                             });
        });
        menu->addAction(QStringLiteral("Remove"), this, [this] { remove_page(); });
    }
    // Each acts 0.5 s after the choice, as the menu's other choices do.
    QPointer<DashboardView> self(this);
    // Takes a plain function pointer, so the lambdas passed to it cannot capture anything. The
    // view is reached through the guarded pointer, because it may be gone when the delay ends.
    const auto later = [self](void (*open)(DashboardView&)) {
        return [self, open] {
            ui_clock().schedule_once(ANSWER_DELAY_MS, [self, open] {
                if (self) open(*self);
            });
        };
    };
    menu->addAction(QStringLiteral("Add"), this,
                    later([](DashboardView& v) { v.open_import_dialog(); }));
    menu->addAction(QStringLiteral("Save"), this,
                    later([](DashboardView& v) { v.open_save_dialog(); }));
    menu->addAction(QStringLiteral("Manage"), this,
                    later([](DashboardView& v) { v.open_manage_dialog(); }));
    menu->addAction(QStringLiteral("More Settings"), this, [this] { open_preferences(); });
    return menu;
}

void DashboardView::add_gauge() {
    if (auto* page = current_page()) page->add_new_gauge();
}

void DashboardView::rename_page(const std::string& name) {
    ConfigurablePage* page = current_page();
    if (!page) return;
    page->set_dash_name(name.substr(0, 25));
    // The save is scheduled, not done at once; flush() writes it earlier if the pages are to be
    // rebuilt. The ring keeps its order until build_pages() sorts by name again.
    page->schedule_save_config();
    show_brief(QString::fromStdString(page->dash_name()));
}

// Removes the current page after a confirmation, but never the last one, so there is always a page
// to step to.
void DashboardView::remove_page() {
    ConfigurablePage* page = current_page();
    if (!page) return;
    if (pages_.size() <= 1) {
        okPopup(this, QStringLiteral("Remove"),
                QStringLiteral("Cannot remove: you need at least one dashboard"));
        return;
    }
    confirmPopup(this, QStringLiteral("Confirm"), QStringLiteral("Remove dashboard page?"),
                 [this, page](Popup*, bool yes) {
                     // The answer comes later, when the page may already have been deleted by a
                     // rebuild. Only its address is looked up in the list before it is used.
                     if (!yes || std::find(pages_.begin(), pages_.end(), page) == pages_.end())
                         return;
                     const std::string key = page->page_key();
                     // Steps away while the page is still in the list, since page_beside looks for
                     // its neighbour there. The ring is then not showing the page when it is
                     // deleted.
                     next_page();
                     std::erase(pages_, page);
                     rows_fed_.erase(page);
                     ring_->removeWidget(page);
                     delete page;
                     // The key was copied before the deletion. Removing the record last means the
                     // deleted page can no longer write it back.
                     prefs_.remove_pref(kDashboardSection, key);
                 });
}

// Shows a short message over the pages, centred across and a third of the way down: a label 200
// wide in a view of 800 by 480 sits at 300, 160. An empty text leaves the present message alone.
void DashboardView::show_brief(const QString& text) {
    if (text.isEmpty()) return;
    brief_->setText(text);
    brief_->adjustSize();
    brief_->move((width() - brief_->width()) / 2, height() / 3);
    brief_->show();
    brief_->raise();
    // The new timer takes the place of the old one, so a message that follows quickly gets its
    // full time instead of being hidden by its predecessor's timer.
    brief_timer_ =
        ui_clock().schedule_once_scoped(PAGE_NAME_MESSAGE_MS, [this] { brief_->hide(); });
}

QString DashboardView::brief_message() const {
    return brief_->isVisible() ? brief_->text() : QString();
}

// Lets the gauges know their channels before the bus has any metadata. The cached list goes
// through apply_meta like a real one, so if the bus later delivers the same list, nothing is
// rebuilt.
void DashboardView::load_cached_meta() {
    std::string error;
    const ChannelMetaMap meta =
        read_cached_channel_meta(prefs_.get(prefs::kLastChannelMeta, "{}"), error);
    if (!error.empty()) log::warning("DashboardView: {}; ignored", error);
    if (!meta.empty()) apply_meta(meta);
}

void DashboardView::on_meta(const ChannelMetaMap& meta) {
    if (!built_) return;
    apply_meta(meta);
}

// Takes over a channel list when it differs from the previous one. The signature is kept at once
// but the rebuild is delayed, so a repeat of the same list during the delay is skipped too. An
// empty list is remembered but starts no rebuild.
void DashboardView::apply_meta(const ChannelMetaMap& meta) {
    const std::string signature = channel_meta_signature(meta);
    if (signature == meta_signature_) {
        log::debug("DashboardView: sample metas did not change, skipping");
        return;
    }
    meta_signature_ = signature;
    prefs_.set(prefs::kLastChannelMeta, cached_channel_meta_text(meta));
    if (meta.empty()) return;
    // A list that arrives during the delay replaces the waiting rebuild, so a quick series of
    // changes ends in one rebuild with the newest list. The list is captured by value, as the
    // caller's may be gone by then.
    meta_timer_ = ui_clock().schedule_once_scoped(META_REBUILD_DELAY_MS, [this, meta] {
        ++meta_rebuilds_;
        const SourceRef live = SourceRef::live();
        // The live lap is taken off before the channel list and buffer change and put back
        // afterwards, so the gauges read the new channels when they attach again.
        for (auto* p : pages_) p->remove_lap(live);
        bar_->remove_lap(live);
        flag_->remove_lap(live);
        channel_list_.clear();
        for (const auto& [name, m] : meta) channel_list_.push_back(m);
        if (!buffer_) buffer_.emplace(GaugeChannelRoles::dashboard());
        buffer_->update_meta(meta);
        for (auto* p : pages_)
            if (p->is_initialized()) p->add_lap(live);
        bar_->add_lap(live);
        flag_->add_lap(live);
    });
}

// Appends the values to the buffer and passes them to the visible page, the bar and the flag.
// While the dashboard is hidden, the page is left out but the bar and the flag still follow. Until
// the first metadata has created the buffer, samples are dropped.
void DashboardView::on_sample(const ChannelValueMap& values) {
    // Stale values are the last ones repeated, not data: they are not kept.
    if (!buffer_ || freshness_.stale()) return;
    const auto append = buffer_->append(values);
    if (append.appended == 0 || append.length == 0) return;
    const SourceRef live = SourceRef::live();
    ConfigurablePage* page =
        isVisible() ? current_page() : nullptr;  // only the visible page gets data
    // Every row is kept, but gauges are told of the newest one at most every
    // MIN_REDRAW_INTERVAL_MS: a value a frame older costs the eye nothing and
    // halves the painting.
    const std::int64_t now = ui_clock().now_ms();
    const bool redraw = now - last_redraw_ms_ >= MIN_REDRAW_INTERVAL_MS;
    if (redraw) last_redraw_ms_ = now;
    // A running total that does not fall when the buffer drops old rows, which its length could
    // not offer. That is why catch_up() compares this number.
    rows_appended_ += append.appended;
    // Set to the total, not raised by the new rows. A page that has missed rows must therefore
    // pass through catch_up() before its next sample, or the gap is forgotten.
    if (page) rows_fed_[page] = rows_appended_;
    for (ConfigurablePage* target : {page, static_cast<ConfigurablePage*>(bar_)}) {
        if (!target) continue;
        // Told of each append, even when the redraw is skipped, because the gauges must follow the
        // rows added and removed.
        target->update_data(live, append.appended, append.removed);
        if (redraw) target->update_index_mark(live, append.length - 1);
    }
    flag_->update_index_mark(live, append.length - 1);
}

std::vector<ChannelMeta> DashboardView::get_channel_list(const SourceRef*) const {
    return channel_list_;
}

// Answers a gauge's request for channel values from the live buffer. The callback is posted, so it
// runs after this call has returned and not inside it. For another source, or before there is a
// buffer, it is not called at all. Unknown channels are simply absent from the results.
void DashboardView::get_channel_data(const SourceRef& source,
                                     const std::vector<std::string>& channels,
                                     std::function<void(const Results&)> callback) {
    if (!buffer_ || !(source == SourceRef::live())) {
        log::warning("DashboardView: could not find channel data for source_ref {}",
                     source.to_string());
        return;
    }
    Results results;
    // A "*" anywhere in the list asks for all channels of the buffer, whatever other names stand
    // beside it.
    const bool everything = std::find(channels.begin(), channels.end(), "*") != channels.end();
    for (const auto& name : everything ? buffer_->channels() : channels) {
        if (auto data = buffer_->channel_data(name))
            results[name] = std::move(*data);
        else
            log::info("DashboardView: Channel {} not found for source_ref {}", name,
                      source.to_string());
    }
    ui_clock().post([callback, results] { callback(results); });
}

void DashboardView::help_at_lock(const std::string& key) {
    // The bubble points at the lock: the lock stays in sight while the bubble is up.
    HelpBubble* bubble = help_->help_popup(key, lock_, "top_mid");
    // No bubble was made, so the lock keeps its normal fading.
    if (!bubble) return;
    lock_->set_faded_alpha(1);
    show_controls();
    connect(bubble, &QObject::destroyed, this, [this] {
        lock_->set_faded_alpha(0);
        show_controls();
    });
}

void DashboardView::show_controls() {
    lock_->brighten();
    gear_->brighten();
}

// Watches mouse presses and releases of the whole application and always returns false, so the
// widgets still get their events. A press anywhere on the dashboard brings the floating buttons
// back; only one inside the ring can start a swipe.
bool DashboardView::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && type == QEvent::MouseButtonPress && isVisible() && isAncestorOf(widget))
        show_controls();
    if (!widget || !isVisible() || (widget != ring_ && !ring_->isAncestorOf(widget))) return false;
    // Global coordinates, because press and release may be seen at different widgets, whose local
    // positions could not be compared.
    const QPointF at = static_cast<QMouseEvent*>(event)->globalPosition();
    if (type == QEvent::MouseButtonPress) {
        swipe_start_ = at;
        return false;
    }
    if (!swipe_start_) return false;
    const QPointF moved = at - *swipe_start_;
    // Cleared before the tests below. Qt can pass one release on from a widget to its parents, and
    // this filter sees each delivery; only the first may step the page.
    swipe_start_.reset();
    ConfigurablePage* page = current_page();
    // Unlocked pages use drags to move gauges; only locked ones swipe.
    if (!page || !page->locked() || std::abs(moved.x()) < SWIPE_MIN_PIXELS ||
        std::abs(moved.y()) > std::abs(moved.x()) / 2)
        return false;
    if (moved.x() < 0)
        next_page();
    else
        previous_page();
    return false;
}

void DashboardView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left) {
        previous_page();
        return event->accept();
    }
    if (event->key() == Qt::Key_Right) {
        next_page();
        return event->accept();
    }
    // K and N count as handled only when a pop-up took the answer. Otherwise they fall through to
    // the default handling like other keys.
    if (event->key() == Qt::Key_K && alerts_.popups().answer_current(true)) return event->accept();
    if (event->key() == Qt::Key_N && alerts_.popups().answer_current(false)) return event->accept();
    QWidget::keyPressEvent(event);
}

// Places the overlays, which belong to no layout. In a view 800 wide, the lock (30 wide) gets x =
// 762 and the gear (36 wide) x = 722, so the lock must be moved first.
void DashboardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    lock_->move(width() - lock_->width() - 8, 8);
    gear_->move(lock_->x() - gear_->width() - 4, 5);
    // Covers the pages but not the bar. It is raised before the lock and the gear, so that both
    // stay on top and can be clicked.
    flag_->setGeometry(ring_->geometry());
    flag_->raise();
    if (alert_view_) alert_view_->place();
    lock_->raise();
    gear_->raise();
}

void DashboardView::set_vantor(const std::shared_ptr<VantorAPI>& vantor) {
    vantor_ = vantor;
    preset_windows_follow(this, vantor);  // open preset windows follow the new client
}

// Made anew for each window, so a window opened after set_vantor() starts with the current client.
PresetWindowKit DashboardView::preset_kit() {
    return preset_kit_of(this, VantorPreset::MAPPING_TYPE_DRAVIK_DASH, vantor_, presets_, &prefs_);
}

// Turns a preset into a stored page under a new key, rebuilds the ring and shows the new page.
// Returns false, after telling the user, when the preset cannot be read; nothing has been stored
// by then.
bool DashboardView::add_page_from_preset(const nlohmann::json& content) {
    std::string error;
    auto record = page_record_from_preset(content, error);
    if (!record) {
        log::error("DashboardView: could not load the preset: {}", error);
        okPopup(this, QStringLiteral("Error"),
                QStringLiteral("There was an error loading the preset:\n\n") +
                    QString::fromStdString(error));
        return false;
    }
    const std::string key = new_dashboard_page_key();
    flush();  // what the pages have pending is written before they are built again
    prefs_.set_pref_dict(kDashboardSection, key, *record);
    refresh();
    // The rebuild has already shown the page used last, so the new one must be found by its key
    // and shown explicitly.
    for (auto* p : pages_)
        if (p->page_key() == key) show_page(p);
    return true;
}

Popup* DashboardView::open_import_dialog() {
    QPointer<DashboardView> self(this);
    return open_page_import_window(this, QStringLiteral("Import Dashboard"), preset_kit(),
                                   [self](const nlohmann::json& content) {
                                       // False when the dashboard is gone by the time a preset is
                                       // chosen.
                                       return self && self->add_page_from_preset(content);
                                   });
}

// Offers the current page as a preset: its record comes from the preferences, its picture from the
// page as drawn now. Without a page, the window gets an empty record and a null image.
Popup* DashboardView::open_save_dialog() {
    ConfigurablePage* page = current_page();
    nlohmann::json record = nlohmann::json::object();
    QImage picture;
    if (page) {
        record = prefs_.get_pref_dict(kDashboardSection, page->page_key());
        picture = page->grab().toImage();
    }
    return open_preset_save_window(this, QStringLiteral("Save Dashboard"), preset_kit(), record,
                                   picture);
}

Popup* DashboardView::open_manage_dialog() {
    return open_preset_manage_window(this, QStringLiteral("Manage Dashboards"), preset_kit());
}

}  // namespace dravik::ui
