/*
 * Parses a JSON array into temporary channels and returns the enabled ones' metas; anything but an
 * array counts as an empty list.
 */
#include "config/json_section.h"

namespace dravik {

ChannelMetaMap channel_list_metas(const ConfigJson& list) {
    std::vector<std::shared_ptr<BaseChannel>> channels;
    if (list.is_array()) {
        for (const auto& item : list) {
            auto channel = std::make_shared<BaseChannel>();
            channel->fromJson(item);
            channels.push_back(channel);
        }
    }
    return enabled_channel_metas(channels);
}

}  // namespace dravik
