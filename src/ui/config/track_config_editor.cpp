/*
 * Edits the track part of the logger configuration on four stacked pages: a track database, a
 * single library track, a custom track and a target-by-target editor. The automatic detection
 * switch and the logger's capabilities decide which pages may show; each is built when first
 * shown. Edits write straight into the configuration's TrackConfig, mark it stale and end in
 * modified(). The target rows point into the track's own points, so after the track is replaced or
 * its sectors resized, set_track() must run before the rows are used again. GPS fixes arrive from
 * status messages into one shared sample, which the rows read through a pointer.
 */
#include "ui/config/track_config_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "core/logging.h"
#include "dash/dashboard_io.h"
#include "device/dvx_api.h"
#include "live/status_pump.h"
#include "ui/config/channel_pickers.h"
#include "ui/config/config_rows.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/tracks/track_card.h"
#include "ui/tracks/track_collection_screen.h"
#include "ui/tracks/tracks_browser.h"

namespace dravik::ui {

namespace {

constexpr int kStageSwitchDelayMs = 300;
const QColor kNotLocked = QColor::fromRgbF(0.7, 0.7, 0.0, 1.0);  // GPS_NOT_LOCKED_COLOR
const QColor kLocked = QColor::fromRgbF(0.0, 1.0, 0.0, 1.0);     // GPS_LOCKED_COLOR
const QString kPasteFormat =
    QStringLiteral("Required format is: Latitude, Longitude\nin NN.NNNNN decimal format");
const QString kFieldFormat = QStringLiteral("NN.NNNNN decimal latitude/longitude format required");

// The null test comes first, so callers may pass a source without a sample. A quality of 2-D or
// better is not enough alone: the sample must also report itself locked.
bool has_fix(const GpsSample* sample) {
    return sample && sample->gps_qual >= GPS_QUALITY_2D && sample->is_locked();
}

// A notice callback in the source wins; without one the text appears as a brief notice at the
// anchor, so a row or popup also works where no callback was supplied.
void say(const TargetSource& source, QWidget* anchor, const QString& text) {
    if (source.notice)
        source.notice(text.toStdString());
    else
        brief_notice(anchor, text);
}

// Fixed notation with six decimals, so 47.6 reads "47.600000". Text from here that is later read
// back and stored carries no more than those six decimals.
QString coordinate_text(double value) { return QString::number(value, 'f', 6); }

// A coordinate typed or pasted: a finite number within its range.
std::optional<double> read_coordinate(const QString& text, double limit) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > limit) return std::nullopt;
    return value;
}

QString detection_help_text(bool detecting) {
    return detecting ? QStringLiteral("Automatically detect and configure your favorite tracks")
                     : QStringLiteral("Build and customize your own track map");
}

QPushButton* target_glyph_button(char32_t glyph, const QString& name, QWidget* parent) {
    QPushButton* button = glyph_button(glyph, name, parent);
    button->setFixedSize(44, 40);
    button->setFont(icon_font(22));
    return button;
}

}  // namespace

// --- one target -------------------------------------------------------------

TrackTargetRow::TrackTargetRow(const QString& title, GeoPoint* point, TargetSource source,
                               QWidget* parent)
    : QWidget(parent), point_(point), source_(std::move(source)) {
    // The row keeps the pointer to its point, not a copy, and refresh() at the end of this
    // constructor already reads it, so the point must exist now and outlive the row's use of it.
    // The copied source likewise holds only the sample's address, which is how later fixes become
    // visible here.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    title_ = plain_label(title, this);
    title_->setFont(text_font(17));
    coords_ = plain_label(QString(), this);
    coords_->setFont(text_font(13));
    set_role(*coords_, roles::SECONDARY_TEXT);
    texts->addWidget(title_);
    texts->addWidget(coords_);
    row->addLayout(texts, 1);
    target_ = target_glyph_button(icons::CROSSHAIRS, QStringLiteral("target"), this);
    target_->setToolTip(QStringLiteral("Set to the current position"));
    edit_ = target_glyph_button(icons::PENCIL, QStringLiteral("edit"), this);
    edit_->setToolTip(QStringLiteral("Edit Track Target"));
    row->addWidget(target_);
    row->addWidget(edit_);
    // Rows keep their height; the list scrolls.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(target_, &QPushButton::clicked, this, [this] { take_current_position(); });
    connect(edit_, &QPushButton::clicked, this, [this] { open_editor(); });
    refresh();
    show_fix_quality();
}

