/*
 * Merges two position sources into one event stream. Bus samples arrive through a listener and
 * internal fixes through a timer; both end in update_location(). The logger wins while it is
 * connected and its last quality reached kGpsQuality2D.
 */
#include "geo/geo_provider.h"

#include "core/logging.h"
#include "live/data_bus.h"

namespace dravik {

namespace {
constexpr double kGpsQuality2D = 1;
}

GeoProvider::GeoProvider(DataBus& bus, Clock& clock, std::function<bool()> connected,
                         std::unique_ptr<LocationService> service)
    : bus_(bus), clock_(clock), connected_(std::move(connected)), service_(std::move(service)) {
    sample_sub_ = bus_.add_sample_listener([this](const ChannelValueMap& data) {
        const double* qual = data.find("GPSQual");
        const double* lat = data.find("Latitude");
        const double* lon = data.find("Longitude");
        on_sample(qual ? *qual : 0, lat ? std::optional<double>(*lat) : std::nullopt,
                  lon ? std::optional<double>(*lon) : std::nullopt, qual != nullptr);
    });
    std::string reason;
    const bool started = service_->start(reason);
    log::info("GeoProvider: internal GPS started: {}", started ? "true" : reason);
    on_internal_gps_available.emit(started);
    if (started)
        check_timer_ =
            clock_.schedule_interval(INTERNAL_GPS_UPDATE_INTERVAL_MS, [this] { check_internal(); });
}

GeoProvider::~GeoProvider() { shutdown(); }

// Also run by the destructor, hence the guard. The listener and the timer capture this object, so
// both must be removed before it goes.
void GeoProvider::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    log::info("GeoProvider: stopping internal GPS");
    service_->stop();
    internal_has_fix_ = false;
    bus_.remove_sample_listener(sample_sub_);
    if (check_timer_) clock_.cancel(check_timer_);
}

bool GeoProvider::location_source_internal() const {
    return internal_has_fix_ && (!connected_() || last_quality_ < kGpsQuality2D);
}

void GeoProvider::on_sample(double gps_quality, std::optional<double> latitude,
                            std::optional<double> longitude, bool quality_present) {
    // A sample of this quality must carry both coordinates, or fromPoint() throws.
    if (quality_present && gps_quality >= kGpsQuality2D)
        update_location(GeoPoint::fromPoint(latitude, longitude), GPS_SOURCE_DRAVIK);
    // A sample without GPSQual counts as no fix, which lets the internal source take over.
    last_quality_ = quality_present ? gps_quality : 0;
}

void GeoProvider::check_internal() {
    const auto fix = service_->current();
    // An unchanged timestamp means a fix already handled on an earlier tick.
    if (!fix || (last_internal_timestamp_ && *last_internal_timestamp_ == fix->timestamp)) return;
    internal_has_fix_ = true;
    if (location_source_internal())
        update_location(GeoPoint(fix->latitude, fix->longitude), GPS_SOURCE_INTERNAL);
    // Recorded even if the logger had priority, so a later switch to the internal source waits for
    // a newer fix.
    last_internal_timestamp_ = fix->timestamp;
}

void GeoProvider::update_location(const GeoPoint& point, int source) {
    // Listeners to either event still see the old current_source(), as it changes last.
    on_location.emit(point);
    if (source != source_) {
        on_gps_source.emit(source);
        source_ = source;
    }
}

}  // namespace dravik
