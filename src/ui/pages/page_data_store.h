#pragma once
// What a page asks its screen for: the channels there are and their series
// for a source. The dashboard answers from its live buffer; the analysis view
// will answer from the caching datastore. Answers come on the GUI thread.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "live/channel_data.h"
#include "live/channel_meta.h"

namespace dravik::ui {

class PageDataStore {
  public:
    using Results = std::map<std::string, ChannelData>;
    virtual ~PageDataStore() = default;
    // Channel descriptions of the session of `source` (all sessions when null).
    virtual std::vector<ChannelMeta> get_channel_list(const SourceRef* source) const = 0;
    // The series of the channels ("*": every channel); the callback runs on a
    // later GUI frame, or never when the source is unknown.
    virtual void get_channel_data(const SourceRef& source, const std::vector<std::string>& channels,
                                  std::function<void(const Results&)> callback) = 0;
    virtual bool is_open() const = 0;
};

}  // namespace dravik::ui