void TrackTargetRow::set_title(const QString& title) { title_->setText(title); }

void TrackTargetRow::refresh() {
    coords_->setText(coordinate_text(point_->latitude) + QStringLiteral(", ") +
                     coordinate_text(point_->longitude));
}

// Reads the shared sample at the moment of the call. Nothing announces a new fix to the row, so
// its owner has to call this repeatedly.
void TrackTargetRow::show_fix_quality() {
    const QColor colour = has_fix(source_.sample) ? kLocked : kNotLocked;
    target_->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

void TrackTargetRow::take_current_position() {
    try {
        // Without a fix the point stays untouched and on_changed does not run. This test also
        // guards the dereference of the sample just below, which may be null.
        if (!has_fix(source_.sample)) return say(source_, this, QStringLiteral("No GPS Fix"));
        *point_ = source_.sample->geopoint();
        // The point is already written, so the label is redrawn first and the owner told after.
        // The owner's handler may call back into refresh() on this same row, which does no harm.
        refresh();
        if (on_changed) on_changed();
        say(source_, this, QStringLiteral("Target updated"));
    } catch (const std::exception& e) {
        log::error("TrackTargetRow: error reading GPS target: {}", e.what());
        say(source_, this, QStringLiteral("Error reading GPS target"));
    }
}

void TrackTargetRow::open_editor() {
    // The editor writes through the reference to the row's point before it runs this callback, so
    // refresh() already shows the new coordinates. An edit that is given up or refused never gets
    // here.
    open_geo_point_editor(this, *point_, source_, [this] {
        refresh();
        if (on_changed) on_changed();
    });
}

Popup* open_geo_point_editor(QWidget* anchor, GeoPoint& point, const TargetSource& source,
                             std::function<void()> on_stored) {
    // The fields work on text copies of the coordinates; the point itself changes only in the
    // store handler. That handler keeps a reference to it, so the point must stay at its address
    // for as long as the popup is open.
    auto* popup = new Popup(anchor, QStringLiteral("Edit Track Target"), QSize(500, 220));
    auto* row = new QHBoxLayout;
    // Returns the column for the layout together with its line edit, because the button handlers
    // below need the edits themselves. The field's name doubles as its object name.
    auto field = [popup](const QString& name, double value) {
        auto* column = new QVBoxLayout;
        QLabel* title = plain_label(name, popup->card());
        title->setFont(text_font(14));
        auto* edit = new QLineEdit(coordinate_text(value), popup->card());
        edit->setObjectName(name);
        edit->setFont(text_font(17));
        edit->setMaxLength(24);
        set_role(*edit, roles::TEXT_FIELD);
        column->addWidget(title);
        column->addWidget(edit);
        return std::make_pair(column, edit);
    };
    auto lat_field = field(QStringLiteral("Latitude"), point.latitude);
    auto lon_field = field(QStringLiteral("Longitude"), point.longitude);
    QLineEdit* lat = lat_field.second;
    QLineEdit* lon = lon_field.second;
    row->addLayout(lat_field.first, 1);
    row->addLayout(lon_field.first, 1);
    QWidget::setTabOrder(lat, lon);
    QPushButton* paste = target_glyph_button(0xF0EA, QStringLiteral("paste"), popup->card());
    paste->setToolTip(QStringLiteral("Paste \"latitude, longitude\""));
    QPushButton* target =
        target_glyph_button(icons::CROSSHAIRS, QStringLiteral("target"), popup->card());
    QPushButton* store = target_glyph_button(0xF00C, QStringLiteral("store"), popup->card());
    store->setToolTip(QStringLiteral("Store the target"));
    for (QPushButton* b : {paste, target, store}) row->addWidget(b, 0, Qt::AlignBottom);
    popup->body()->addLayout(row);
    popup->body()->addStretch(1);

    // The source is captured by value, as the caller's reference may be gone by the time the
    // button is clicked. The sample pointer inside still leads to the live fix.
    QObject::connect(paste, &QPushButton::clicked, popup, [popup, lat, lon, source] {
        const QString text = QApplication::clipboard()->text();
        const QStringList parts = text.split(QLatin1Char(','));
        // Exactly two parts are required. "47.60621, -122.33207" gives 47.60621 and -122.33207,
        // the blank being trimmed; "47,6, -122,3" splits into four parts and is refused. The first
        // part is held to 90 degrees and the second to 180, so a swapped pair fails when its
        // longitude lies beyond 90.
        const auto la = parts.size() == 2 ? read_coordinate(parts[0], 90) : std::nullopt;
        const auto lo = parts.size() == 2 ? read_coordinate(parts[1], 180) : std::nullopt;
        if (!la || !lo) {
            log::warning("GeoPointEditor: error handling paste: {}",
                         "not \"latitude, longitude\" in decimal degrees");
            return say(source, popup, kPasteFormat);
        }
        // Both parts were checked before either field is touched, so a refused paste leaves the
        // fields as they were. Ten significant digits keep seven decimals of a three-digit
        // longitude such as -122.3320708.
        lat->setText(QString::number(*la, 'g', 10));
        lon->setText(QString::number(*lo, 'g', 10));
    });
    QObject::connect(target, &QPushButton::clicked, popup, [popup, lat, lon, source] {
        // Fills only the fields; unlike the target button of a row, the point waits for the check
        // mark.
        if (!has_fix(source.sample)) return say(source, popup, QStringLiteral("No GPS Fix"));
        lat->setText(coordinate_text(source.sample->latitude));
        lon->setText(coordinate_text(source.sample->longitude));
    });
    QObject::connect(store, &QPushButton::clicked, popup,
                     [popup, lat, lon, &point, source, on_stored] {
                         const auto la = read_coordinate(lat->text(), 90);
                         const auto lo = read_coordinate(lon->text(), 180);
                         // Both fields must be valid before anything is written: latitude "47.6"
                         // with longitude "181" leaves the whole point as it was and on_stored
                         // does not run.
                         if (la && lo) {
                             point = GeoPoint(*la, *lo);
                             if (on_stored) on_stored();
                         } else {
                             log::warning("GeoPointEditor: error closing: {}",
                                          "a coordinate is not a decimal number in range");
                             // The popup is dismissed just below in either case, so the notice is
                             // anchored to its parent instead of to the popup.
                             say(source, popup->parentWidget(), kFieldFormat);
                         }
                         popup->dismiss();
                     });
    popup->open_popup();
    lat->setFocus();
    return popup;
}

// --- the advanced target editor ---------------------------------------------

ManualTrackConfigScreen::ManualTrackConfigScreen(TargetSource source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)) {
    // The switch, the start and finish rows and the sectors scroll as one page.
    QVBoxLayout* column = scrolling_column(*this);
    auto* top = new QHBoxLayout;
    back_ = glyph_button(icons::CHEVRON_LEFT, QStringLiteral("back"), this);
    back_->setToolTip(QStringLiteral("Back"));
    top->addWidget(back_, 0, Qt::AlignTop);
    stage_ = new QCheckBox(this);
    stage_->setObjectName(QStringLiteral("stage"));
    top->addWidget(setting_row(QStringLiteral("Separate start and finish lines"),
                               QStringLiteral("Enable for Stage, Hill Climb or AutoX type courses"),
                               stage_, this),
                   1);
    column->addLayout(top);
    targets_ = new QVBoxLayout;
    column->addLayout(targets_);
    sectors_ = new QVBoxLayout;
    column->addLayout(sectors_);
    column->addStretch(1);

    connect(back_, &QPushButton::clicked, this, [this] {
        if (on_back) on_back();
    });
    // The switch acts after a delay and carries the state it was toggled to. The subscription is
    // kept in a member so that the pending call lives no longer than this screen.
    connect(stage_, &QCheckBox::toggled, this, [this](bool on) {
        pending_switch_ = ui_clock().schedule_once_scoped(kStageSwitchDelayMs, [this, on] {
            // The screen exists before set_track() gives it a configuration, so the delayed call
            // may find none.
            if (!config_) return;
            Track& track = config_->track;
            track.trackType = on ? TRACK_TYPE_STAGE : TRACK_TYPE_CIRCUIT;
            // A stage's finish takes one of the logger's target slots: it holds
            // one sector fewer, and a list sent longer would not be held as sent.
            track.sectorCount = on ? CONFIG_SECTOR_COUNT_STAGE : CONFIG_SECTOR_COUNT_CIRCUIT;
            // The list is kept as long as sectorCount says. Shrinking drops sectors from the end
            // and keeps the leading ones; growing again adds default points, not the ones dropped
            // before.
            track.sectors.resize(static_cast<std::size_t>(track.sectorCount));
            // The resize can move the sectors or remove some, so the rows are bound anew before
            // changed() lets other code react to the edit.
            set_track(config_);
            changed();
        });
    });
    // Fixes are written into the shared sample without a signal, so the button colours are brought
    // up to date by polling.
    fix_poll_ = ui_clock().schedule_interval_scoped(GPS_STATUS_POLL_INTERVAL_MS, [this] {
        for (TrackTargetRow* row : rows()) row->show_fix_quality();
    });
}

