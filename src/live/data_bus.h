#pragma once
// DataBus: the current live value of every channel and the channel metadata.
// Writers (the data pump, on the device receive thread) fold samples into one
// map under a lock; the update cycle on the GUI clock hands the current values
// to listeners 50 times a second. Filters add derived channels on the way in.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/event.h"
#include "live/channel_meta.h"
#include "live/ordered_map.h"
#include "live/sample.h"

namespace dravik {

class SystemChannels;

using ChannelValueMap = OrderedMap<double>;

inline constexpr int DEFAULT_DATABUS_UPDATE_INTERVAL_MS = 20;

class DataFilter {
  public:
    virtual ~DataFilter() = default;
    // The derived channels this filter adds, given the bus's metadata.
    virtual ChannelMetaMap get_channel_meta(const ChannelMetaMap& channel_metas) = 0;
    // Reads and writes the value map in place.
    virtual void filter(ChannelValueMap& channel_data) = 0;
    virtual void reset() = 0;
};

class DataBus {
  public:
    using ChannelListener = std::function<void(double)>;
    using MetaListener = std::function<void(const ChannelMetaMap&)>;
    using SampleListener = std::function<void(const ChannelValueMap&)>;

    DataBus() = default;
    ~DataBus();
    DataBus(const DataBus&) = delete;
    DataBus& operator=(const DataBus&) = delete;

    // Schedules the update cycle on the clock; does nothing when already scheduled.
    void start_update(Clock& clock, int interval_ms = DEFAULT_DATABUS_UPDATE_INTERVAL_MS);
    void stop_update();

    void update_channel_meta(const ChannelMetaCollection& collection);
    void update_samples(const Sample& sample);
    // The update cycle: metadata listeners (when new metadata came), channel
    // listeners, then sample listeners, all with the lock held.
    void notify_listeners();

    // Each listener stays until its subscription ends.
    [[nodiscard]] Subscription addChannelListener(const std::string& channel,
                                                  ChannelListener listener);
    // Ends the subscription; one that is not registered does nothing.
    void removeChannelListener(const std::string& channel, Subscription& subscription);
    [[nodiscard]] Subscription addMetaListener(MetaListener listener);
    void remove_meta_listener(Subscription& subscription);
    [[nodiscard]] Subscription add_sample_listener(SampleListener listener);
    [[nodiscard]] Subscription addSampleListener(SampleListener listener) {
        return add_sample_listener(std::move(listener));
    }
    void remove_sample_listener(Subscription& subscription);
    void add_data_filter(std::shared_ptr<DataFilter> filter);

    // The live metadata map (not a copy): read it from listeners or under no writer.
    const ChannelMetaMap& getMeta() const { return channel_metas_; }
    // The channel's current value; throws std::out_of_range when it has none.
    double getData(const std::string& channel) const;
    // A copy of the current values, taken under the lock.
    ChannelValueMap snapshot() const;
    ChannelMetaMap meta_snapshot() const;
    bool dvx_meta_read() const { return dvx_meta_read_; }
    // How many samples the writers have folded in so far.
    std::uint64_t samples_received() const { return samples_received_; }

    // Receives errors from metadata and sample listeners after each cycle
    // (the crash-reporting hand-over); by default they are logged.
    std::function<void(const std::string&)> on_listener_error;

  private:
    mutable std::mutex update_lock_;
    ChannelMetaMap channel_metas_;
    ChannelValueMap channel_data_;
    std::vector<std::shared_ptr<DataFilter>> data_filters_;
    bool meta_updated_ = false;
    std::atomic<bool> dvx_meta_read_{false};
    std::atomic<std::uint64_t> samples_received_{0};

    // Each channel listener is a sample listener that picks its channel out.
    ListenerList<const ChannelValueMap&> channel_listeners_;
    ListenerList<const ChannelMetaMap&> meta_listeners_;
    ListenerList<const ChannelValueMap&> sample_listeners_;
    // The update cycle's copies of the lists, refreshed only when they changed,
    // so a steady cycle allocates nothing.
    ListenerList<const ChannelValueMap&>::Snapshot channel_snapshot_;
    ListenerList<const ChannelMetaMap&>::Snapshot meta_snapshot_;
    ListenerList<const ChannelValueMap&>::Snapshot sample_snapshot_;

    Subscription update_timer_;
};

// The best lap so far ("BestLap", minutes) from "LapTime" and "LapCount".
class BestLapFilter : public DataFilter {
  public:
    explicit BestLapFilter(const SystemChannels& system_channels);
    ChannelMetaMap get_channel_meta(const ChannelMetaMap& channel_metas) override;
    void filter(ChannelValueMap& channel_data) override;
    void reset() override;

  private:
    ChannelMeta meta_;
    double best_laptime_ = 0;
    double current_lapcount_ = 0;
};

// The live delta ("LapDelta", seconds) of the predicted (else current) lap time
// against "BestLap".
class LaptimeDeltaFilter : public DataFilter {
  public:
    explicit LaptimeDeltaFilter(const SystemChannels& system_channels);
    ChannelMetaMap get_channel_meta(const ChannelMetaMap& channel_metas) override;
    void filter(ChannelValueMap& channel_data) override;
    void reset() override {}

  private:
    ChannelMeta meta_;
};

struct DataBusFactory {
    // A bus with the best-lap filter and then the lap-delta filter.
    static std::unique_ptr<DataBus> create_standard_databus(const SystemChannels& system_channels);
};

}  // namespace dravik
