#pragma once
// GeoProvider: one stream of positions from the logger's GPS and, where the
// platform has one, the device's own location service (used while the logger
// is not connected or has no 2D fix).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/event.h"
#include "geo/geo_point.h"

namespace dravik {

class DataBus;
class DvxApi;

inline constexpr int GPS_SOURCE_NONE = 0;
inline constexpr int GPS_SOURCE_DRAVIK = 1;
inline constexpr int GPS_SOURCE_INTERNAL = 2;
inline constexpr int INTERNAL_GPS_UPDATE_INTERVAL_MS = 500;

struct LocationFix {
    double timestamp = 0;
    double latitude = 0;
    double longitude = 0;
};

// The platform's location service.
class LocationService {
  public:
    virtual ~LocationService() = default;
    // Configures and starts the service; false (with a reason) when there is none.
    virtual bool start(std::string& reason) = 0;
    virtual void stop() = 0;
    virtual std::optional<LocationFix> current() = 0;
};

// The desktop has no location service of its own.
class NoLocationService : public LocationService {
  public:
    bool start(std::string& reason) override {
        reason = "no location service";
        return false;
    }
    void stop() override {}
    std::optional<LocationFix> current() override { return std::nullopt; }
};

// A location service that reports what a test gives it.
class ScriptedLocationService : public LocationService {
  public:
    bool start(std::string&) override { return started = true; }
    void stop() override { started = false; }
    std::optional<LocationFix> current() override { return fix; }
    std::optional<LocationFix> fix;
    bool started = false;
};

class GeoProvider {
  public:
    // connected: whether a logger is connected now.
    GeoProvider(DataBus& bus, Clock& clock, std::function<bool()> connected,
                std::unique_ptr<LocationService> service = std::make_unique<NoLocationService>());
    ~GeoProvider();

    bool location_source_internal() const;
    int current_source() const { return source_; }
    void shutdown();

    // Called with each set of bus values (on the GUI thread).
    void on_sample(double gps_quality, std::optional<double> latitude,
                   std::optional<double> longitude, bool quality_present);
    // The periodic look at the internal service.
    void check_internal();

    Event<const GeoPoint&> on_location;
    Event<int> on_gps_source;
    Event<bool> on_internal_gps_available;

  private:
    void update_location(const GeoPoint& point, int source);

    DataBus& bus_;
    Clock& clock_;
    std::function<bool()> connected_;
    std::unique_ptr<LocationService> service_;
    double last_quality_ = 0;
    int source_ = GPS_SOURCE_NONE;
    bool internal_has_fix_ = false;
    std::optional<double> last_internal_timestamp_;
    Subscription sample_sub_;
    TimerId check_timer_ = 0;
    bool shut_down_ = false;
};

}  // namespace dravik
