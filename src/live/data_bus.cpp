/*
 * Holds the latest value and description of each channel and passes them to listeners at the pace
 * of a timer. update_channel_meta and update_samples fill the maps and run the filters, which add
 * computed channels; notify_listeners then hands the maps out. Samples that arrive between two
 * ticks overwrite one another, so listeners see the latest values and not every sample. All of
 * this shares update_lock_, and filters run in the order they were added.
 */
#include "live/data_bus.h"

#include <optional>
#include <stdexcept>

#include "core/logging.h"
#include "live/system_channels.h"

namespace dravik {

// The timer callback holds `this`, so it has to be stopped before the members go.
DataBus::~DataBus() { stop_update(); }

void DataBus::start_update(Clock& clock, int interval_ms) {
    // A second start changes nothing while the timer runs; a new interval needs stop_update first.
    if (update_timer_.active()) return;
    update_timer_ = clock.schedule_interval_scoped(interval_ms, [this] { notify_listeners(); });
}

void DataBus::stop_update() { update_timer_.reset(); }

void DataBus::update_channel_meta(const ChannelMetaCollection& collection) {
    std::lock_guard lock(update_lock_);
    // Values of the former channel set go too, or channels that no longer exist would still be
    // handed out.
    channel_data_.clear();
    channel_metas_.clear();
    for (const auto& meta : collection.channel_metas)
        channel_metas_.insert_or_assign(meta->name, *meta);
    // Each filter sees the device channels plus those added by the filters before it.
    for (const auto& filter : data_filters_)
        for (const auto& [name, meta] : filter->get_channel_meta(channel_metas_))
            channel_metas_.insert_or_assign(name, meta);
    meta_updated_ = true;
    dvx_meta_read_ = true;
}

void DataBus::update_samples(const Sample& sample) {
    std::lock_guard lock(update_lock_);
    // Merges into the map: a channel absent from this sample keeps its earlier value. The filters
    // run only after all the new values are in.
    for (const auto& value : sample.samples)
        channel_data_.insert_or_assign(value.channelMeta->name, value.value);
    for (const auto& filter : data_filters_) filter->filter(channel_data_);
    ++samples_received_;
}

void DataBus::notify_listeners() {
    meta_listeners_.refresh(meta_snapshot_);
    const bool has_channel_listeners = channel_listeners_.refresh(channel_snapshot_);
    sample_listeners_.refresh(sample_snapshot_);
    std::string error;
    {
        // Listeners run with the lock held, so the maps cannot change under them, but a slow
        // listener holds up updates from other threads. Descriptions go out before values.
        std::lock_guard lock(update_lock_);
        if (meta_updated_) {
            // Cleared before the calls, so one change is announced once even if a listener throws.
            meta_updated_ = false;
            decltype(meta_listeners_)::call_each(meta_snapshot_, [&](const auto& fn) {
                try {
                    fn(channel_metas_);
                } catch (const std::exception& e) {
                    error = e.what();
                }
            });
        }
        if (has_channel_listeners)
            decltype(channel_listeners_)::call_each(channel_snapshot_,
                                                    [&](const auto& fn) { fn(channel_data_); });
        // A listener that throws does not keep the next ones from being called. Only the last
        // error text is kept.
        decltype(sample_listeners_)::call_each(sample_snapshot_, [&](const auto& fn) {
            try {
                fn(channel_data_);
            } catch (const std::exception& e) {
                error = e.what();
            }
        });
    }
    // Reported after the lock is released, so the error handler does not run under it.
    if (!error.empty()) {
        const std::string text = "Databus: error during notify_listeners: " + error;
        if (on_listener_error)
            on_listener_error(text);
        else
            log::error("{}", text);
    }
}

// Wraps the listener in one that takes the whole map and looks up its channel. It is called on
// each tick while the channel has a value, changed or not, and not at all while there is none.
Subscription DataBus::addChannelListener(const std::string& channel, ChannelListener listener) {
    return channel_listeners_.add(
        [channel, listener = std::move(listener)](const ChannelValueMap& data) {
            if (const double* value = data.find(channel)) listener(*value);
        });
}

void DataBus::removeChannelListener(const std::string&, Subscription& subscription) {
    subscription.reset();
}

Subscription DataBus::addMetaListener(MetaListener listener) {
    return meta_listeners_.add(std::move(listener));
}

void DataBus::remove_meta_listener(Subscription& subscription) {
    if (!subscription.reset())
        log::debug("Could not remove meta listener {}: {}", "subscription", "not registered");
}

Subscription DataBus::add_sample_listener(SampleListener listener) {
    return sample_listeners_.add(std::move(listener));
}

void DataBus::remove_sample_listener(Subscription& subscription) {
    if (!subscription.reset())
        log::debug("Could not remove sample listener {}: {}", "subscription", "not registered");
}

void DataBus::add_data_filter(std::shared_ptr<DataFilter> filter) {
    std::lock_guard lock(update_lock_);
    // Takes in the filter's channels at once, for descriptions that are already loaded;
    // update_channel_meta asks the filter again when they are replaced.
    for (const auto& [name, meta] : filter->get_channel_meta(channel_metas_))
        channel_metas_.insert_or_assign(name, meta);
    data_filters_.push_back(std::move(filter));
}

double DataBus::getData(const std::string& channel) const {
    std::lock_guard lock(update_lock_);
    if (const double* v = channel_data_.find(channel)) return *v;
    // An unknown channel throws instead of giving 0, which could be a real reading.
    throw std::out_of_range("no value for channel " + channel);
}

ChannelValueMap DataBus::snapshot() const {
    std::lock_guard lock(update_lock_);
    return channel_data_;
}

ChannelMetaMap DataBus::meta_snapshot() const {
    std::lock_guard lock(update_lock_);
    return channel_metas_;
}

// ---- filters

BestLapFilter::BestLapFilter(const SystemChannels& system_channels)
    : meta_(*system_channels.find_channel_meta("BestLap")) {}

ChannelMetaMap BestLapFilter::get_channel_meta(const ChannelMetaMap& channel_metas) {
    ChannelMetaMap out;
    if (channel_metas.contains("LapTime")) out.insert_or_assign("BestLap", meta_);
    return out;
}

void BestLapFilter::filter(ChannelValueMap& channel_data) {
    // Copy the values out first: inserting "BestLap" may move the map's storage.
    const double* lap_time_entry = channel_data.find("LapTime");
    const double* lap_count_entry = channel_data.find("LapCount");
    const std::optional<double> lap_time =
        lap_time_entry ? std::optional(*lap_time_entry) : std::nullopt;
    const std::optional<double> lap_count =
        lap_count_entry ? std::optional(*lap_count_entry) : std::nullopt;
    double best = 0;
    // A stored best of 0 means none yet. Lap times 1.5, 1.2, 1.3 give 1.5, 1.2, 1.2. Without a
    // positive lap time 0 is published, but the stored best is kept.
    if (lap_time && *lap_time > 0) {
        best = best_laptime_;
        if (best_laptime_ == 0 || *lap_time < best_laptime_) {
            best = *lap_time;
            best_laptime_ = *lap_time;
        }
    }
    // A falling lap count means counting has started again: going from 5 to 0 forgets the best,
    // and the next positive lap time sets a new one.
    if (lap_count && *lap_count < current_lapcount_) {
        best = 0;
        best_laptime_ = 0;
    }
    if (lap_count) current_lapcount_ = *lap_count;
    channel_data.insert_or_assign("BestLap", best);
}

void BestLapFilter::reset() {
    best_laptime_ = 0;
    current_lapcount_ = 0;
}

LaptimeDeltaFilter::LaptimeDeltaFilter(const SystemChannels& system_channels)
    : meta_(*system_channels.find_channel_meta("LapDelta")) {}

ChannelMetaMap LaptimeDeltaFilter::get_channel_meta(const ChannelMetaMap& channel_metas) {
    ChannelMetaMap out;
    if (channel_metas.contains("LapTime")) out.insert_or_assign("LapDelta", meta_);
    return out;
}

void LaptimeDeltaFilter::filter(ChannelValueMap& channel_data) {
    // The predicted time is preferred, with the lap time as fallback.
    const double* reference = channel_data.find("PredTime");
    if (!reference) reference = channel_data.find("LapTime");
    const double* best = channel_data.find("BestLap");
    // Positive means slower than the best: 1.52 against 1.50 gives 1.2. The result is worked out
    // before the insert, which may move the storage the pointers refer to.
    channel_data.insert_or_assign("LapDelta",
                                  reference && best ? (*reference - *best) * 60.0 : 0.0);
}

std::unique_ptr<DataBus> DataBusFactory::create_standard_databus(
    const SystemChannels& system_channels) {
    auto bus = std::make_unique<DataBus>();
    // Must come before the delta filter, which reads the "BestLap" this one writes. The other way
    // round, the delta would use the best from the previous sample.
    bus->add_data_filter(std::make_shared<BestLapFilter>(system_channels));
    bus->add_data_filter(std::make_shared<LaptimeDeltaFilter>(system_channels));
    return bus;
}

}  // namespace dravik
