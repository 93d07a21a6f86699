#pragma once
// What the controller needs of a main view, without any widget: the events it
// passes on (configuration reads and writes, track-library updates, channel
// metadata, the cloud client). The GUI's screens implement it; headless code
// and tests use plain objects.
#include <functional>
#include <memory>

#include "core/subscription.h"
#include "live/channel_meta.h"

namespace dravik {

class DvxConfig;
class TrackManager;
class VantorAPI;

// Told about configuration reads and writes (the configuration and dashboard
// views, the telemetry manager), always on the GUI clock.
class ConfigListener {
  public:
    virtual ~ConfigListener() = default;
    virtual void on_config_updated(DvxConfig&) {}
    virtual void on_config_written(DvxConfig&) {}
};

class AppView : public ConfigListener {
  public:
    virtual void on_tracks_updated(TrackManager&) {}
    // The configuration's channels, when no live metadata flows.
    virtual void on_meta(const ChannelMetaMap&) {}
    virtual void refresh() {}
    virtual void set_vantor(const std::shared_ptr<VantorAPI>&) {}

    // Ties a subscription (to one of the controller's lists) to the view: it
    // ends when the view goes.
    void keep_subscription(Subscription subscription) {
        subscriptions_.push_back(std::move(subscription));
    }

  private:
    std::vector<Subscription> subscriptions_;
};

// Which of the controller's listener lists a view joins when it is built.
enum ViewRole : unsigned {
    VIEW_ROLE_NONE = 0,
    VIEW_ROLE_CONFIG_LISTENER = 1,
    VIEW_ROLE_TRACKS_LISTENER = 2,
    // Shows live channels: built while no live metadata flows, or after a
    // configuration file was loaded, it gets the configuration's channels.
    VIEW_ROLE_META_LISTENER = 4,
};

using ViewBuilder = std::function<std::shared_ptr<AppView>()>;

}  // namespace dravik
