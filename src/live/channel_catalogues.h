#pragma once
// The two channel catalogues held by SystemSettings: the system catalogue
// (resource/channel_meta/system_channels.json) and the runtime catalogue built
// from what the connected logger reports.
#include <string>

#include "core/file_util.h"

namespace dravik {

class SystemChannels {
public:
    explicit SystemChannels(const std::string& base_dir)
        : path_(join_path(base_dir, "resource/channel_meta/system_channels.json")) {}
    const std::string& catalogue_path() const { return path_; }

private:
    std::string path_;
};

class RuntimeChannels {
public:
    explicit RuntimeChannels(const std::string& /*base_dir*/) {}
};

}  // namespace dravik