// May be called as often as wanted, also with the same configuration after each edit. Null
// detaches the screen: the rows stay as they are, while the delayed switch and changed() then do
// nothing.
void ManualTrackConfigScreen::set_track(TrackConfig* config) {
    config_ = config;
    if (!config_) return;
    Track& track = config_->track;
    // The rows hold pointers into the track: they are made again when its
    // points moved (a new track, another sector count), else only refreshed,
    // so a row that reported a change is still there when it returns.
    const bool same_points = start_row_ && bound_sectors_ == track.sectors.data() &&
                             sector_rows_.size() == track.sectors.size() && bound_track_ == &track;
    if (same_points) {
        for (TrackTargetRow* row : rows()) row->refresh();
    } else {
        // deleteLater() leaves the old rows alive until control is back in the event loop, so a
        // handler of theirs still on the stack can finish. The members are replaced right here, so
        // rows() no longer returns them afterwards.
        for (TrackTargetRow* row : rows()) row->deleteLater();
        sector_rows_.clear();
        start_row_ = new TrackTargetRow(QString(), &track.startLine, source_, this);
        finish_row_ = new TrackTargetRow(QString(), &track.finishLine, source_, this);
        targets_->addWidget(start_row_);
        targets_->addWidget(finish_row_);
        for (TrackTargetRow* row : {start_row_, finish_row_})
            row->on_changed = [this] { changed(); };
        for (std::size_t i = 0; i < track.sectors.size(); ++i) {
            auto* row = new TrackTargetRow(QStringLiteral("Sector %1").arg(i + 1),
                                           &track.sectors[i], source_, sectors_->parentWidget());
            row->on_changed = [this] { changed(); };
            sectors_->addWidget(row);
            sector_rows_.push_back(row);
        }
        // Remembers the addresses the rows were built on, for the comparison at the next call.
        // Comparing the sector address matters because assigning a new track can keep the Track
        // object in place and still give its list other storage.
        bound_track_ = &track;
        bound_sectors_ = track.sectors.data();
    }
    // Setting the box emits toggled, which would schedule a stage switch and mark the
    // configuration as changed by merely showing it. The blocker confines toggled to the user's
    // own clicks.
    const QSignalBlocker quiet(stage_);
    stage_->setChecked(track.trackType == TRACK_TYPE_STAGE);
    retitle();
}

