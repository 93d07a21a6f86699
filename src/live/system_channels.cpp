/*
 * Loads a channel catalogue from a JSON file into a map by name, with a list of the names beside
 * it, and answers look-ups from that map. A load that fails is logged and rethrown, so no
 * half-filled object comes into being. Looking up an unknown name does not fail but builds a
 * record for it.
 */
#include "live/system_channels.h"

#include <stdexcept>

#include "core/file_util.h"
#include "core/json_reader.h"
#include "core/logging.h"

namespace dravik {

SystemChannels::SystemChannels(const std::string& base_dir_in)
    : base_dir(base_dir_in.empty() ? std::string(".") : base_dir_in) {
    log::info("SystemChannels: base dir {}", base_dir);
    try {
        const auto text = read_file(catalogue_path());
        if (!text) throw std::runtime_error("cannot read " + catalogue_path());
        const auto json = read_ordered_json(*text);
        const auto list = json.find("channels");
        if (list == json.end() || !list->is_array())
            throw std::runtime_error("no \"channels\" list in " + catalogue_path());
        for (const auto& element : *list) {
            auto meta = std::make_shared<ChannelMeta>();
            meta->from_json(element);
            // Copied out first, because meta is moved into the map below while the name is still
            // needed as its key.
            const std::string name = meta->name;
            channel_names.push_back(name);
            channels.insert_or_assign(name, std::move(meta));
        }
    } catch (const std::exception& e) {
        log::error("SystemChannels: Error loading system channels: {}", e.what());
        throw;
    }
}

std::string SystemChannels::catalogue_path() const {
    return join_path(base_dir, "resource/channel_meta/system_channels.json");
}

std::shared_ptr<const ChannelMeta> SystemChannels::find_channel_meta(
    const std::string& channel, const std::shared_ptr<const ChannelMeta>& default_meta) const {
    if (const auto* found = channels.find(channel)) return *found;
    // The record is a copy, so setting its name leaves the shared default untouched. It is not
    // added to the catalogue: two requests for the same unknown name give two separate records.
    auto record =
        std::make_shared<ChannelMeta>(default_meta ? *default_meta : *ChannelMeta::unknown());
    record->name = channel;
    return record;
}

}  // namespace dravik
