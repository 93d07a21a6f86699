/*
 * Guides the user through making a track as a stack of pages, with one TrackMap filled in along
 * the way. begin() picks the first page from the known position and the library; choosing a course
 * type then creates a TrackMapCreatorScreen that works on the builder's own track_ and kit_ by
 * reference. Positions from a GeoProvider, or from a simulation lap fed by a key, pass through
 * on_location() into the recorder, and the map, labels and icons are redrawn from the recorder and
 * track_. When the recorder page reports completion, its source is released before the naming page
 * appears. Picking a library track, declining or finishing all end in complete(), which reports
 * once.
 */
#include "ui/tracks/track_builder_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include "core/file_util.h"
#include "core/logging.h"
#include "geo/geo_provider.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/trackmap/track_map_view.h"
#include "ui/tracks/tracks_browser.h"

namespace dravik::ui {

namespace {

constexpr char32_t kMobileGlyph = 0xF10B;
// Positions going stale raise no event, so the icons are polled. At this interval the GPS icon
// turns red roughly a quarter of a second or less after the linger time has run out.
constexpr int kIconRefreshMs = 250;
constexpr const char* kRecordedPath = "recorded";
const QColor kDeviceLit = QColor::fromRgbF(0, 1, 1, 1);
const QColor kDeviceUnlit = QColor::fromRgbF(0.3, 0.3, 0.3, 0.3);
const QColor kGpsFresh = QColor::fromRgbF(0, 1, 0, 1);
const QColor kGpsStale = QColor::fromRgbF(1, 0, 0, 1);

// HexArgb keeps the alpha that the unlit colour depends on; it comes first in the text, so
// kDeviceLit becomes "#ff00ffff".
void colour_icon(QLabel& icon, const QColor& colour) {
    icon.setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
}

QPushButton* builder_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(text_font(17));
    button->setMinimumHeight(44);
    button->setMinimumWidth(110);
    set_role(*button, roles::DIALOG_BUTTON);
    return button;
}

// A large choice of course: its picture (a closed loop or an open course
// from a start to a finish flag) over its name.
class CourseChoiceButton : public QPushButton {
  public:
    CourseChoiceButton(const QString& text, bool circuit, QWidget* parent)
        : QPushButton(text, parent), circuit_(circuit) {
        setMinimumSize(150, 130);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setFont(text_font(20));
        set_role(*this, roles::HOME_TILE);
    }