std::vector<TrackTargetRow*> ManualTrackConfigScreen::rows() const {
    std::vector<TrackTargetRow*> all;
    // Start and finish rows are made together, so testing one covers both. Before the first
    // set_track() the result is empty.
    if (start_row_) all = {start_row_, finish_row_};
    all.insert(all.end(), sector_rows_.begin(), sector_rows_.end());
    return all;
}

// On a circuit one line serves as start and finish, so the second row stays in place but is
// disabled and titled "- - -". Its stored point is left alone and shows again as "Finish Line"
// when the track becomes a stage.
void ManualTrackConfigScreen::retitle() {
    if (!start_row_) return;
    const bool stage = config_ && config_->track.trackType == TRACK_TYPE_STAGE;
    start_row_->set_title(stage ? QStringLiteral("Start Line") : QStringLiteral("Start / Finish"));
    finish_row_->set_title(stage ? QStringLiteral("Finish Line") : QStringLiteral("- - -"));
    finish_row_->setEnabled(stage);
}

// Marks the track configuration stale before the owner hears of the edit, so whatever the owner
// does next already sees the mark.
void ManualTrackConfigScreen::changed() {
    if (!config_) return;
    config_->stale = true;
    if (on_modified) on_modified();
}

// --- the tab ----------------------------------------------------------------

