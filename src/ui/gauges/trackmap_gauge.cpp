/*
 * Every change of channels ends in rebuild(), which pairs latitude and longitude into one path per
 * source, refills the map view, chooses a track and lays the widgets out. Live samples take a
 * shorter way: update_data() appends the new tail to the path already drawn, and
 * update_data_index() moves a source's marker. Wheel, buttons, pinch and marker following meet in
 * zoom_scale_ and view_shift_, which place_view() turns into the geometry of the map view inside
 * its clipping frame. The SourcePath entries point into series held by the base gauge, so sources_
 * has to be rebuilt right after the base adds or drops data.
 */
#include "ui/gauges/trackmap_gauge.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/logging.h"
#include "core/user_prefs.h"
#include "dash/track_projection.h"
#include "dash/track_selection.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/gauges/heat_legend.h"
#include "ui/trackmap/race_track_view.h"

namespace dravik::ui {

namespace {
constexpr int MARGIN = 4, BUTTON_SIZE = 26, TITLE_HEIGHT = 20;
constexpr int HOST_GEAR_ROOM = 30;  // the host's gear sits in the top-right corner
constexpr char32_t SEARCH_PLUS = 0xF00E, SEARCH_MINUS = 0xF010;

std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}
}  // namespace

// Members are initialised in the order the class declares them, so frame_ must stay declared
// before view_, which takes it as its parent.
TrackmapGauge::TrackmapGauge(QWidget* parent)
    : BaseGauge(parent),
      frame_(new QWidget(this)),
      view_(new RaceTrackView(frame_)),
      title_label_(plain_label(QString(), this)),
      center_button_(
          new IconButton(icons::CROSSHAIRS, ColorScheme::get_light_primary_text(), this)),
      zoom_in_button_(new IconButton(SEARCH_PLUS, ColorScheme::get_light_primary_text(), this)),
      zoom_out_button_(new IconButton(SEARCH_MINUS, ColorScheme::get_light_primary_text(), this)) {
    title_label_->setFont(text_font(13));
    set_role(*title_label_, roles::OVERLAY_TITLE);
    // Lets wheel and pointer events over the title reach the gauge beneath.
    title_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (IconButton* b : {center_button_, zoom_in_button_, zoom_out_button_})
        b->setFixedSize(BUTTON_SIZE, BUTTON_SIZE);
    connect(center_button_, &QAbstractButton::clicked, this, [this] { center_map(); });
    connect(zoom_in_button_, &QAbstractButton::clicked, this, [this] { zoom_in(); });
    connect(zoom_out_button_, &QAbstractButton::clicked, this, [this] { zoom_out(); });
    // Qt sends touch events only to widgets with this attribute; without it event() would see no
    // pinch.
    setAttribute(Qt::WA_AcceptTouchEvents);
}

// The scheduled callback captures this, so it must not outlive the gauge.
TrackmapGauge::~TrackmapGauge() { ui_clock().cancel(follow_task_); }

void TrackmapGauge::destroy_gauge() {
    ui_clock().cancel(follow_task_);
    // Zero stands for no pending task, as at construction, so the destructor does not cancel an
    // old id again.
    follow_task_ = 0;
}

// ---- channels ----

std::string TrackmapGauge::latitude_channel() const {
    // The role list counts only when it holds exactly two names, latitude first; otherwise the
    // default name applies.
    const auto& roles = context_.roles.position_channels;
    return roles.size() == 2 ? roles[0] : std::string("Latitude");
}

std::string TrackmapGauge::longitude_channel() const {
    const auto& roles = context_.roles.position_channels;
    return roles.size() == 2 ? roles[1] : std::string("Longitude");
}

// The config may hold the channel as a string or as a list, of which the first entry is used. An
// empty result means no heat colouring.
std::string TrackmapGauge::heat_channel() const {
    if (!gauge_config_.contains("Heat") || !gauge_config_["Heat"].is_object()) return {};
    const auto& c = gauge_config_["Heat"].value("channel", nlohmann::json());
    if (c.is_string()) return c.get<std::string>();
    if (c.is_array() && !c.empty() && c[0].is_string()) return c[0].get<std::string>();
    return {};
}

