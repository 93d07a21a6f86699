#pragma once
// The system catalogue merged with the channels the connected logger reports.
// Catalogue records are shared, not copied: device values written onto a
// catalogue channel change the catalogue's record too, so later catalogue
// lookups give the device's units, range and precision.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "live/channel_meta.h"
#include "live/ordered_map.h"
#include "live/system_channels.h"

namespace dravik {

class RuntimeChannels {
  public:
    explicit RuntimeChannels(SystemChannels& system_channels);

    SystemChannels& system_channels;
    OrderedMap<ChannelMetaPtr> channels;
    std::vector<std::string> channel_names;  // for channel pickers
    std::optional<ChannelMetaMap> active_runtime_channels;

    void reload_system_channels();
    // Metadata notification of the data bus (GUI thread).
    void on_runtime_channel_meta(const ChannelMetaMap& metas);
    // The merged record, else the default (the unknown-channel record when none), unchanged.
    std::shared_ptr<const ChannelMeta> findChannelMeta(
        const std::string& channel,
        const std::shared_ptr<const ChannelMeta>& default_meta = nullptr) const;
    // The last device map, or every merged channel when no device has reported.
    ChannelMetaMap get_active_channels() const;
};

}  // namespace dravik