TrackConfigView::TrackConfigView(ConfigEditorKit& kit, QWidget* parent)
    : ConfigEditor(kit, parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    detect_ = new QCheckBox(this);
    detect_->setObjectName(QStringLiteral("auto-detect"));
    QWidget* row = setting_row(QStringLiteral("Automatic race track detection"),
                               detection_help_text(false), detect_, this);
    // The row's help line, reworded with the switch.
    for (QLabel* label : row->findChildren<QLabel*>())
        if (label->text() == detection_help_text(false)) detect_help_ = label;
    column->addWidget(row);
    screens_ = new QStackedWidget(this);
    column->addWidget(screens_, 1);
    connect(detect_, &QCheckBox::toggled, this, [this](bool on) {
        // refill() sets the box from the configuration with filling_ raised; without this test,
        // loading would count as a user's edit and mark the track configuration stale.
        if (!filling_) detection_switched(on);
    });
    if (kit_.status_pump)
        status_sub_ = kit_.status_pump->add_listener(
            [this](const nlohmann::ordered_json& status) { status_updated(status); });
}

TrackConfigView::~TrackConfigView() {
    // builder_ is a QPointer and turns null once the builder is deleted, so only one that still
    // exists is released.
    if (builder_) builder_->release();
}

void TrackConfigView::status_updated(const nlohmann::ordered_json& status) {
    const auto gps = read_status_gps(status);
    // A status without a readable GPS part leaves the last fix in place. An error is logged only
    // when the part is there but could not be read; its plain absence passes silently.
    if (!gps) {
        const auto body = status.find("status");
        if (body != status.end() && body->is_object() && body->contains("GPS"))
            log::error("TrackConfigView: Error Updating status: {}", "GPS is not an object");
        return;
    }
    // Written into the one sample whose address the manual screen's rows hold, so they see the new
    // fix without being called.
    gps_.gps_qual = gps->quality;
    gps_.latitude = gps->position.latitude;
    gps_.longitude = gps->position.longitude;
}

void TrackConfigView::refill() {
    // Pages not built yet are null and are skipped; show_screen() fills them when it makes them.
    // The flag is lowered before select_screen(), which does not touch the switch.
    filling_ = true;
    TrackConfig& tc = config().trackConfig;
    detect_->setChecked(tc.autoDetect != 0);
    // Set here directly because setChecked() emits nothing when the state stays the same, and
    // while filling the handler ignores the signal anyway.
    detect_help_->setText(detection_help_text(tc.autoDetect != 0));
    has_track_db_ = config().capabilities.has_track_db();
    if (database_) database_->show_track_db(&config().trackDb);
    refresh_track_screens();
    if (manual_) manual_->set_track(&tc);
    filling_ = false;
    select_screen();
}

void TrackConfigView::on_tracks_updated(TrackManager& tracks) {
    if (database_) database_->on_tracks_updated(tracks);
    refresh_track_screens();
}

// Keeps the current screen if the detection setting allows it, else takes the first allowed one.
// With detection off, a user on the manual screen stays there, while one coming from the database
// lands on custom. With detection on there is a single choice: database if the logger has one,
// otherwise single.
void TrackConfigView::select_screen() {
    const bool detect = config().trackConfig.autoDetect != 0;
    std::vector<Screen> valid;
    if (detect)
        valid.push_back(has_track_db_ ? Screen::database : Screen::single);
    else
        valid = {Screen::custom, Screen::manual};
    // screen_ starts as custom before any page exists, so an empty stack also has to lead to
    // show_screen(), which builds the page.
    if (std::find(valid.begin(), valid.end(), screen_) == valid.end() || !screens_->count())
        show_screen(valid.front());
    else
        show_screen(screen_);
}

