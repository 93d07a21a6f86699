/*
 * Lets the user choose start and finish points for a stored session and has its laps timed again
 * against them. The work runs in stages: the constructor shows a placeholder, build_tabs() creates
 * the timer and asks for the session's points, points_loaded() makes the tabs for choosing, and
 * recalculate() adds the progress tab and starts the timer. Both ways of choosing meet in
 * selected_track(), where use_custom_ decides which one counts. The timer's answers come back
 * through posts_, and scoped clock subscriptions put off the building of tabs.
 */
#include "ui/analysis/recalculate_laps_view.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/logging.h"
#include "geo/datastore_lap_timer.h"
#include "library/track_manager.h"
#include "store/caching_analysis_datastore.h"
#include "ui/foundation/centered_bubble.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/trackmap/track_map_view.h"
#include "ui/tracks/tracks_browser.h"

namespace dravik::ui {

namespace {
// The titles double as keys: tab() finds a tab by comparing this text.
constexpr const char* kSelectTrackTab = "Select Track";
constexpr const char* kCustomTab = "Custom Start/Finish";
constexpr const char* kProgressTab = "Recalculation";
constexpr const char* kDotMarker = "position";
}  // namespace

RecalculateLapsView::RecalculateLapsView(const Session& session, TrackManager* tracks,
                                         CachingAnalysisDatastore& datastore, QWidget* parent)
    : QWidget(parent), session_(session), tracks_(tracks), datastore_(datastore) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    message_ = plain_label(QStringLiteral("Loading..."), stack_);
    message_->setAlignment(Qt::AlignCenter);
    tabs_ = new QTabWidget(stack_);
    set_role(*tabs_, roles::EDITOR_TABS);
    stack_->addWidget(message_);
    stack_->addWidget(tabs_);
    layout->addWidget(stack_);
    // The points are requested from a clock callback, not from the constructor. The subscription
    // is scoped, so the callback is dropped if the view goes first.
    build_timer_ = ui_clock().schedule_once_scoped(0, [this] { build_tabs(); });
}

RecalculateLapsView::~RecalculateLapsView() {
    // Unlike cancel(), this does not look at running_: the timer is told to stop whether or not a
    // recalculation was started.
    if (timer_) timer_->cancel();
}

QWidget* RecalculateLapsView::tab(const QString& title) const {
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabText(i) == title) return tabs_->widget(i);
    return nullptr;
}

void RecalculateLapsView::build_tabs() {
    timer_ = std::make_unique<DatastoreLapTimer>(session_.session_id, datastore_, &ui_clock());
    try {
        timer_->get_points(
            posts_.wrap([this](std::vector<GeoPoint> points) { points_loaded(points); }));
    } catch (const std::exception& e) {
        // A session without GPS columns cannot be re-timed.
        log::warning("RecalculateLapsView: {}", e.what());
        // The message page stays current because points_loaded() is not reached. With custom_
        // unset and no library track, a later recalculate() ends at its warning.
        message_->setText(QStringLiteral("Cannot recalculate: ") +
                          QString::fromStdString(e.what()));
    }
}

void RecalculateLapsView::points_loaded(const std::vector<GeoPoint>& points) {
    // Slider values are indices into positions_, and custom_ is built from the same filtered list,
    // so index i means the same point in both. Filtering only one of them would shift the chosen
    // points.
    positions_ = nonzero_positions(points);
    custom_.emplace(positions_);
    if (tracks_ && !tracks_near_session(*tracks_, positions_).empty()) {
        browser_ = new TracksBrowser(false);
        browser_->set_track_manager(tracks_);
        browser_->set_current_location(middle_position(positions_));
        browser_->init_view();
        browser_->on_track_selected = [this](const std::set<std::string>& ids) {
            // An empty selection clears the stored track, so a track the user has just deselected
            // cannot be used.
            if (ids.empty()) {
                library_track_.reset();
                show_warning(browser_, QStringLiteral("No track selected"));
                return;
            }
            // Only the first id counts. The set is ordered, so {"b", "a"} yields "a".
            library_track_ = tracks_->get_track_by_id(*ids.begin());
            use_custom_ = false;
        };
        // The browser was created without a parent; addTab() hands it to the tab widget, which
        // then owns it.
        tabs_->addTab(browser_, QString::fromLatin1(kSelectTrackTab));
    }
    custom_tab_ = new QWidget;
    tabs_->addTab(custom_tab_, QString::fromLatin1(kCustomTab));
    // The custom tab fills itself the first time it shows.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int) {
        // Nothing is scheduled once the map exists or while a build is already waiting, so
        // switching tabs quickly back and forth does not build the contents twice.
        if (tabs_->currentWidget() == custom_tab_ && !custom_map_ && !custom_timer_.active())
            custom_timer_ = ui_clock().schedule_once_scoped(CUSTOM_TAB_DELAY_MS,
                                                            [this] { build_custom_tab(); });
    });
    stack_->setCurrentWidget(tabs_);
    // The first tab added becomes current at once, before the connection above was made. Without
    // the library tab that is the custom tab, so its build has to be scheduled here.
    if (tabs_->currentWidget() == custom_tab_)
        custom_timer_ =
            ui_clock().schedule_once_scoped(CUSTOM_TAB_DELAY_MS, [this] { build_custom_tab(); });
    initialized_ = true;
}

