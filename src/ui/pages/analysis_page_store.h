#pragma once
// Stored laps as a page's data store: the caching analysis datastore answers
// on the GUI thread, and each series reaches the gauges as a view over the
// cached values, so no page or gauge copies a lap's points.
#include "store/caching_analysis_datastore.h"
#include "ui/pages/page_data_store.h"

namespace dravik::ui {

class AnalysisPageStore : public PageDataStore {
  public:
    explicit AnalysisPageStore(CachingAnalysisDatastore& store) : store_(store) {}

    std::vector<ChannelMeta> get_channel_list(const SourceRef* source) const override;
    void get_channel_data(const SourceRef& source, const std::vector<std::string>& channels,
                          std::function<void(const Results&)> callback) override;
    bool is_open() const override { return store_.is_open(); }

    // The cached series as gauges take it: its description, values read through a view.
    static ChannelData as_view(const std::shared_ptr<const ChannelData>& cached);

  private:
    CachingAnalysisDatastore& store_;
};

}  // namespace dravik::ui
