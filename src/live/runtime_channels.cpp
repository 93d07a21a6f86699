/*
 * Merges the system catalogue with the connected device's channels. Each metadata notification
 * rebuilds the list from the catalogue, then writes the device's values onto the shared records or
 * adds channels the catalogue lacks.
 */
#include "live/runtime_channels.h"

namespace dravik {

RuntimeChannels::RuntimeChannels(SystemChannels& system_channels_in)
    : system_channels(system_channels_in) {
    reload_system_channels();
}

void RuntimeChannels::reload_system_channels() {
    channels.clear();
    channel_names = system_channels.channel_names;
    for (const auto& [name, meta] : system_channels.channels) channels.insert_or_assign(name, meta);
}

void RuntimeChannels::on_runtime_channel_meta(const ChannelMetaMap& metas) {
    active_runtime_channels = metas;
    // Starting again from the catalogue drops channels that only an earlier device reported.
    reload_system_channels();
    for (const auto& [name, device] : metas) {
        if (ChannelMetaPtr* existing = channels.find(name)) {
            ChannelMeta& record = **existing;
            record.name = device.name;
            record.units = device.units;
            record.min = device.min;
            record.max = device.max;
            record.precision = device.precision;
        } else {
            // Each new name goes to the front, so device channels A then B are listed as B, A,
            // then the catalogue.
            channel_names.insert(channel_names.begin(), name);
            // This record is a fresh copy, so the catalogue does not gain the channel.
            channels.insert_or_assign(name, std::make_shared<ChannelMeta>(device));
        }
    }
}

std::shared_ptr<const ChannelMeta> RuntimeChannels::findChannelMeta(
    const std::string& channel, const std::shared_ptr<const ChannelMeta>& default_meta) const {
    if (const auto* found = channels.find(channel)) return *found;
    return default_meta ? default_meta : ChannelMeta::unknown();
}

ChannelMetaMap RuntimeChannels::get_active_channels() const {
    if (active_runtime_channels) return *active_runtime_channels;
    ChannelMetaMap copy;
    for (const auto& [name, meta] : channels) copy.insert_or_assign(name, *meta);
    return copy;
}

}  // namespace dravik