  protected:
    // The base class paints the tile without a label, because initStyleOption() blanks it; the
    // course and the name are then drawn on top.
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics metrics(font());
        // The bottom margin keeps a strip for the name: one text line, the 10 pixels drawn below
        // it and 10 more between name and picture.
        const QRectF room = QRectF(rect()).adjusted(24, 16, -24, -metrics.height() - 20);
        // A 3:2 box as large as the room allows.
        const double side = std::min(room.width() / 1.5, room.height());
        // A 150 by 130 tile with a 25 pixel font leaves a room of 102 by 69, so side is min(68,
        // 69) = 68 and the box is 102 by 68, centred in the room.
        const QRectF box(room.center().x() - side * 0.75, room.center().y() - side / 2, side * 1.5,
                         side);
        QPainterPath course;
        if (circuit_) {
            // The loop is inset by a tenth of side at top and bottom, which makes it 0.8 of side
            // high. The start line below uses the same tenth to land on its lower edge.
            course.addRoundedRect(box.adjusted(0, side * 0.1, 0, -side * 0.1), side * 0.35,
                                  side * 0.35);
        } else {
            // The open course is an S-curve from the bottom left corner to the top right, so its
            // ends are the box corners used for the start and finish strokes.
            course.moveTo(box.left(), box.bottom());
            course.cubicTo(box.left() + box.width() * 0.4, box.bottom(),
                           box.left() + box.width() * 0.2, box.top(), box.right(), box.top());
        }
        p.setPen(QPen(to_qcolor(ColorScheme::get_accent()), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(course);
        p.setPen(QPen(Qt::white, 3));
        const QPointF start =
            circuit_ ? QPointF(box.center().x(), box.bottom() - side * 0.1) : box.bottomLeft();
        p.drawLine(start + QPointF(0, -14), start + QPointF(0, 10));
        // A circuit starts and finishes on the same line, so only the open course gets a second
        // stroke.
        if (!circuit_)
            p.drawLine(box.topRight() + QPointF(0, -10), box.topRight() + QPointF(0, 14));
        p.setPen(Qt::white);
        p.drawText(QRectF(rect()).adjusted(0, 0, 0, -10), Qt::AlignHCenter | Qt::AlignBottom,
                   text());
    }
    // The painted name replaces the button's own.
    void initStyleOption(QStyleOptionButton* option) const override {
        QPushButton::initStyleOption(option);
        // Only the style's copy is cleared. text() still returns the name, which paintEvent()
        // draws and TrackBuilderView::choice_button() searches for.
        option->text.clear();
    }

  private:
    bool circuit_;
};

}  // namespace

// --- the map recorder -------------------------------------------------------

TrackMapCreatorScreen::TrackMapCreatorScreen(const TrackBuilderKit& kit, TrackMap& track,
                                             TrackMapType type, QWidget* parent)
    : QWidget(parent), kit_(kit), track_(track), recorder_(track, type) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* status = new QHBoxLayout;
    message_ = plain_label(QString(), this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setFont(text_font(16));
    status->addWidget(message_, 1);
    source_line_ = plain_label(QString(), this);
    source_line_->setFont(text_font(13));
    set_role(*source_line_, roles::SECONDARY_TEXT);
    status->addWidget(source_line_);
    device_icon_ = new QLabel(icon_text(kMobileGlyph), this);
    device_icon_->setToolTip(QStringLiteral("Positions from this device"));
    gps_icon_ = new QLabel(icon_text(icons::CROSSHAIRS), this);
    gps_icon_->setToolTip(QStringLiteral("GPS"));
    for (QLabel* icon : {device_icon_, gps_icon_}) {
        icon->setFont(icon_font(24));
        status->addWidget(icon);
    }
    column->addLayout(status);

    map_ = new TrackMapView(this);
    map_->setMinimumHeight(120);
    // The marker is registered under the name that on_location() uses to move it.
    map_->add_marker("current", QColor::fromRgbF(0, 1, 1, 1));
    column->addWidget(map_, 1);

    auto* buttons = new QHBoxLayout;
    start_ = builder_button(QStringLiteral("Start"), this);
    sector_ = builder_button(QStringLiteral("Sector"), this);
    finish_ = builder_button(QStringLiteral("Finish"), this);
    for (QPushButton* b : {start_, sector_, finish_}) buttons->addWidget(b);
    column->addLayout(buttons);
    connect(start_, &QPushButton::clicked, this, [this] { press_start(); });
    connect(sector_, &QPushButton::clicked, this, [this] { press_sector(); });
    connect(finish_, &QPushButton::clicked, this, [this] { press_finish(); });
    // Both refreshes write to the labels and buttons made above, so they come last. With no
    // position yet the GPS icon starts as stale and the device icon as unlit.
    refresh();
    refresh_icons();
}

// Covers a screen destroyed while still recording; after an earlier release() this does nothing.
TrackMapCreatorScreen::~TrackMapCreatorScreen() { release(); }

void TrackMapCreatorScreen::start_recording() {
    // A live provider marks a running recording, so a second call changes nothing. Without a data
    // bus no provider is made and recording() stays false.
    if (provider_ || !kit_.data_bus) return;
    // A kit without a location factory still gets a service object, so the provider is built the
    // same way on each platform.
    std::unique_ptr<LocationService> service =
        kit_.location_service ? kit_.location_service() : std::make_unique<NoLocationService>();
    // An unset connected function counts as no logger connected.
    provider_ = std::make_unique<GeoProvider>(
        *kit_.data_bus, ui_clock(), kit_.connected ? kit_.connected : [] { return false; },
        std::move(service));
    // The listeners capture this, so their subscriptions are kept in subs_ and dropped in
    // release() before the provider goes.
    subs_.push_back(provider_->on_location.subscribe_scoped(
        [this](const GeoPoint& point) { on_location(point); }));
    subs_.push_back(provider_->on_gps_source.subscribe_scoped([this](int source) {
        internal_source_ = source == GPS_SOURCE_INTERNAL;
        source_line_->setText(internal_source_ ? QStringLiteral("GPS source: this device")
                                               : QStringLiteral("GPS Source: Dravik"));
        refresh_icons();
    }));
    // Only a later loss is news: the start's answer came before this listener.
    subs_.push_back(provider_->on_internal_gps_available.subscribe_scoped([this](bool available) {
        if (!available)
            source_line_->setText(QStringLiteral("Could not activate internal GPS on this device"));
    }));
    // The filter sits on the application, not on this widget, so the key works whichever widget
    // has the focus. release() has to take it off again.
    qApp->installEventFilter(this);
    icon_timer_ = ui_clock().schedule_interval_scoped(kIconRefreshMs, [this] { refresh_icons(); });
}

// Undoes start_recording(): the key filter, timer and listeners go first, so none of them can call
// back into this screen while the provider shuts down. Clearing provider_ makes repeated calls
// harmless and allows a new start_recording().
void TrackMapCreatorScreen::release() {
    if (!provider_) return;
    qApp->removeEventFilter(this);
    icon_timer_.reset();
    subs_.clear();
    provider_->shutdown();
    provider_.reset();
}

bool TrackMapCreatorScreen::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees key presses for the whole application, so a hidden screen lets them pass.
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A backquote typed into a text field stays text. Anywhere else it is consumed here and
        // does not reach the focused widget.
        if (key->key() == Qt::Key_QuoteLeft && !qobject_cast<QLineEdit*>(watched)) {
            feed_simulation_point();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TrackMapCreatorScreen::feed_simulation_point() {
    if (!simulation_loaded_) {
        // Set before loading, so a missing or unreadable lap is tried and logged once and later
        // key presses do nothing.
        simulation_loaded_ = true;
        std::string error;
        simulation_ = SimulationLap::load(join_path(kit_.resource_dir, SIMULATION_LAP_FILE), error);
        if (simulation_.empty())
            log::warning("TrackMapCreatorScreen: no simulation lap: {}", error);
    }
    // Goes straight to on_location(), past the provider, so a simulated point is recorded and
    // shown just like a real one and also turns the GPS icon green.
    if (!simulation_.empty()) on_location(simulation_.next());
}

// The time and the marker are updated for each position, even one the recorder does not append. So
// the icon shows that positions arrive and the marker follows the user before recording starts,
// while the drawn path is renewed only when it grew.
void TrackMapCreatorScreen::on_location(const GeoPoint& point) {
    last_position_ms_ = ui_clock().now_ms();
    const bool appended = recorder_.add_position(point);
    map_->update_marker("current", point);
    if (appended) show_map();
    refresh();
    refresh_icons();
}

// Copies the present state of track_ to the map view. It has to be called after each recorder step
// that changes the points, since the view is not told of changes otherwise.
void TrackMapCreatorScreen::show_map() {
    // An open line while recording: the outline would be drawn closed.
    map_->add_path(kRecordedPath, track_.map_points, map_->track_color());
    map_->set_start_point(track_.start_finish_point);
    map_->set_finish_point(track_.finish_point);
    map_->set_sector_points(track_.sector_points);
}

// Starts at once when nothing would be lost; otherwise the recorder stays as it is until the user
// confirms the restart.
void TrackMapCreatorScreen::press_start() {
    if (!recorder_.can_start()) return;
    auto restart = [this] {
        recorder_.start();
        show_map();
        refresh();
    };
    if (!recorder_.start_discards_map()) return restart();
    confirmPopup(this, QStringLiteral("Restart"), QStringLiteral("Restart Track Map?"),
                 [this, restart](Popup*, bool yes) {
                     if (yes) restart();
                 });
}

void TrackMapCreatorScreen::press_sector() {
    // The handlers test the recorder again and do not rely on the button being disabled.
    if (!recorder_.can_add_sector()) return;
    recorder_.add_sector();
    show_map();
    refresh();
}

// One button serves two stages: it ends the recording first, and once the map is finished it hands
// over to the owner through on_complete.
void TrackMapCreatorScreen::press_finish() {
    // Tested before can_finish(), so that a press on a finished map moves on and does not finish
    // it a second time.
    if (recorder_.map_finished()) {
        if (on_complete) on_complete();
        return;
    }
    if (!recorder_.can_finish()) return;
    auto finish = [this] {
        recorder_.finish();
        show_map();
        refresh();
    };
    // Without a recorded map the result would hold little more than its start/finish, so the user
    // is asked first. Answering no leaves the recording going.
    if (!recorder_.finish_makes_minimal_track()) return finish();
    confirmPopup(
        this, QStringLiteral("Confirm"),
        QStringLiteral(
            "There's no track map - create a minimal track with just start/finish defined?"),
        [this, finish](Popup*, bool yes) {
            if (yes) finish();
        });
}

// Takes texts and enabled states from the recorder, so no button state is kept here. It runs after
// each position and each accepted press.
void TrackMapCreatorScreen::refresh() {
    message_->setText(QString::fromStdString(recorder_.message()));
    start_->setText(QString::fromStdString(recorder_.start_label()));
    start_->setEnabled(recorder_.can_start());
    sector_->setEnabled(recorder_.can_add_sector());
    finish_->setText(recorder_.map_finished() ? QStringLiteral("Next >")
                                              : QStringLiteral("Finish"));
    // This also governs "Next >": the finished map can be left only while can_finish() holds.
    finish_->setEnabled(recorder_.can_finish());
}

void TrackMapCreatorScreen::refresh_icons() {
    colour_icon(*device_icon_, internal_source_ ? kDeviceLit : kDeviceUnlit);
    // The value -1 means no position yet and is never fresh. With a linger of 2000 ms, a position
    // 2000 ms old still counts as fresh and one 2001 ms old does not.
    const bool fresh = last_position_ms_ >= 0 &&
                       ui_clock().now_ms() - last_position_ms_ <= STATUS_LINGER_DURATION_MS;
    colour_icon(*gps_icon_, fresh ? kGpsFresh : kGpsStale);
}

// --- the builder ------------------------------------------------------------

TrackBuilderView::TrackBuilderView(TrackBuilderKit kit, std::optional<GeoPoint> current,
                                   bool prompt_create, QWidget* parent)
    : QWidget(parent),
      kit_(std::move(kit)),
      current_(current),
      prompt_create_(prompt_create),
      track_(TrackMap::create_new()) {
    track_.custom = true;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    steps_ = new QStackedWidget(this);
    column->addWidget(steps_);
}

// The child pages are deleted by the QWidget base, after kit_ and track_ are gone, though the
// recorder screen refers to both. Releasing here stops its source while they still exist.
TrackBuilderView::~TrackBuilderView() { release(); }

// Show events come each time the view reappears; begin() ignores all but the first, so the user
// keeps the current step. Callbacks set before the first show also receive the first title and
// step.
void TrackBuilderView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    begin();
}

void TrackBuilderView::begin() {
    if (begun_) return;
    begun_ = true;
    // The order of the tests matters: current_ may be empty and is dereferenced only after
    // is_valid() has accepted it.
    const bool near_library_track = kit_.tracks && GeoPoint::is_valid(current_) &&
                                    !kit_.tracks->find_nearby_tracks(*current_).empty();
    if (near_library_track) {
        build_select_step();
        show_step(Step::select_existing, QStringLiteral("Select an existing track"));
    } else if (prompt_create_) {
        build_prompt_step();
        show_step(Step::create_prompt, QStringLiteral("Create a new track?"));
    } else {
        build_type_step();
        show_step(Step::track_type, QStringLiteral("Select a track type"));
    }
}

void TrackBuilderView::release() {
    if (recorder_) recorder_->release();
}

// Hidden pages of the stack are skipped, which matters because a text can occur twice: both the
// recorder and the naming page have a "Finish" button. Returns null when no visible button
// matches.
QPushButton* TrackBuilderView::choice_button(const QString& text) const {
    for (auto* button : findChildren<QPushButton*>())
        if (button->text() == text && button->isVisible()) return button;
    return nullptr;
}

// The page for the step must have been built already, as the pointers are null until then. step_
// is set before the callbacks run, so they can read the new step from the view.
void TrackBuilderView::show_step(Step step, const QString& title) {
    step_ = step;
    QWidget* page = nullptr;
    switch (step) {
        case Step::select_existing:
            page = select_;
            break;
        case Step::create_prompt:
            page = prompt_;
            break;
        case Step::track_type:
            page = type_;
            break;
        case Step::build:
            page = recorder_;
            break;
        case Step::name:
            page = name_step_;
            break;
    }
    steps_->setCurrentWidget(page);
    if (on_title) on_title(title);
    if (on_progress) on_progress(step);
}

QWidget* TrackBuilderView::build_select_step() {
    select_ = new TrackSelectView(steps_);
    select_->set_current_location(current_);
    select_->set_track_manager(kit_.tracks);
    // An empty selection keeps the page open. A picked track ends the builder with the library's
    // track, and track_ is left unused.
    select_->on_track_selected = [this](const TrackManager::TrackPtr& track) {
        if (track) complete(track.get());
    };
    steps_->addWidget(select_);
    return select_;
}

QWidget* TrackBuilderView::build_prompt_step() {
    prompt_ = new QWidget(steps_);
    auto* column = new QVBoxLayout(prompt_);
    QLabel* text = plain_label(
        QStringLiteral("We did not detect a race track nearby. Create a custom track?"), prompt_);
    text->setFont(text_font(18));
    text->setAlignment(Qt::AlignCenter);
    column->addStretch(1);
    column->addWidget(text);
    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    QPushButton* no = builder_button(QStringLiteral("No thanks"), prompt_);
    QPushButton* go = builder_button(QStringLiteral("Let's go"), prompt_);
    buttons->addWidget(no);
    buttons->addWidget(go);
    column->addLayout(buttons);
    // Null tells the owner that the user declined.
    connect(no, &QPushButton::clicked, this, [this] { complete(nullptr); });
    connect(go, &QPushButton::clicked, this, [this] {
        build_type_step();
        show_step(Step::track_type, QStringLiteral("Select a track type"));
    });
    steps_->addWidget(prompt_);
    return prompt_;
}

QWidget* TrackBuilderView::build_type_step() {
    // Building twice would add a second page to the stack, so a repeated call returns the first
    // one.
    if (type_) return type_;
    type_ = new QWidget(steps_);
    auto* row = new QHBoxLayout(type_);
    row->setSpacing(16);
    auto* circuit = new CourseChoiceButton(QStringLiteral("Circuit"), true, type_);
    auto* autocross = new CourseChoiceButton(QStringLiteral("Autocross"), false, type_);
    circuit->setObjectName(QStringLiteral("circuit"));
    autocross->setObjectName(QStringLiteral("autocross"));
    row->addWidget(circuit);
    row->addWidget(autocross);
    connect(circuit, &QPushButton::clicked, this, [this] { choose_type(TrackMapType::circuit); });
    connect(autocross, &QPushButton::clicked, this,
            [this] { choose_type(TrackMapType::point_to_point); });
    steps_->addWidget(type_);
    return type_;
}

// Can be called again to change the type: the former recorder screen is replaced by a new one that
// works on the same track_.
void TrackBuilderView::choose_type(TrackMapType type) {
    if (recorder_) {
        // deleteLater() waits for the event loop, so the old screen is released now; otherwise its
        // source and key filter would run beside the new one's and both would write to track_.
        recorder_->release();
        steps_->removeWidget(recorder_);
        recorder_->deleteLater();
    }
    recorder_ = new TrackMapCreatorScreen(kit_, track_, type, steps_);
    recorder_->on_complete = [this] {
        // Stops positions first, so that the finished map cannot change while the track is being
        // named.
        recorder_->release();
        build_name_step();
        // Filled on each completion, not when the page is built, because the page is reused and
        // the map may have been recorded anew.
        preview_->setTrackPoints(track_.map_points);
        preview_->set_start_point(track_.start_finish_point);
        preview_->set_finish_point(track_.finish_point);
        preview_->set_sector_points(track_.sector_points);
        show_step(Step::name, QStringLiteral("Name your track"));
        // The focus is set after the page has become the current one, so the user can type at
        // once.
        name_->setFocus();
    };
    steps_->addWidget(recorder_);
    show_step(Step::build, QStringLiteral("Build your track"));
    recorder_->start_recording();
}

QWidget* TrackBuilderView::build_name_step() {
    if (name_step_) return name_step_;
    name_step_ = new QWidget(steps_);
    auto* row = new QHBoxLayout(name_step_);
    preview_ = new TrackMapView(name_step_);
    preview_->setMinimumSize(140, 100);
    row->addWidget(preview_, 1);
    auto* fields = new QVBoxLayout;
    // Makes a label and its edit as a pair, so both fields get the same length limit and style. It
    // uses name_step_ as parent, which must exist by then.
    auto field = [this](const QString& label, const QString& hint) {
        QLabel* title = plain_label(label, name_step_);
        title->setFont(text_font(15));
        auto* edit = new QLineEdit(name_step_);
        edit->setMaxLength(TRACK_NAME_MAX_LENGTH);
        edit->setPlaceholderText(hint);
        edit->setFont(text_font(17));
        set_role(*edit, roles::TEXT_FIELD);
        return std::make_pair(title, edit);
    };
    auto [name_title, name] =
        field(QStringLiteral("Name"), QStringLiteral("Give your track a name"));
    auto [config_title, configuration] =
        field(QStringLiteral("Configuration"), QStringLiteral("Main / short-track / etc."));
    name_ = name;
    configuration_ = configuration;
    name_->setText(QString::fromUtf8(DEFAULT_TRACK_NAME));
    // The casts give the list a single element type, since it mixes labels and edits. The order is
    // the order on the page.
    for (QWidget* w : {static_cast<QWidget*>(name_title), static_cast<QWidget*>(name_),
                       static_cast<QWidget*>(config_title), static_cast<QWidget*>(configuration_)})
        fields->addWidget(w);
    QWidget::setTabOrder(name_, configuration_);
    fields->addStretch(1);
    QPushButton* done = builder_button(QStringLiteral("Finish"), name_step_);
    fields->addWidget(done, 0, Qt::AlignRight);
    connect(done, &QPushButton::clicked, this, [this] { finish(); });
    row->addLayout(fields, 1);
    steps_->addWidget(name_step_);
    return name_step_;
}

void TrackBuilderView::finish() {
    // The name fields are null until the last page is built, so a call from an earlier step has to
    // stop here.
    if (step_ != Step::name) return;
    const QString name = name_->text().trimmed();
    // A name of blanks only is trimmed to nothing and replaced by the default. An empty
    // configuration is kept, as it is optional.
    track_.name = name.isEmpty() ? DEFAULT_TRACK_NAME : name.toStdString();
    track_.configuration = configuration_->text().trimmed().toStdString();
    // The owner gets a pointer to this view's member, which is valid only as long as the view
    // lives.
    complete(&track_);
}

// The single exit of the builder. The flag is set before the callback, so a double click or a call
// from inside the callback cannot report twice, and the location source is stopped before the
// owner hears of the result.
void TrackBuilderView::complete(const TrackMap* track) {
    if (completed_) return;
    completed_ = true;
    release();
    if (on_track_complete) on_track_complete(track);
}

}  // namespace dravik::ui