void TrackmapGauge::add_results(const std::vector<std::string>& channels, const Results& results) {
    const std::string lat = latitude_channel(), lon = longitude_channel(), heat = heat_channel();
    const auto lat_it = results.find(lat), lon_it = results.find(lon);
    // Without both coordinates the batch never reaches the base gauge, and the no-data state hides
    // the map.
    if (lat_it == results.end() || lon_it == results.end()) {
        std::vector<std::string> names;
        for (const auto& [name, data] : results) names.push_back(name);
        log::warning(
            "TrackmapGauge: Could not find Position or Lat/Lon in channel data. Channels: {}",
            join(names));
        set_no_data(true);
        place_view();
        return;
    }
    // Samples of two different sources cannot be paired into one path, so the batch is dropped and
    // the current map stays as it is.
    if (!(lat_it->second.source == lon_it->second.source)) {
        log::warning(
            "TrackMapGauge: inconsistent source ref for Latitude / Longitude channels! {} {}",
            lat_it->second.source ? lat_it->second.source->to_string() : "None",
            lon_it->second.source ? lon_it->second.source->to_string() : "None");
        return;
    }
    // Only requested channels that came with data are passed on. A missing heat channel is logged,
    // other missing ones are skipped silently.
    std::vector<std::string> present;
    for (const std::string& channel : channels) {
        if (results.count(channel))
            present.push_back(channel);
        else if (channel == heat)
            log::warning("Did not get channel data values for heat channel {}", heat);
    }
    // The base has to store the series first, because rebuild() reads them back through
    // channel_values().
    BaseGauge::add_results(present, results);
    rebuild();
}

void TrackmapGauge::remove_channel(const std::string& channel, const SourceRef& source) {
    BaseGauge::remove_channel(channel, source);
    rebuild();
}

void TrackmapGauge::clear_data(const SourceRef& source) {
    BaseGauge::clear_data(source);
    rebuild();
}

// The pointer returned goes into sources_ and holds only until the next rebuild(); null means the
// source has no drawable path.
TrackmapGauge::SourcePath* TrackmapGauge::find(const SourceRef& source) {
    for (SourcePath& s : sources_)
        if (s.source == source) return &s;
    return nullptr;
}

// ---- rebuilding ----

void TrackmapGauge::rebuild() {
    const std::string lat = latitude_channel(), lon = longitude_channel();
    heat_name_ = heat_channel();
    // The old entries are kept aside so that each source's marker index can be carried over below.
    std::vector<SourcePath> previous = std::move(sources_);
    sources_.clear();
    for (const Entry& e : channel_values()) {
        // Entries come per channel and source, so the first entry of a source gathers all its
        // series and later ones are skipped: two laps with three channels each give six entries
        // but two paths.
        if (find(e.source)) continue;
        SourcePath s;
        s.source = e.source;
        s.key = e.source.to_string();
        for (const Entry& f : channel_values()) {
            if (!(f.source == e.source)) continue;
            if (f.channel == lat) s.latitude = &f.data;
            if (f.channel == lon) s.longitude = &f.data;
            if (!heat_name_.empty() && f.channel == heat_name_) s.heat = &f.data;
        }
        // A source lacking either coordinate gets no path, and its heat series does not count
        // towards the range either.
        if (!s.latitude || !s.longitude) continue;
        for (const SourcePath& old : previous)
            if (old.source == s.source) s.index = old.index;
        sources_.push_back(std::move(s));
    }

    // Heat: one range over every source's heat series.
    bool have_heat = false;
    double heat_min = 0, heat_max = 0;
    for (const SourcePath& s : sources_) {
        if (!s.heat) continue;
        const GaugeOverrides o = select_overrides(*s.heat, "Heat");
        // The first heat series supplies the settings such as precision, the others only widen the
        // range: 10 to 50 and 30 to 80 give 10 to 80.
        heat_min = have_heat ? std::min(heat_min, o.minval) : o.minval;
        heat_max = have_heat ? std::max(heat_max, o.maxval) : o.maxval;
        if (!have_heat) heat_ = o;
        have_heat = true;
    }
    if (have_heat) {
        heat_.minval = heat_min;
        heat_.maxval = heat_max;
    } else {
        // Clearing the name when no source has the series also removes the legend, since
        // legend_rect(), map_rect() and paintEvent() test it.
        heat_name_.clear();
    }

    TrackMapView* map = view_->view();
    map->clear_paths();
    map->clear_markers();
    view_->clear_heat_values();
    if (have_heat) view_->set_heat_range(heat_min, heat_max);
    // Used only when the context has no colour sequence; it starts afresh on each rebuild.
    ColorSequence fallback;
    ColorSequence& colors = context_.color_sequence ? *context_.color_sequence : fallback;
    for (SourcePath& s : sources_) {
        PositionPath path = pair_positions(*s.latitude, *s.longitude, s.heat);
        // A lone source takes its colour under the name "Position", several take it under their
        // own keys, so adding a second source can recolour the first.
        const QColor color =
            to_qcolor(colors.get_color(sources_.size() == 1 ? std::string("Position") : s.key));
        view_->add_map_path(s.key, path.points, color);
        if (s.heat) view_->add_heat_values(s.key, std::move(path.heat));
        view_->add_reference_mark(s.key, color);
        // Moving the points out must come after add_map_path(), which still needs them.
        s.points = std::move(path.points);
        // Puts the marker back at the index it had before the rebuild, if that sample has a
        // position.
        if (s.index)
            if (const auto at = position_at(*s.latitude, *s.longitude, *s.index))
                view_->update_reference_mark(s.key, *at);
    }
    // Allows update_data() to search for a track again after an earlier failure.
    unknown_track_ = false;
    choose_track(true);
    // Has to follow the heat step, as the map area depends on whether there is a legend.
    place_view();
    update();
}