// Builds the page on first use and keeps it for later visits. build_track_screen() adds its page
// to the stack itself; the other two kinds are added here. The refresh comes after the building so
// that a new card gets its track before it is shown.
void TrackConfigView::show_screen(Screen screen) {
    screen_ = screen;
    QWidget* page = nullptr;
    switch (screen) {
        case Screen::database:
            if (!database_) {
                database_ = new TrackCollectionScreen(screens_);
                database_->hide_read_write();
                database_->set_track_manager(kit_.tracks);
                database_->show_track_db(&config().trackDb);
                database_->on_modified = [this] { screen_changed(); };
                screens_->addWidget(database_);
            }
            page = database_;
            break;
        case Screen::single:
            if (!single_) single_ = build_track_screen(false);
            page = single_;
            break;
        case Screen::custom:
            if (!custom_) custom_ = build_track_screen(true);
            page = custom_;
            break;
        case Screen::manual:
            if (!manual_) {
                // Passes the address of gps_, not a copy, so each status message reaches the
                // target rows through it.
                manual_ = new ManualTrackConfigScreen(TargetSource{&gps_, kit_.notice}, screens_);
                manual_->set_track(&config().trackConfig);
                manual_->on_modified = [this] { screen_changed(); };
                manual_->on_back = [this] { show_screen(Screen::custom); };
                screens_->addWidget(manual_);
            }
            page = manual_;
            break;
    }
    refresh_track_screens();
    screens_->setCurrentWidget(page);
}

// The new value has to be in the configuration before select_screen(), which reads it from there
// and not from the box.
void TrackConfigView::detection_switched(bool on) {
    TrackConfig& tc = config().trackConfig;
    tc.autoDetect = on ? 1 : 0;
    tc.stale = true;
    modified();
    detect_help_->setText(detection_help_text(on));
    select_screen();
}

// The common end of edits on the pages and in the popups. The manual screen is bound again first,
// since a picked or built track may have moved the points its rows refer to; when nothing moved,
// its rows are only refreshed.
void TrackConfigView::screen_changed() {
    if (manual_) manual_->set_track(&config().trackConfig);
    refresh_track_screens();
    modified();
}

// Both pages share one layout and differ in their buttons: on the custom page the pencil opens the
// manual screen and "+" the track builder, on the single page the pencil opens the library
// selection. The widgets are kept in separate members because both pages can exist at once.
QWidget* TrackConfigView::build_track_screen(bool custom) {
    auto* page = new QWidget(screens_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 0);
    auto* top = new QHBoxLayout;
    auto* card = new TrackInfoView(page);
    card->setMinimumHeight(120);
    QLabel* message = plain_label(QString(), page);
    message->setFont(text_font(20));
    message->setAlignment(Qt::AlignCenter);
    top->addWidget(card, 1);
    top->addWidget(message, 1);
    QPushButton* edit = glyph_button(icons::PENCIL, QStringLiteral("edit"), page);
    edit->setFixedSize(48, 44);
    edit->setFont(icon_font(22));
    top->addWidget(edit, 0, Qt::AlignTop);
    if (custom) {
        add_ = round_add_button(page);
        add_->setToolTip(QStringLiteral("Track Builder"));
        top->addWidget(add_, 0, Qt::AlignTop);
        connect(add_, &QPushButton::clicked, this, [this] { open_track_builder(); });
        connect(edit, &QPushButton::clicked, this, [this] { show_screen(Screen::manual); });
        custom_card_ = card;
        custom_message_ = message;
        custom_edit_ = edit;
    } else {
        edit->setToolTip(QStringLiteral("Select a track"));
        connect(edit, &QPushButton::clicked, this, [this] { open_track_select(); });
        single_card_ = card;
        single_message_ = message;
        single_edit_ = edit;
    }
    column->addLayout(top);
    column->addStretch(1);
    screens_->addWidget(page);
    return page;
}

void TrackConfigView::refresh_track_screens() {
    TrackManager::TrackPtr track;
    // The card shows the library's entry for the configured track's id. Without a library, or when
    // the lookup finds nothing, the message takes its place, even if the configuration itself
    // holds target points.
    if (kit_.tracks && kit_.config)
        track = kit_.tracks->find_track_by_short_id(config().trackConfig.track.track_id());
    auto show = [&track](TrackInfoView* card, QLabel* message, const QString& none) {
        // A page not built yet has no card, and its message is null as well.
        if (!card) return;
        card->set_track(track);
        card->setVisible(track != nullptr);
        message->setVisible(track == nullptr);
        message->setText(none);
    };
    show(single_card_, single_message_, QStringLiteral("Waiting to detect track"));
    show(custom_card_, custom_message_, QStringLiteral("Press (+) to create your first track map"));
}

