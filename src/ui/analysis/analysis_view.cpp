/*
 * Runs the screen for recorded sessions: a side panel of laps, a stack of gauge pages, a playback
 * bar, and floating lock, gear and message widgets. On the first entry the pages are built from
 * the preferences, then the datastore is polled until it opens, and only then does the session
 * list load. Choosing a lap adds it to every page and to the playback; the playback cursor goes
 * back to the visible page alone, and another page catches up when shown. Pages live both in
 * pages_ and in the ring, so adding or removing one must change both, along with its preference
 * record.
 */
#include "ui/analysis/analysis_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "cloud/vantor_records.h"
#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "core/time_uuid.h"
#include "dash/dashboard_io.h"
#include "dash/dashboard_presets.h"
#include "dash/page_record.h"
#include "dash/sector_table.h"
#include "store/caching_analysis_datastore.h"
#include "store/session_recorder.h"
#include "store/session_text.h"
#include "ui/analysis/playback_view.h"
#include "ui/analysis/recalculate_laps_view.h"
#include "ui/analysis/session_exporter.h"
#include "ui/analysis/session_list_view.h"
#include "ui/analysis/sessions_dialog.h"
#include "ui/foundation/centered_bubble.h"
#include "ui/foundation/help_info.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"
#include "ui/gauges/gauge_editor.h"
#include "ui/pages/flow_gauge_view.h"
#include "ui/pages/freeform_view.h"
#include "ui/pages/page_ring.h"
#include "ui/presets/page_preset_windows.h"