// Fills the custom tab with the map, the start row and the finish row. Until this has run, the
// slider and check box getters return null.
void RecalculateLapsView::build_custom_tab() {
    auto* layout = new QGridLayout(custom_tab_);
    layout->setContentsMargins(4, 4, 4, 4);
    // With no positions there is no point to pick and the slider range would end at -1, so only a
    // label is shown and the sliders stay null.
    if (positions_.empty()) {
        layout->addWidget(plain_label(QString::fromLatin1(NO_SESSION_DATA)), 0, 0, Qt::AlignCenter);
        custom_map_ = nullptr;
        return;
    }
    custom_map_ = new TrackMapView(custom_tab_);
    custom_map_->set_track_color(Qt::white);
    custom_map_->setTrackPoints(positions_);
    custom_map_->set_start_point(positions_.front());
    layout->addWidget(custom_map_, 0, 0, 1, 3);
    layout->setRowStretch(0, 1);
    // The sliders run over valid indices: 501 positions give the range 0 to 500.
    const int last = static_cast<int>(positions_.size()) - 1;
    start_label_ = plain_label(QString::fromStdString(custom_->start_label()), custom_tab_);
    start_slider_ = new QSlider(Qt::Horizontal, custom_tab_);
    start_slider_->setObjectName(QStringLiteral("start"));
    start_slider_->setRange(0, last);
    layout->addWidget(start_label_, 1, 0);
    layout->addWidget(start_slider_, 1, 1, 1, 2);
    finish_box_ = new QCheckBox(QStringLiteral("Finish"), custom_tab_);
    mode_label_ = plain_label(QString::fromStdString(custom_->mode_text()), custom_tab_);
    set_role(*mode_label_, roles::SECONDARY_TEXT);
    layout->addWidget(finish_box_, 2, 0);
    layout->addWidget(mode_label_, 2, 1, 1, 2);
    finish_label_ = plain_label(QStringLiteral("Finish"), custom_tab_);
    finish_slider_ = new QSlider(Qt::Horizontal, custom_tab_);
    finish_slider_->setObjectName(QStringLiteral("finish"));
    finish_slider_->setRange(0, last);
    finish_slider_->setValue(last);
    layout->addWidget(finish_label_, 3, 0);
    layout->addWidget(finish_slider_, 3, 1, 1, 2);
    // The finish row stays hidden until finish_toggled() reports a separate finish.
    finish_label_->hide();
    finish_slider_->hide();
    layout->setColumnStretch(1, 1);
    // Connected after the initial values are set, so moving the finish slider to the last point
    // above does not count as a choice and use_custom_ stays false.
    connect(start_slider_, &QSlider::valueChanged, this, [this](int i) { start_moved(i); });
    connect(finish_slider_, &QSlider::valueChanged, this, [this](int i) { finish_moved(i); });
    connect(finish_box_, &QCheckBox::toggled, this, [this](bool on) { finish_toggled(on); });
}

// Only a move that custom_ accepts redraws the marker and makes the custom points the current
// choice; a refused one leaves a library track in force.
void RecalculateLapsView::start_moved(int index) {
    if (!custom_->set_start(static_cast<std::size_t>(index))) return;
    custom_map_->set_start_point(custom_->track().start_finish_point);
    use_custom_ = true;
}

