#pragma once
// The system channel catalogue: every channel the application knows before a
// logger reports its own, read once from
// resource/channel_meta/system_channels.json under the base folder.
#include <memory>
#include <string>
#include <vector>

#include "live/channel_meta.h"
#include "live/ordered_map.h"

namespace dravik {

class SystemChannels {
  public:
    // Loads the catalogue; logs and throws when the file cannot be read or
    // parsed or has no "channels" list. An empty base_dir means ".".
    explicit SystemChannels(const std::string& base_dir);

    std::string base_dir;
    OrderedMap<ChannelMetaPtr> channels;  // file order
    std::vector<std::string> channel_names;

    // The catalogue's record, else a fresh record with the default's fields
    // (the unknown-channel record's when none) named after the request.
    std::shared_ptr<const ChannelMeta> find_channel_meta(
        const std::string& channel,
        const std::shared_ptr<const ChannelMeta>& default_meta = nullptr) const;

    std::string catalogue_path() const;
};

}  // namespace dravik