namespace dravik::ui {

namespace {
constexpr int kArrowSize = 44;
// The name of the page that is added when the preferences yield no page that can be built.
constexpr const char* kNewPageName = "Analysis";

// Gives an empty string when the record is not an object, lacks the member or holds another type
// there. The null default makes a missing member fail is_string(), so a record with "dash_type": 5
// reads as "" instead of throwing.
std::string record_text(const nlohmann::json& record, const char* member) {
    return record.is_object() && record.value(member, nlohmann::json()).is_string()
               ? record[member].get<std::string>()
               : std::string();
}

// Copies the stored column when the data has one; otherwise it reads the rows one by one through
// value_at. The caller gets its own copy in both cases, so the fetched data need not outlive the
// call.
ChannelData::Values values_of(const ChannelData& data) {
    if (data.values) return *data.values;
    ChannelData::Values values;
    values.reserve(data.count());
    for (std::size_t i = 0; i < data.count(); ++i) values.push_back(data.value_at(i));
    return values;
}
}  // namespace

// Builds the widgets first and connects the callbacks after them, since the handlers use the
// panel, the ring and the playback bar. The panel, tab and page column are in the layout; the wait
// label, lock, gear and brief message are not, so they float over the pages and other methods
// place them by hand.
AnalysisView::AnalysisView(AnalysisViewParts parts, QWidget* parent)
    : Screen(parent),
      datastore_(parts.datastore),
      prefs_(parts.prefs),
      catalogue_(parts.catalogue),
      tracks_(parts.tracks),
      recorder_(parts.recorder),
      presets_(parts.presets),
      base_dir_(std::move(parts.base_dir)),
      page_store_(parts.datastore),
      playback_(ui_clock()) {
    // Strong focus lets the view take key presses, which keyPressEvent needs for turning pages
    // with the arrows.
    setFocusPolicy(Qt::StrongFocus);
    fill_background(*this, Qt::black);
    const Rgba white = ColorScheme::get_light_primary_text();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The side panel: the session list and "+" below it, and the "Laps" tab.
    panel_ = new QWidget(this);
    panel_->setFixedWidth(SIDE_PANEL_WIDTH);
    fill_background(*panel_, to_qcolor(ColorScheme::get_dark_background()));
    auto* panel_column = new QVBoxLayout(panel_);
    panel_column->setContentsMargins(0, 0, 0, 4);
    sessions_ = new SessionListView(panel_);
    auto* add = new IconButton(icons::PLUS_CIRCLE, white, panel_);
    add->setObjectName(QStringLiteral("add session"));
    add->setFixedSize(44, 44);
    panel_column->addWidget(sessions_, 1);
    panel_column->addWidget(add, 0, Qt::AlignHCenter);
    laps_tab_ = new QPushButton(QStringLiteral("L\na\np\ns"), this);
    laps_tab_->setObjectName(QStringLiteral("laps tab"));
    laps_tab_->setFixedSize(24, 96);
    set_role(*laps_tab_, roles::VALUE_BUTTON);
    row->addWidget(panel_);
    row->addWidget(laps_tab_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    ring_ = new QStackedWidget(this);
    column->addWidget(ring_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 0, 4, 0);
    prev_ = new IconButton(icons::CHEVRON_LEFT, white, this);
    next_ = new IconButton(icons::CHEVRON_RIGHT, white, this);
    prev_->setObjectName(QStringLiteral("previous page"));
    next_->setObjectName(QStringLiteral("next page"));
    for (auto* b : {prev_, next_}) b->setFixedSize(kArrowSize, kArrowSize);
    playback_view_ = new DataPlaybackView(playback_, this);
    bottom->addWidget(prev_);
    bottom->addWidget(playback_view_, 1);
    bottom->addWidget(next_);
    column->addLayout(bottom);
    row->addLayout(column, 1);

    wait_ = plain_label(QString(), this);
    wait_->setAlignment(Qt::AlignCenter);
    wait_->setFont(text_font(20));
    wait_->hide();

    lock_ = new IconButton(icons::LOCK_OPEN, white, this);
    lock_->setObjectName(QStringLiteral("lock"));
    lock_->setFixedSize(30, 30);
    lock_->set_glyph_scale(0.5);
    gear_ = new IconButton(icons::COG, white, this);
    gear_->setObjectName(QStringLiteral("customise"));
    gear_->setFixedSize(36, 36);
    brief_ = plain_label(QString(), this);
    brief_->setAlignment(Qt::AlignCenter);
    brief_->setFont(text_font(22));
    set_role(*brief_, roles::BRIEF);
    brief_->hide();
    help_ = std::make_unique<HelpInfo>(prefs_, base_dir_);
    exporter_ = std::make_unique<SessionExporter>(this, datastore_, prefs_);

    connect(prev_, &QAbstractButton::clicked, this, [this] { previous_page(); });
    connect(next_, &QAbstractButton::clicked, this, [this] { next_page(); });
    connect(lock_, &QAbstractButton::clicked, this, [this] { toggle_lock(); });
    // exec() blocks until the menu closes. The menu is a child of this view and would stay until
    // the view is destroyed, so it is released here after each use.
    connect(gear_, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = customisation_menu();
        menu->exec(gear_->mapToGlobal(QPoint(0, gear_->height())));
        menu->deleteLater();
    });
    connect(add, &QAbstractButton::clicked, this, [this] { open_sessions_dialog(); });
    connect(laps_tab_, &QPushButton::clicked, this, [this] { show_panel(!panel_->isVisible()); });

    sessions_->on_lap_selection = [this](const SourceRef& lap, bool on) { lap_selected(lap, on); };
    // With no session open there is nothing to show, so the user is taken straight to the sessions
    // dialog.
    sessions_->on_sessions_loaded = [this](const std::vector<Session>& open) {
        if (open.empty()) open_sessions_dialog();
    };
    sessions_->on_edit_session = [this](const Session& s) { open_edit_session(s); };
    // Closes the loop of the cursor: a marker moved on a page goes to the playback, which reports
    // the row here, and index_changed passes it to the visible page.
    playback_.on_index = [this](const SourceRef& lap, std::optional<std::size_t> row) {
        index_changed(lap, row);
    };
    playback_.on_change = [this] { playback_view_->show_state(); };

    // Mouse movement over the pages hides the side panel once laps are chosen.
    qApp->installEventFilter(this);
    // The filter sits on the application, because mouse events go to the child widgets and not to
    // this view. The subscription ties its removal to this object's lifetime.
    event_filter_ = Subscription::ending_with([this] { qApp->removeEventFilter(this); });
}

AnalysisView::~AnalysisView() = default;

const std::vector<std::string>& AnalysisView::sub_view_names() {
    static const std::vector<std::string> names = {"import", "sessions"};
    return names;
}

// Each page gets its own context, but they point to the same catalogue, preferences and colour
// sequence, all held or referenced by this view. The track manager is the one known at the time of
// the call.
GaugeContext AnalysisView::gauge_context() {
    GaugeContext c;
    c.roles = GaugeChannelRoles::dashboard();  // ElapsedTime, Distance, Latitude/Longitude
    c.catalogue = &catalogue_;
    c.track_manager = tracks_;
    c.prefs = &prefs_;
    c.color_sequence = &colors_;
    // Reads the cached lap info alone. The result is empty both when the lap is not cached and
    // when its info holds no lap time, so a gauge has to cope with a missing value.
    c.lap_time_min = [this](const SourceRef& lap) -> std::optional<double> {
        const auto info = datastore_.get_cached_lap_info(lap);
        return info ? info->lap_time : std::nullopt;
    };
    // Reads the sectors in a job and posts the result to the UI clock, so `done` is called there
    // and not in the job. The job takes the store's address as a local pointer and does not
    // capture the view.
    c.session_sectors = [this](std::int64_t session, std::function<void(const SectorTable&)> done) {
        CachingAnalysisDatastore* store = &datastore_;
        jobs_.run([store, session, done = posts_.wrap(std::move(done))] {
            SectorTable table;
            try {
                // If the read throws, the error is logged and the table stays empty, but `done` is
                // still called, so the gauge that asked gets an answer.
                table = session_sector_table(*store, session);
            } catch (const std::exception& e) {
                log::error("AnalysisView: could not read the sectors of session {}: {}", session,
                           e.what());
            }
            ui_clock().post([done, table] { done(table); });
        });
    };
    return c;
}

// The first entry builds the pages and starts the wait for the datastore; later entries show the
// current page again, which leave() had hidden. Pages are built even while the datastore is
// closed, as their initialisation is put off separately.
void AnalysisView::enter() {
    // Every entry ends a running recording.
    if (recorder_) recorder_->stop();
    gear_->brighten();
    lock_->brighten();
    if (!built_) {
        built_ = true;
        build_pages();
        check_datastore();
    } else if (ConfigurablePage* page = current_page()) {
        page->setVisible(true);  // hidden while another screen showed
    }
    setFocus();
}

// Pauses the playback and hides the page, so neither goes on working behind another screen.
// enter() shows the page again but does not resume the playback.
void AnalysisView::leave() {
    playback_.pause();
    if (ConfigurablePage* page = current_page()) page->setVisible(false);
}

// Covers the hidden pages too, since a page may have a save scheduled from before the user turned
// to another one.
void AnalysisView::flush() {
    for (auto* p : pages_) p->flush_pending_save();
    sessions_->flush();
}

// Polls until the datastore is open: while it is closed, the status text is refreshed and the
// method schedules itself again. Once it is open, the session list starts after one delay and the
// welcome help after a second.
void AnalysisView::check_datastore() {
    if (!datastore_.is_open()) {
        wait_->setText(QStringLiteral("Please Wait: ") +
                       QString::fromStdString(datastore_.current_status_message()));
        wait_->setGeometry(ring_->geometry());
        wait_->show();
        wait_->raise();
        wait_timer_ =
            ui_clock().schedule_once_scoped(DATASTORE_CHECK_MS, [this] { check_datastore(); });
        return;
    }
    wait_->hide();
    init_timer_ = ui_clock().schedule_once_scoped(SESSION_LIST_INIT_DELAY_MS, [this] {
        datastore_ready();
        // Started from inside the first delay, so the help comes after the session list is set up.
        // It is skipped if the user has left the screen or the sessions dialog is open by then.
        help_timer_ = ui_clock().schedule_once_scoped(ANALYSIS_HELP_DELAY_MS, [this] {
            if (isVisible() && !sessions_popup_)
                help_->help_popup("analysis_welcome", gear_, "top_mid");
        });
    });
}

// The list needs its datastore and settings before init_view() loads it. ready_ must be set before
// a waiting sub view is opened, or open_sub_view would only store the name again.
void AnalysisView::datastore_ready() {
    sessions_->set_datastore(&datastore_);
    sessions_->set_settings(&prefs_);
    sessions_->init_view();
    ready_ = true;
    if (pending_sub_view_) {
        // Takes the name out and clears the request in one step, so it is carried out once.
        const std::string name = *std::exchange(pending_sub_view_, std::nullopt);
        open_sub_view(name);
    }
}

// Before the datastore is ready the name is kept for datastore_ready(). There is a single slot, so
// of two early requests the later one wins. Names other than the two handled here do nothing.
void AnalysisView::open_sub_view(const std::string& name) {
    if (!ready_) {
        pending_sub_view_ = name;
        return;
    }
    if (name == "sessions") open_sessions_dialog(false);
    if (name == "import") open_sessions_dialog(true);
}

// Returns null for an unknown type and then leaves pages_, the ring and the preferences untouched;
// both callers then remove the record. A page that is made starts hidden and uninitialised, and
// show_page() does the rest.
ConfigurablePage* AnalysisView::make_page(const std::string& type, const std::string& key,
                                          const std::string& name) {
    ConfigurablePage* page = nullptr;
    if (type == FLOWGAUGE_TYPE)
        page = new FlowGaugeView(&prefs_, ANALYSIS_SECTION, key, &page_store_, gauge_context());
    else if (type == FREEFORM_TYPE)
        page = new FreeformView(&prefs_, ANALYSIS_SECTION, key, &page_store_, gauge_context());
    if (!page) return nullptr;
    page->set_dash_name(name);
    page->on_brief_message = [this](const QString& text) { show_brief(text); };
    page->on_edit_gauge = [this, page](GaugeHost* host) {
        open_gauge_editor(
            host, page_store_.get_channel_list(nullptr), false, !host->has_gauge(),
            [page](GaugeHost* h) { page->discard_host(h); }, ChannelAlerts{&prefs_, {}});
    };
    // The pages and the playback have separate MarkerEvent types, so the events are converted one
    // by one, keeping index and source.
    page->on_marker_moved = [this](const std::vector<ui::MarkerEvent>& events) {
        for (const auto& e : events) playback_.on_marker(dravik::MarkerEvent{e.index, e.source});
    };
    page->setVisible(false);
    // pages_ holds plain pointers in page order, while the ring becomes the Qt parent. Code that
    // deletes a page must take it out of pages_ too, because the loops over it do not check for
    // dead pages.
    pages_.push_back(page);
    ring_->addWidget(page);
    return page;
}

// On an empty section the default pages are written to the preferences first and then read back,
// so default and saved pages are built the same way. If nothing can be built, one empty page is
// added, so the screen does not start without a page.
void AnalysisView::build_pages() {
    nlohmann::json section = prefs_.get_pref_section(ANALYSIS_SECTION);
    if (section.empty()) {
        std::string error;
        if (const auto defaults = load_default_pages(base_dir_, error, DEFAULT_ANALYSIS_PAGES))
            for (const auto& [key, record] : defaults->items())
                prefs_.set_pref_dict(ANALYSIS_SECTION, key, record);
        else
            log::error("AnalysisView: could not read the default pages {}", error);
        section = prefs_.get_pref_section(ANALYSIS_SECTION);
    }
    // `section` is a copy, so a record can be removed from the preferences inside the loop without
    // disturbing the iteration.
    for (const auto& [key, record] : section.items()) {
        const std::string type = record_text(record, "dash_type");
        if (!make_page(type, key, record_text(record, "dash_name"))) {
            log::error("AnalysisView: could not restore unknown dashboard type {}", type);
            prefs_.remove_pref(ANALYSIS_SECTION, key);
        }
    }
    if (pages_.empty()) {
        log::info("AnalysisView: no screens defined, adding default screen");
        add_new_page(FLOWGAUGE_TYPE, kNewPageName, nullptr);
        return;
    }
    show_page(pages_.front());
}

// A null `record` means an empty page. The key carries a time UUID, so two pages of the same name
// and type have separate records. Returns null when the type is unknown.
ConfigurablePage* AnalysisView::add_new_page(const std::string& type, const std::string& name,
                                             const nlohmann::json* record) {
    const std::string key = "analysis_" + time_uuid_hex();
    // A new page of a type starts as an empty, unlocked record under its name.
    const nlohmann::json empty = {{"dash_type", type},
                                  {"dash_name", name},
                                  {"locked", false},
                                  {"gauges", nlohmann::json::array()}};
    // The record has to be stored before make_page(), which is given only its section and key and
    // not the content.
    prefs_.set_pref_dict(ANALYSIS_SECTION, key, record ? *record : empty);
    ConfigurablePage* page = make_page(type, key, name);
    if (!page) {
        // Takes back the record stored above, so a type that cannot be built leaves nothing behind
        // for the next start.
        prefs_.remove_pref(ANALYSIS_SECTION, key);
        return nullptr;
    }
    // A page made now has missed the earlier lap_selected() calls, so it is given the current
    // selection here.
    for (const SourceRef& lap : sessions_->get_selected_laps()) page->add_lap(lap);
    show_page(page);
    // Saved once built, in the form the page stores (its record is already in
    // the section, so a page built later is not lost either).
    if (page->is_initialized()) page->save_config();
    return page;
}

// Does nothing for a page that is already initialised, so show_page() can call it on every switch.
// While the datastore is closed it tries again after PAGE_INIT_CHECK_MS.
void AnalysisView::init_page_when_open(ConfigurablePage* page) {
    if (page->is_initialized()) return;
    if (!datastore_.is_open()) {
        page_timers_.push_back(ui_clock().schedule_once_scoped(PAGE_INIT_CHECK_MS, [this, page] {
            // The page may have been removed during the delay. Its pointer is looked up in pages_
            // before it is used.
            if (std::find(pages_.begin(), pages_.end(), page) != pages_.end())
                init_page_when_open(page);
        }));
        return;
    }
    page->init_view();
}

// Null while the ring is empty, so callers check the result before using it.
ConfigurablePage* AnalysisView::current_page() const {
    return dynamic_cast<ConfigurablePage*>(ring_->currentWidget());
}

// Hides the old page before the new one is made current, then brings the name, the lock icon and
// the cursor marks in line with the new page. Showing the page that is already current is allowed
// and just refreshes these.
void AnalysisView::show_page(ConfigurablePage* page) {
    if (ConfigurablePage* previous = current_page(); previous && previous != page)
        previous->setVisible(false);
    init_page_when_open(page);
    ring_->setCurrentWidget(page);
    page->setVisible(true);
    show_brief(QString::fromStdString(page->dash_name()));
    show_lock_state();
    // The playback's cursor reaches only the visible page: it catches up here.
    for (const SourceRef& lap : sessions_->get_selected_laps())
        if (const auto row = playback_.current_index(lap)) page->update_index_mark(lap, *row);
}

// Without a page the open lock is shown. This must be called after each change of page or lock, as
// the button does not follow the page by itself.
void AnalysisView::show_lock_state() {
    ConfigurablePage* page = current_page();
    const bool locked = page && page->locked();
    lock_->set_glyph(locked ? icons::LOCK : icons::LOCK_OPEN);
    lock_->set_background(*parse_color(locked ? "C0392B" : "27AE60"));
}

void AnalysisView::next_page() {
    if (auto* page = page_beside(pages_, current_page(), 1)) show_page(page);
}

void AnalysisView::previous_page() {
    if (auto* page = page_beside(pages_, current_page(), -1)) show_page(page);
}

void AnalysisView::toggle_lock() {
    ConfigurablePage* page = current_page();
    if (!page) return;
    page->set_locked(!page->locked());
    show_lock_state();
    show_brief(page->locked() ? QStringLiteral("Locked") : QStringLiteral("Unlocked"));
}

void AnalysisView::add_gauge() {
    if (auto* page = current_page()) page->add_new_gauge();
}

// The cut to 25 is made on the QString, which counts UTF-16 units and not UTF-8 bytes: an "é"
// counts as one, though it takes two bytes once stored. The brief message shows the name as it was
// cut.
void AnalysisView::rename_page(const std::string& name) {
    ConfigurablePage* page = current_page();
    if (!page) return;
    page->set_dash_name(QString::fromStdString(name).left(25).toStdString());
    page->schedule_save_config();
    show_brief(QString::fromStdString(page->dash_name()));
}

// The last page is refused, so the ring is not left empty by a removal. The removal itself runs
// later, when the question is answered.
void AnalysisView::remove_page() {
    ConfigurablePage* page = current_page();
    if (!page) return;
    if (pages_.size() <= 1) {
        okPopup(this, QStringLiteral("Remove"), QString::fromLatin1(LAST_PAGE_MESSAGE));
        return;
    }
    confirmPopup(this, QStringLiteral("Confirm"), QStringLiteral("Remove page?"),
                 [this, page](Popup*, bool yes) {
                     // Between question and answer the page can have gone by another way, so it
                     // must still be in pages_.
                     if (!yes || std::find(pages_.begin(), pages_.end(), page) == pages_.end())
                         return;
                     // The key is read before the page is deleted, as the record is removed last.
                     // next_page() comes before the erase, because the neighbour is found from the
                     // current page's place in pages_.
                     const std::string key = page->page_key();
                     next_page();
                     std::erase(pages_, page);
                     ring_->removeWidget(page);
                     delete page;
                     prefs_.remove_pref(ANALYSIS_SECTION, key);
                 });
}

// The caller owns the returned menu and has to release it. The entries reflect the page at the
// time of the call: adding a gauge, renaming and removing are offered only when it is unlocked.
QMenu* AnalysisView::customisation_menu() {
    auto* menu = new QMenu(this);
    ConfigurablePage* page = current_page();
    QPointer<AnalysisView> self(this);
    // Each dialog opens 0.5 s after the choice, as the menu's other answers do.
    const auto later = [self](void (*open)(AnalysisView&)) {
        // The action outlives this call, so it holds a guarded pointer and checks it when the
        // delay ends; the view may be gone by then. `open` is a plain function pointer, so the
        // lambdas passed in must capture nothing.
        return [self, open] {
            ui_clock().schedule_once(ANSWER_DELAY_MS, [self, open] {
                if (self) open(*self);
            });
        };
    };
    menu->addAction(QStringLiteral("Add"), this,
                    later([](AnalysisView& v) { v.open_import_dialog(); }));
    menu->addAction(QStringLiteral("Save"), this, [self] {
        if (!self) return;
        // A page is saved locked.
        ConfigurablePage* shown = self->current_page();
        // An unlocked page is locked first, and the dialog then waits ANSWER_DELAY_MS. A page that
        // is already locked uses a delay of 0, which still goes through the clock.
        const bool lock_first = shown && !shown->locked();
        if (lock_first) self->toggle_lock();
        ui_clock().schedule_once(lock_first ? ANSWER_DELAY_MS : 0, [self] {
            if (self) self->open_save_dialog();
        });
    });
    menu->addAction(QStringLiteral("Manage"), this,
                    later([](AnalysisView& v) { v.open_manage_dialog(); }));
    if (page) {
        menu->addAction(page->locked() ? QStringLiteral("Locked") : QStringLiteral("Unlocked"),
                        this, [this] { toggle_lock(); });
        if (!page->locked()) {
            menu->addAction(QStringLiteral("Add gauge"), this, [this] { add_gauge(); });
            menu->addAction(QStringLiteral("Dashboard Name"), this, [this, page] {
                text_input_popup(this, QStringLiteral("Dashboard Name"),
                                 QString::fromStdString(page->dash_name()),
                                 [this](bool ok, const QString& text) {
                                     if (ok) rename_page(text.toStdString());
                                 });
            });
            menu->addAction(QStringLiteral("Remove"), this, [this] { remove_page(); });
        }
    }
    menu->addAction(QStringLiteral("Sessions"), this,
                    later([](AnalysisView& v) { v.open_sessions_dialog(false); }));
    menu->addAction(QStringLiteral("Import Log"), this,
                    later([](AnalysisView& v) { v.open_sessions_dialog(true); }));
    return menu;
}

// Put together anew for each window, so a window opened after set_vantor() gets the current
// connection.
PresetWindowKit AnalysisView::preset_kit() {
    return preset_kit_of(this, VantorPreset::MAPPING_TYPE_DRAVIK_ANALYSIS, vantor_, presets_,
                         &prefs_);
}

// The pointer is kept for windows opened later and also handed on for the preset windows of this
// view.
void AnalysisView::set_vantor(const std::shared_ptr<VantorAPI>& vantor) {
    vantor_ = vantor;
    preset_windows_follow(this, vantor);
}

// Returns true only when the page was built and shown. Otherwise the reason is collected in
// `error`, logged and shown in a popup, and the result is false.
bool AnalysisView::add_page_from_preset(const nlohmann::json& content) {
    // A shared record is outside input: whatever is wrong with it is shown
    // and logged here, and never leaves this call.
    std::string error;
    ConfigurablePage* page = nullptr;
    try {
        auto record = page_record_from_preset(content, error);
        // Every part of it must be usable: a page built from what is left would
        // not be the page that was shared.
        std::vector<std::string> problems;
        // A record that can be read but has a problem is refused as well. The first problem found
        // becomes the message, and the reset keeps the record from being built below.
        if (record && (!read_page_record(*record, problems) || !problems.empty())) {
            error = problems.empty() ? "the preset is not a page" : problems.front();
            record.reset();
        }
        if (record) {
            page = add_new_page(record_text(*record, "dash_type"),
                                record_text(*record, "dash_name"), &*record);
            if (!page) error = "the preset's page could not be built";
        }
    } catch (const std::exception& e) {
        error = e.what();
        if (page) {
            const std::string key = page->page_key();
            std::erase(pages_, page);
            ring_->removeWidget(page);
            delete page;
            prefs_.remove_pref(ANALYSIS_SECTION, key);
            if (!pages_.empty()) show_page(pages_.front());
        }
        page = nullptr;
    }
    if (page) return true;
    log::error("AnalysisView: could not load the preset: {}", error);
    okPopup(this, QStringLiteral("Error"),
            QString::fromLatin1(PRESET_ERROR_MESSAGE) + QStringLiteral("\n\n") +
                QString::fromStdString(error));
    return false;
}

// The window learns from the returned bool whether the page was added. It gets false if this view
// no longer exists.
Popup* AnalysisView::open_import_dialog() {
    QPointer<AnalysisView> self(this);
    return open_page_import_window(this, QStringLiteral("Import Analysis Page"), preset_kit(),
                                   [self](const nlohmann::json& content) {
                                       return self && self->add_page_from_preset(content);
                                   });
}

Popup* AnalysisView::open_save_dialog() {
    ConfigurablePage* page = current_page();
    nlohmann::json record = nlohmann::json::object();
    QImage picture;
    if (page) {
        // The record is read from the preferences, so a save that is still pending must be written
        // first, or the preset would miss the latest edits. Without a page the window gets an
        // empty object and a null picture.
        page->flush_pending_save();
        record = prefs_.get_pref_dict(ANALYSIS_SECTION, page->page_key());
        picture = page->grab().toImage();
    }
    return open_preset_save_window(this, QStringLiteral("Save Analysis Page"), preset_kit(), record,
                                   picture);
}

Popup* AnalysisView::open_manage_dialog() {
    return open_preset_manage_window(this, QStringLiteral("Manage Analysis Page"), preset_kit());
}

// Laps go to every page, hidden ones too, so turning pages needs no reload. The playback gets the
// lap later, once its ElapsedTime column has been fetched.
void AnalysisView::lap_selected(const SourceRef& lap, bool selected) {
    if (!selected) {
        for (auto* p : pages_) p->remove_lap(lap);
        playback_.remove_lap(lap);
        return;
    }
    for (auto* p : pages_) p->add_lap(lap);
    datastore_.get_channel_data(
        lap, {"ElapsedTime"}, posts_.wrap([this, lap](const ChannelDataMap& fetched) {
            // Deselected meanwhile: nothing to play.
            const auto selected_now = sessions_->get_selected_laps();
            if (std::find(selected_now.begin(), selected_now.end(), lap) == selected_now.end())
                return;
            // A lap without this channel is still given to the playback, with an empty column.
            const auto* elapsed = fetched.find("ElapsedTime");
            playback_.set_lap(lap,
                              elapsed && *elapsed ? values_of(**elapsed) : ChannelData::Values{});
        }));
}

// An empty row is ignored, so the mark stays where it was. Hidden pages miss these calls, and
// show_page() makes up for that.
void AnalysisView::index_changed(const SourceRef& lap, std::optional<std::size_t> row) {
    // Only the visible page follows the cursor.
    ConfigurablePage* page = current_page();
    if (page && row) page->update_index_mark(lap, *row);
}

// Takes the id and reads the session afresh; an unknown id does nothing.
void AnalysisView::add_session(std::int64_t session_id) {
    const auto session = datastore_.get_session_by_id(session_id);
    if (!session) return;
    // Read before the session is appended, so it describes the user's own choice. Lap 1 is
    // selected only if nothing was, so an existing comparison is not changed.
    const bool none_selected = sessions_->selected_count() == 0;
    sessions_->append_session(*session);
    if (none_selected) sessions_->select_lap(session_id, 1, true);
    show_panel(true);
}

// There is one dialog at a time: a second call returns the open one, switched to the import form
// if that was asked for. Returns null, after a notice, while the datastore is not ready.
Popup* AnalysisView::open_sessions_dialog(bool import_form) {
    if (!ready_) {
        okPopup(this, QStringLiteral("Sessions"),
                QStringLiteral("Please wait, datastore initializing"));
        return nullptr;
    }
    if (sessions_popup_) {
        if (import_form && stream_view_) stream_view_->show_import_form();
        return sessions_popup_;
    }
    auto* view = new AddStreamView(datastore_, prefs_, jobs_);
    stream_view_ = view;
    // The callbacks belong to the dialog's view and can be called after this view is gone, so each
    // one checks this guarded pointer first.
    QPointer<AnalysisView> self(this);
    view->on_notice = [self](const QString& text) {
        if (self) self->show_brief(text);
    };
    view->on_add_session = [self](const Session& s) {
        if (self) self->add_session(s.session_id);
    };
    view->on_edit_session = [self](const Session& s) {
        if (self) self->open_edit_session(s);
    };
    view->on_export_session = [self](const Session& s) {
        if (self) self->exporter_->export_session(s);
    };
    view->on_delete_session = [self](const Session& s) {
        if (self) self->session_deleted(s);
    };
    view->on_recalculate_laps = [self](const Session& s) {
        if (self) self->open_recalculate(s);
    };
    view->on_close = [self] {
        if (self && self->sessions_popup_) self->sessions_popup_->dismiss();
    };
    // The dialog is closed before the session is added. Without an id it just closes.
    view->on_connect_stream_complete = [self](std::optional<std::int64_t> id) {
        if (!self) return;
        if (self->sessions_popup_) self->sessions_popup_->dismiss();
        if (id) self->add_session(*id);
    };
    // The ui:: prefix is needed, because the member function of the same name hides the free one
    // here.
    sessions_popup_ = ui::open_sessions_dialog(this, view, import_form);
    return sessions_popup_;
}

// The session passed in is copied into the callback and stays unchanged; edits go into a second
// copy. The dialog stays open while the name is blank, and DISMISS drops the changes.
Popup* AnalysisView::open_edit_session(const Session& session) {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    auto* name_label = plain_label(QStringLiteral("Session name"), form);
    auto* name = new TextValueField(form, SESSION_NAME_MAX);
    name->setText(QString::fromStdString(session.name));
    name->setObjectName(QStringLiteral("session name"));
    auto* notes_label = plain_label(QStringLiteral("Notes for this session"), form);
    auto* notes = new TextValueField(form, SESSION_NOTES_MAX);
    notes->setText(QString::fromStdString(session.notes));
    notes->setObjectName(QStringLiteral("session notes"));
    name->set_next(notes);
    for (QWidget* w : std::initializer_list<QWidget*>{name_label, name, notes_label, notes})
        column->addWidget(w);
    column->addStretch(1);
    EditorPopupOptions options;
    options.size = QSize(500, 280);
    options.ok_label = QStringLiteral("SAVE");
    options.cancel_label = QStringLiteral("DISMISS");
    QPointer<AnalysisView> self(this);
    edit_popup_ = editor_popup(
        this, QStringLiteral("Edit Session"), form,
        [self, session, name, notes](Popup* popup, bool save) {
            if (!save || !self) {
                popup->dismiss();
                return;
            }
            // Trimming comes before the test, so a name of three spaces counts as empty. The notes
            // are stored as typed.
            const QString typed = name->text().trimmed();
            if (typed.isEmpty()) {
                show_warning(name, QStringLiteral("Session name required"));
                return;
            }
            // Both fields are read before dismiss(), since they belong to the popup's form and
            // should not be used once it closes.
            Session edited = session;
            edited.name = typed.toStdString();
            edited.notes = notes->text().toStdString();
            popup->dismiss();
            try {
                // If the datastore throws, the return skips session_edited(), so the list and the
                // pages keep showing the stored values.
                self->datastore_.update_session(edited);
            } catch (const std::exception& e) {
                log::error("AnalysisView: could not update session {}: {}", edited.session_id,
                           e.what());
                okPopup(self, QStringLiteral("Error"), QString::fromStdString(e.what()));
                return;
            }
            self->session_edited(edited);
        },
        options);
    return edit_popup_;
}

void AnalysisView::session_edited(const Session& session) {
    sessions_->update_session(session);
    if (stream_view_) stream_view_->update_session(session);
    // The pages show the session's laps again under its new name.
    for (const SourceRef& lap : sessions_->get_selected_laps())
        if (lap.session_id() == session.session_id)
            for (auto* p : pages_) p->reload_lap(lap);
}

void AnalysisView::session_deleted(const Session& session) { sessions_->session_deleted(session); }

// One button serves as both CANCEL and FINISH: its text changes when the recalculation reports its
// end, but the handler is the same. Nothing is reloaded until it is clicked.
Popup* AnalysisView::open_recalculate(const Session& session) {
    auto* view = new RecalculateLapsView(session, tracks_, datastore_);
    recalc_view_ = view;
    auto* popup = new Popup(this, QStringLiteral("Recalculate Laps"), size() * 0.9);
    view->setParent(popup->card());
    popup->body()->addWidget(view, 1);
    QPushButton* close = popup->add_button(QStringLiteral("CANCEL"));
    QPushButton* run = popup->add_button(QStringLiteral("RECALCULATE"));
    // Shared by the completion callback, which writes it, and the close handler, which reads it,
    // both after this function has returned. It starts as false, so closing without a run counts
    // as no change.
    auto succeeded = std::make_shared<bool>(false);
    QPointer<AnalysisView> self(this);
    QPointer<Popup> window(popup);
    QPointer<RecalculateLapsView> shown(view);
    // The button reads FINISH after a failure too; the stored flag alone decides whether the
    // session is reloaded. If it is run twice, the last outcome counts.
    view->on_complete = [close, succeeded](bool success) {
        *succeeded = success;
        close->setText(QStringLiteral("FINISH"));
    };
    connect(run, &QPushButton::clicked, view, [shown] {
        if (shown) shown->recalculate();
    });
    connect(close, &QPushButton::clicked, popup, [self, window, shown, session, succeeded] {
        if (shown) shown->cancel();
        if (window) window->dismiss();
        if (self) self->recalculation_closed(session, *succeeded);
    });
    popup->open_popup();
    recalc_popup_ = popup;
    return popup;
}

void AnalysisView::recalculation_closed(const Session& session, bool success) {
    if (!success) return;
    // The datastore is refreshed before the list reloads, so the list does not pick up the laps
    // from before the recalculation.
    datastore_.refresh_session_data();
    sessions_->reload_session(session);
}

// Drops a pending hide first. Otherwise a timer started by an earlier mouse move could close the
// panel just after the user opened it.
void AnalysisView::show_panel(bool shown) {
    panel_timer_.reset();
    panel_->setVisible(shown);
}

// Empty text is ignored, so a page without a name shows nothing. A new message replaces the timer
// of the last one and so gets its full 2000 ms.
void AnalysisView::show_brief(const QString& text) {
    if (text.isEmpty()) return;
    brief_->setText(text);
    brief_->adjustSize();
    // Centred over the pages, not the whole view: with the ring at x = 300 and 700 wide, a label
    // 100 wide goes to 300 + (700 - 100) / 2 = 600. adjustSize() has to come first, as the width
    // is used here.
    brief_->move(ring_->x() + (ring_->width() - brief_->width()) / 2, height() / 3);
    brief_->show();
    brief_->raise();
    brief_timer_ = ui_clock().schedule_once_scoped(2000, [this] { brief_->hide(); });
}

// isVisible() also takes the parents into account, so the result is empty while the whole screen
// is hidden.
QString AnalysisView::brief_message() const {
    return brief_->isVisible() ? brief_->text() : QString();
}

void AnalysisView::on_tracks_updated(TrackManager& tracks) {
    // Only the address is kept, so the manager has to stay alive for as long as this view uses it.
    tracks_ = &tracks;
    // The pages' gauges take the library through their context; the next
    // pages built get it, and the shown ones redraw their laps.
    for (auto* p : pages_)
        for (const SourceRef& lap : sessions_->get_selected_laps()) p->reload_lap(lap);
}

// Watches without consuming: every path returns false, so the widgets get their events as usual.
// Events outside this view's own children, or while it is hidden, are skipped.
bool AnalysisView::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !isVisible() || !isAncestorOf(widget)) return false;
    gear_->brighten();
    lock_->brighten();
    const bool over_panel = widget == panel_ || panel_->isAncestorOf(widget) || widget == laps_tab_;
    // The timer starts with the first movement over the pages and is not restarted while it runs,
    // so steady movement cannot keep the panel open. With no lap selected the panel stays, as the
    // user still has to choose one.
    if (!over_panel && panel_->isVisible() && sessions_->selected_count() > 0 &&
        !panel_timer_.active())
        panel_timer_ = ui_clock().schedule_once_scoped(SIDE_PANEL_HIDE_MS, [this] {
            panel_->hide();
            panel_timer_.reset();
        });
    return false;
}

// The arrow keys are accepted here so that they do not travel on to the parent; other keys get the
// default handling.
void AnalysisView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left) {
        previous_page();
        return event->accept();
    }
    if (event->key() == Qt::Key_Right) {
        next_page();
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

void AnalysisView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Places the floating buttons from the right edge: at a width of 1000 the 30 wide lock sits at
    // x = 1000 - 30 - 8 = 962, and the 36 wide gear at 962 - 36 - 4 = 922. The gear is placed from
    // the lock, so the lock must move first.
    lock_->move(width() - lock_->width() - 8, 8);
    gear_->move(lock_->x() - gear_->width() - 4, 5);
    if (wait_->isVisible()) wait_->setGeometry(ring_->geometry());
    lock_->raise();
    gear_->raise();
}

}  // namespace dravik::ui