void RecalculateLapsView::finish_moved(int index) {
    if (!custom_->set_finish(static_cast<std::size_t>(index))) return;
    custom_map_->set_finish_point(custom_->track().finish_point);
    use_custom_ = true;
}

void RecalculateLapsView::finish_toggled(bool separate) {
    custom_->set_separate_finish(separate);
    mode_label_->setText(QString::fromStdString(custom_->mode_text()));
    start_label_->setText(QString::fromStdString(custom_->start_label()));
    finish_label_->setVisible(separate);
    finish_slider_->setVisible(separate);
    custom_map_->set_finish_point(std::nullopt);
}

// The latest choice wins: picking a library track and then moving a custom slider gives the custom
// points, and picking a track again gives the library one. The view keeps ownership of the result,
// so callers must not delete it or hold it past the next choice.
const TrackMap* RecalculateLapsView::selected_track() const {
    if (use_custom_ && custom_) return custom_->selected_track();
    return library_track_.get();
}

// Built on the first run and reused by later ones, so the progress getters return null before
// that.
void RecalculateLapsView::add_progress_tab() {
    if (progress_tab_) return;
    progress_tab_ = new QWidget;
    auto* layout = new QGridLayout(progress_tab_);
    progress_map_ = new TrackMapView(progress_tab_);
    // progress() moves this marker by name, so it has to exist before the first report.
    progress_map_->add_marker(kDotMarker, Qt::white);
    count_ = plain_label(QString(), progress_tab_);
    count_->setFont(text_font(72));
    count_->setAlignment(Qt::AlignCenter);
    count_->setMinimumWidth(160);
    progress_message_ = plain_label(QString(), progress_tab_);
    progress_message_->setAlignment(Qt::AlignCenter);
    layout->addWidget(progress_map_, 0, 0);
    layout->addWidget(count_, 0, 1);
    layout->addWidget(progress_message_, 1, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(0, 1);
    tabs_->addTab(progress_tab_, QString::fromLatin1(kProgressTab));
}

void RecalculateLapsView::recalculate() {
    // Ignores a second press during a run, and a press that comes before build_tabs() has created
    // the timer.
    if (running_ || !timer_) return;
    const TrackMap* track = selected_track();
    if (!track) {
        show_warning(this, QString::fromLatin1(NO_TRACK_CHOSEN));
        return;
    }
    add_progress_tab();
    // A track without map points of its own, such as one that has only a start/finish, is drawn
    // over the session's path.
    progress_map_->setTrackPoints(track->map_points.empty() ? positions_ : track->map_points);
    progress_map_->set_start_point(track->start_finish_point);
    progress_map_->set_finish_point(track->finish_point);
    tabs_->setCurrentWidget(progress_tab_);
    progress_message_->setText(QString());
    count_->setText(QString());
    // Both flags are set before the timer starts; set afterwards, they could overwrite what
    // finished() had stored.
    running_ = true;
    completed_ = false;
    timer_->recalculate_laps(
        session_.session_id, track,
        posts_.wrap([this](const std::string& message, std::optional<double> count,
                           std::optional<GeoPoint> point) { progress(message, count, point); }),
        posts_.wrap([this](bool success) { finished(success); }));
}

// A missing count leaves the number on screen, while a count of zero or less blanks it. A count of
// 3.0 shows as "3", and fractions are cut off. Listeners are called last, when the widgets already
// show the report.
void RecalculateLapsView::progress(const std::string& message, std::optional<double> count,
                                   std::optional<GeoPoint> point) {
    progress_message_->setText(QString::fromStdString(message));
    if (count)
        count_->setText(*count > 0 ? QString::number(static_cast<long long>(*count)) : QString());
    if (point) progress_map_->update_marker(kDotMarker, *point);
    if (on_progress) on_progress(message, count);
}

// completed_ means that the run has ended, not that it succeeded; only the callback carries the
// result. running_ is cleared first, so a handler may call recalculate() again.
void RecalculateLapsView::finished(bool success) {
    running_ = false;
    completed_ = true;
    if (on_complete) on_complete(success);
}

// Only asks the timer to stop. running_ stays set until finished() is called, so a new run is
// refused until then.
void RecalculateLapsView::cancel() {
    if (timer_ && running_) timer_->cancel();
}

}  // namespace dravik::ui