TrackInfoView* TrackConfigView::shown_track() const {
    // Each screen other than single maps to the custom page's widgets, here and in the two
    // accessors below. They are null until that page has been built.
    return screen_ == Screen::single ? single_card_ : custom_card_;
}
QLabel* TrackConfigView::shown_message() const {
    return screen_ == Screen::single ? single_message_ : custom_message_;
}
QPushButton* TrackConfigView::edit_button() const {
    return screen_ == Screen::single ? single_edit_ : custom_edit_;
}

Popup* TrackConfigView::open_track_select() {
    auto* select = new TrackSelectView;
    // The location is offered only with a locked fix; otherwise the selection gets none instead of
    // a stale or zero position.
    if (gps_.is_locked()) select->set_current_location(gps_.geopoint());
    select->set_track_manager(kit_.tracks);
    EditorPopupOptions options;
    options.size = QSize(600, 500);
    return editor_popup(
        this, QStringLiteral("Select a track"), select,
        [this, select](Popup* popup, bool ok) {
            if (!ok) return popup->dismiss();
            const TrackManager::TrackPtr track = select->selected_track();
            // Confirming without a choice keeps the popup open, so the user can still pick a track
            // or cancel.
            if (!track) {
                if (kit_.notice) kit_.notice("Please select a track");
                return;
            }
            log::info("SingleAutoConfigScreen: setting track: {}", track->name);
            // Replaces the whole track, its sectors included, so the rows of the manual screen are
            // out of date until screen_changed() binds them again.
            config().trackConfig.track = Track::fromTrackMap(*track);
            config().trackConfig.stale = true;
            popup->dismiss();
            screen_changed();
        },
        options);
}

TrackBuilderKit TrackConfigView::builder_kit() const {
    TrackBuilderKit kit;
    kit.data_bus = kit_.data_bus;
    kit.tracks = kit_.tracks;
    DvxApi* device = kit_.device;
    // Captures the device pointer alone, not the view, and asks anew at each call, so the builder
    // sees connects and disconnects while it is open. No device counts as not connected.
    kit.connected = [device] { return device && device->connected(); };
    kit.resource_dir = kit_.resource_dir;
    return kit;
}

Popup* TrackConfigView::open_track_builder() {
    // One builder at a time: while its popup exists, a further press gets that same popup. The
    // QPointer turns null when the popup is deleted, which allows a new one.
    if (builder_popup_) return builder_popup_;
    auto* popup = new Popup(this, QStringLiteral("Track Builder"), QSize(700, 500));
    auto* builder = new TrackBuilderView(builder_kit(), std::nullopt, false, popup->card());
    builder->on_title = [popup](const QString& title) { popup->title_label()->setText(title); };
    builder->on_track_complete = [this](const TrackMap* track) { builder_completed(track); };
    popup->body()->addWidget(builder, 1);
    QPushButton* cancel = popup->add_button(QStringLiteral("CANCEL"));
    connect(cancel, &QPushButton::clicked, popup, [popup, builder] {
        // The builder is released before its popup goes, as the view's destructor also does for a
        // builder still open.
        builder->release();
        popup->dismiss();
    });
    builder_popup_ = popup;
    builder_ = builder;
    popup->open_popup();
    return popup;
}

void TrackConfigView::builder_completed(const TrackMap* track) {
    // The popup closes whatever the outcome; a null track means there is nothing to take over, and
    // the configuration stays unchanged.
    if (builder_popup_) builder_popup_->dismiss();
    if (!track) return;
    if (kit_.tracks) {
        try {
            // The library comes first because screen_changed() below looks the track up there by
            // its id to fill the card.
            kit_.tracks->add_track(*track);
        } catch (const std::exception& e) {
            // The logger still gets the track; only the library copy is missing.
            log::error("TrackConfigView: could not add the track to the library: {}", e.what());
            if (kit_.notice) kit_.notice("The track could not be saved to the library");
        }
    }
    TrackConfig& tc = config().trackConfig;
    tc.track.import_trackmap(*track);
    tc.stale = true;
    log::info("TrackConfigView: built track {} ({})", track->full_name(), track->short_id());
    screen_changed();
}

}  // namespace dravik::ui
