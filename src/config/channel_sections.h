#pragma once
// Sections that hold one record per physical channel: analog, timer, GPIO and
// PWM (count from the capabilities) and the six IMU axes. Their JSON is an
// object keyed by the decimal channel index.
#include <memory>
#include <string>
#include <vector>

#include "config/capabilities.h"
#include "config/sensor_channels.h"

namespace dravik {

template <typename Channel>
class ChannelSection {
  public:
    explicit ChannelSection(std::string key) : key_(std::move(key)) {}

    std::vector<std::shared_ptr<Channel>> channels;
    int channelCount = 0;

    const std::string& key() const { return key_; }

    // Replaces the list by channelCount default records when its length differs.
    void build_channels() {
        if (static_cast<int>(channels.size()) == channelCount) return;
        channels.clear();
        for (int i = 0; i < channelCount; ++i) channels.push_back(std::make_shared<Channel>());
    }

    // Merges the members "0" .. channelCount-1; members beyond are ignored.
    void merge_channels(const ConfigJson& json) {
        if (!json.is_object()) return;
        for (int i = 0; i < channelCount; ++i) {
            auto it = json.find(std::to_string(i));
            if (it != json.end() && json_present(*it))
                channels[static_cast<std::size_t>(i)]->fromJson(*it);
        }
    }

    ConfigJson toJson() const {
        ConfigJson inner = ConfigJson::object();
        for (int i = 0; i < channelCount && i < static_cast<int>(channels.size()); ++i)
            inner[std::to_string(i)] = channels[static_cast<std::size_t>(i)]->toJson();
        return ConfigJson{{key_, inner}};
    }

    bool stale() const {
        for (const auto& c : channels)
            if (c->stale) return true;
        return false;
    }
    void set_stale(bool value) {
        for (auto& c : channels) c->stale = value;
    }
    ChannelMetaMap get_enabled_channel_metas() const { return enabled_channel_metas(channels); }

  private:
    std::string key_;
};

// Analog, timer, GPIO and PWM: the count comes from the capabilities.
template <typename Channel, int ChannelCapabilities::*Count>
class CountedChannelSection : public ChannelSection<Channel> {
  public:
    using ChannelSection<Channel>::ChannelSection;

    void fromJson(const ConfigJson& json, const Capabilities* capabilities) {
        if (capabilities) {
            this->channelCount = capabilities->channels.*Count;
            this->build_channels();
        }
        this->merge_channels(json);
    }
};

class AnalogConfig : public CountedChannelSection<AnalogChannel, &ChannelCapabilities::analog> {
  public:
    AnalogConfig() : CountedChannelSection("analogCfg") {}
};

class TimerConfig : public CountedChannelSection<TimerChannel, &ChannelCapabilities::timer> {
  public:
    TimerConfig() : CountedChannelSection("timerCfg") {}
};

class GpioConfig : public CountedChannelSection<GpioChannel, &ChannelCapabilities::gpio> {
  public:
    GpioConfig() : CountedChannelSection("gpioCfg") {}
};

class PwmConfig : public CountedChannelSection<PwmChannel, &ChannelCapabilities::pwm> {
  public:
    PwmConfig() : CountedChannelSection("pwmCfg") {}
};

inline constexpr int IMU_CHANNEL_COUNT = 6;
inline constexpr int IMU_ACCEL_CHANNEL_IDS[] = {0, 1, 2};
inline constexpr int IMU_GYRO_CHANNEL_IDS[] = {3, 4, 5};
inline constexpr const char* IMU_AXIS_LABELS[] = {"X", "Y", "Z", "Yaw", "Pitch", "Roll"};

// Always six channels: three accelerometer axes, then three gyro axes.
class ImuConfig : public ChannelSection<ImuChannel> {
  public:
    ImuConfig() : ChannelSection("imuCfg") {
        channelCount = IMU_CHANNEL_COUNT;
        build_channels();
    }
    void fromJson(const ConfigJson& json) { merge_channels(json); }
};

}  // namespace dravik