std::vector<std::string> TrackmapGauge::saved_selections() const {
    // Without a preference store the choices live in the gauge and are lost with it.
    if (!context_.prefs) return local_selections_;
    context_.prefs->init_pref_section(PREFS_SECTION);
    return clean_selections(context_.prefs->get_pref_list(PREFS_SECTION, PREFS_SELECTIONS));
}

void TrackmapGauge::save_selections(const std::vector<std::string>& selections) {
    const auto cleaned = clean_selections(selections);
    if (!context_.prefs) {
        local_selections_ = cleaned;
        return;
    }
    context_.prefs->init_pref_section(PREFS_SECTION);
    context_.prefs->set_pref_list(PREFS_SECTION, PREFS_SELECTIONS, cleaned);
}

void TrackmapGauge::choose_track(bool record_centre) {
    if (!context_.track_manager) {
        show_track(nullptr);
        return;
    }
    const TrackManager& library = *context_.track_manager;
    // The track chosen in the "Track" tab replaces every saved choice near it.
    std::vector<std::string> selections = saved_selections();
    if (gauge_config_.contains("Track") && gauge_config_["Track"].is_object()) {
        const auto& id = gauge_config_["Track"].value("track_id", nlohmann::json());
        // Track ids are looked up as text, so an integer 42 becomes "42"; any other type counts as
        // no choice. An id the library does not know leaves the saved selections as they were.
        std::string chosen = id.is_string()           ? id.get<std::string>()
                             : id.is_number_integer() ? id.dump()
                                                      : std::string();
        if (!chosen.empty())
            if (const auto track = library.get_track_by_id(chosen))
                selections = select_track(library, *track, selections);
    }
    // Must be saved before the search, because find_track() reads the selections back through
    // saved_selections().
    save_selections(selections);
    find_track(record_centre);
}

std::optional<GeoPoint> TrackmapGauge::path_centre() const {
    std::vector<const std::vector<GeoPoint>*> paths;
    for (const SourcePath& s : sources_) paths.push_back(&s.points);
    return map_centre(paths);
}

bool TrackmapGauge::find_track(bool record_centre) {
    const auto centre = path_centre();
    // With no centre, or no matching track further down, the shown track is taken away and the
    // search reports false.
    if (!centre) {
        show_track(nullptr);
        return false;
    }
    // rebuild() asks for the centre to be written into the gauge's config; the search from live
    // data does not, so arriving samples leave the config alone.
    if (record_centre) {
        // Indexing a JSON string or number by key throws, so anything but an object is replaced
        // first.
        if (!gauge_config_.contains("Track") || !gauge_config_["Track"].is_object())
            gauge_config_["Track"] = nlohmann::json::object();
        gauge_config_["Track"]["last_center"] = centre->toJson();
    }
    const auto track = context_.track_manager
                           ? pick_track(*context_.track_manager, *centre, saved_selections())
                           : nullptr;
    if (!track) {
        show_track(nullptr);
        return false;
    }
    // Tracks are compared by value, so a rebuild that finds the same track does not load it again.
    if (!track_ || !(*track_ == *track)) show_track(track);
    return true;
}

