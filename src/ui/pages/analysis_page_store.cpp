/*
 * Adapts the channel store to the results that gauges read. Cached series are wrapped rather than
 * copied: as_view() copies the descriptive fields, while the samples are read through a view that
 * shares ownership of the cached series.
 */
#include "ui/pages/analysis_page_store.h"

namespace dravik::ui {

namespace {
// The values of a cached series, kept alive by the view.
class CachedValues : public SeriesValues {
  public:
    explicit CachedValues(std::shared_ptr<const ChannelData> data) : data_(std::move(data)) {}
    std::size_t size() const override { return data_->count(); }
    std::optional<double> at(std::size_t index) const override { return data_->value_at(index); }

  private:
    std::shared_ptr<const ChannelData> data_;
};
}  // namespace

// The pointer must not be null, as it is read at once; get_channel_data() tests it before calling.
ChannelData AnalysisPageStore::as_view(const std::shared_ptr<const ChannelData>& cached) {
    ChannelData out;
    out.channel = cached->channel;
    out.units = cached->units;
    out.min = cached->min;
    out.max = cached->max;
    out.precision = cached->precision;
    out.source = cached->source;
    out.name = cached->name;
    out.view = std::make_shared<CachedValues>(cached);
    return out;
}

std::vector<ChannelMeta> AnalysisPageStore::get_channel_list(const SourceRef* source) const {
    std::vector<ChannelMeta> out;
    // Stays empty for a null source or a session that is not an integer id, and the store is then
    // asked without a session.
    std::optional<std::int64_t> session;
    if (source)
        if (const auto* id = std::get_if<std::int64_t>(&source->session)) session = *id;
    for (const auto& c : store_.get_channel_list(session)) {
        ChannelMeta m(c.name);
        m.units = c.units;
        m.min = c.min;
        m.max = c.max;
        m.sampleRate = c.sample_rate;
        out.push_back(std::move(m));
    }
    return out;
}

void AnalysisPageStore::get_channel_data(const SourceRef& source,
                                         const std::vector<std::string>& channels,
                                         std::function<void(const Results&)> callback) {
    // Channels without data are left out of the results, so receivers have to look a name up
    // before use. The callback runs even when nothing remains.
    store_.get_channel_data(source, channels, [callback](const ChannelDataMap& fetched) {
        Results results;
        for (const auto& [name, data] : fetched)
            if (data) results.insert_or_assign(name, as_view(data));
        callback(results);
    });
}

}  // namespace dravik::ui