void TrackmapGauge::show_track(TrackManager::TrackPtr track) {
    if (!track && !track_) return;
    track_ = std::move(track);
    // The view gets a raw pointer, while track_ is what holds the track; null clears the map's
    // track and the title.
    view_->loadTrack(track_.get());
    title_ = track_ ? QString::fromStdString(track_->full_name()).trimmed() : QString();
    title_label_->setText(title_);
}

// ---- live data and index ----

void TrackmapGauge::update_data(const SourceRef& source, std::size_t appended, std::size_t) {
    SourcePath* s = find(source);
    if (!s || appended == 0) return;
    // Latitude and longitude can differ in length, so only samples both have are paired.
    const std::size_t count = std::min(s->latitude->count(), s->longitude->count());
    // First new sample: 120 samples with 20 appended start at 100. If the append covers the whole
    // series, it starts at 0.
    const std::size_t from = count > appended ? count - appended : 0;
    PositionPath added = pair_positions(*s->latitude, *s->longitude, s->heat, from);
    if (added.points.empty()) return;
    if (s->heat) view_->append_heat_values(s->key, added.heat);
    view_->append_map_path(s->key, added.points);
    s->points.insert(s->points.end(), added.points.begin(), added.points.end());
    // A search runs only while no track is shown and none has failed since the last rebuild;
    // otherwise each batch of samples would repeat the search and the warning.
    if (track_ || unknown_track_ || !context_.track_manager) return;
    if (find_track(false)) return;
    // The points cannot be empty here, so the last one can stand in when there is no centre.
    const GeoPoint centre = path_centre().value_or(s->points.back());
    log::warning("TrackmapGauge: unknown track for lat / lon {} {}", centre.latitude,
                 centre.longitude);
    unknown_track_ = true;
}

void TrackmapGauge::update_data_index(const SourceRef& source, std::size_t index) {
    SourcePath* s = find(source);
    // An index past the shorter series is ignored and the marker stays where it was.
    if (!s || index >= std::min(s->latitude->count(), s->longitude->count())) return;
    // Kept even if this sample has no position, so rebuild() can try it again.
    s->index = index;
    if (const auto at = position_at(*s->latitude, *s->longitude, index)) {
        view_->update_reference_mark(s->key, *at);
        if (zoom_scale_ > FOLLOW_ZOOM) follow_marker(source);
    }
}

// On the next frame, shift the zoomed view so the marker sits at the centre.
void TrackmapGauge::follow_marker(const SourceRef& source) {
    // At most one shift is pending: several index changes before the next frame collapse into the
    // last one.
    ui_clock().cancel(follow_task_);
    follow_task_ = ui_clock().schedule_once(0, [this, source] {
        follow_task_ = 0;
        // The source is looked up again, and the zoom tested again, because a rebuild or a zoom
        // reset may have come between scheduling and this call.
        SourcePath* s = find(source);
        if (!s || zoom_scale_ <= FOLLOW_ZOOM) return;
        const auto at = view_->view()->marker_position(s->key);
        if (!at) return;
        const QPointF view_centre(view_->width() / 2.0, view_->height() / 2.0);
        // The marker position is in the view's own coordinates. In a view 400 wide with the marker
        // at x 300 the shift is -100, which moves the view left until the marker lies on the
        // frame's centre.
        view_shift_ = view_centre - *at;
        place_view();
    });
}

// ---- zoom ----

// The map point at the centre stays there: the shift grows with the zoom.
void TrackmapGauge::set_zoom(double zoom) {
    const double next = std::max(MIN_ZOOM, zoom);
    // Needs the old zoom, so zoom_scale_ is set afterwards: from 1.2 to 1.5 a shift of 40 becomes
    // 50. At or below FOLLOW_ZOOM the map is centred again.
    view_shift_ = next <= FOLLOW_ZOOM ? QPointF() : view_shift_ * (next / zoom_scale_);
    zoom_scale_ = next;
    place_view();
}

void TrackmapGauge::zoom_in() { set_zoom(zoom_scale_ + ZOOM_STEP); }

bool TrackmapGauge::zoom_out() {
    const double next = zoom_scale_ - ZOOM_STEP;
    // Repeated steps of 0.1 gather rounding errors, and the tolerance keeps the last step to 1.0
    // from being refused; set_zoom() then clamps it. From 1.05, which a pinch can leave, the step
    // is refused.
    if (next < MIN_ZOOM - 1e-9) return false;
    set_zoom(next);
    return true;
}

void TrackmapGauge::pinch(double spread_change) {
    // In a gauge 1000 pixels wide, fingers moving 20 pixels apart add 20 * 1000 * 1000 * 5e-9 =
    // 0.1, the same as one button step. Closing fingers give a negative change.
    set_zoom(zoom_scale_ + spread_change * width() * width() * PINCH_FACTOR);
}

bool TrackmapGauge::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate: {
            const auto& points = static_cast<QTouchEvent*>(event)->points();
            // Any other number of fingers ends the pinch, and the event goes on to the base class.
            if (points.size() != 2) {
                finger_spread_.reset();
                break;
            }
            const QPointF d = points[0].position() - points[1].position();
            const double spread = std::hypot(d.x(), d.y());
            // The first two-finger event only records the spread; measuring from zero would make
            // the zoom jump.
            if (finger_spread_) pinch(spread - *finger_spread_);
            finger_spread_ = spread;
            event->accept();
            return true;
        }
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            finger_spread_.reset();
            event->accept();
            return true;
        default:
            break;
    }
    return BaseGauge::event(event);
}

void TrackmapGauge::center_map() {
    view_shift_ = {};
    set_zoom(MIN_ZOOM);
}

void TrackmapGauge::wheelEvent(QWheelEvent* event) {
    // Only the sign counts, so each event is one step however far the wheel turned. The event is
    // accepted even without a step, which keeps a scrolling parent from moving.
    const int dy = event->angleDelta().y();
    if (dy > 0)
        zoom_in();
    else if (dy < 0)
        zoom_out();
    event->accept();
}

// ---- layout and painting ----

QRect TrackmapGauge::legend_rect() const {
    if (heat_name_.empty()) return {};
    return QRect(width() - MARGIN - HEAT_LEGEND_WIDTH, MARGIN + TITLE_HEIGHT, HEAT_LEGEND_WIDTH,
                 height() - 2 * MARGIN - TITLE_HEIGHT);
}

QRect TrackmapGauge::map_rect() const {
    // Takes off the legend's width and one margin, so the map and the strip from legend_rect() do
    // not overlap.
    const int legend = heat_name_.empty() ? 0 : HEAT_LEGEND_WIDTH + MARGIN;
    const QRect area = rect().adjusted(MARGIN, MARGIN + TITLE_HEIGHT, -MARGIN - legend, -MARGIN);
    // Icons are centred on their points: room for half an icon keeps those at the edge whole.
    const int inset = int(std::ceil(target_icon_size(area.height(), 1.0) / 2));
    return area.adjusted(inset, inset, -inset, -inset);
}

void TrackmapGauge::place_view() {
    const QRect area = map_rect();
    frame_->setGeometry(area);
    // With an area 300 wide, zoom 2 and no shift, the view is 600 wide and runs from -150 to 450
    // in the frame, which shows its middle half.
    const QSizeF size(area.width() * zoom_scale_, area.height() * zoom_scale_);
    const QPointF centre = QPointF(area.width() / 2.0, area.height() / 2.0) + view_shift_;
    view_->setGeometry(QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2,
                              size.width(), size.height())
                           .toRect());
    // The title ends before the three buttons and the host's gear.
    title_label_->setGeometry(MARGIN, MARGIN,
                              width() - 2 * MARGIN - HOST_GEAR_ROOM - 3 * (BUTTON_SIZE + 2),
                              TITLE_HEIGHT);
    // Buttons are placed from right to left, so on screen they read centre, zoom in, zoom out.
    int x = width() - HOST_GEAR_ROOM - MARGIN - BUTTON_SIZE;
    for (IconButton* b : {zoom_out_button_, zoom_in_button_, center_button_}) {
        b->move(x, MARGIN - 3);
        b->raise();
        x -= BUTTON_SIZE + 2;
    }
    title_label_->raise();
    // Child widgets paint over their parent, so the frame must be hidden for the no-data message
    // to show.
    frame_->setVisible(!showing_no_data());
    update();
}

void TrackmapGauge::resizeEvent(QResizeEvent* event) {
    BaseGauge::resizeEvent(event);
    place_view();
}

void TrackmapGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The map is drawn by the child view; only the message or the legend is painted here.
    if (paint_no_data(p)) return;
    if (!heat_name_.empty())
        paint_heat_legend(p, legend_rect(), QString::fromStdString(heat_name_),
                          QString::number(heat_.minval, 'f', heat_.precision),
                          QString::number(heat_.maxval, 'f', heat_.precision));
}

}  // namespace dravik::ui
