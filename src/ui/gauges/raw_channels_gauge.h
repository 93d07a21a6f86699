#pragma once
// "Raw Channels": every channel of each source with its value at the current
// index, one list per source (side by side when laps are compared). The
// gauge asks for "*", so the host hands it whatever channels the source has.
#include <QString>
#include <string>
#include <vector>

#include "core/clock.h"
#include "ui/gauges/base_gauge.h"

namespace dravik::ui {

class RawChannelsGauge : public BaseGauge {
    Q_OBJECT
  public:
    // Rebuilds after new results wait this long, so a burst of answers rebuilds once.
    static constexpr int REBUILD_DELAY_MS = 100;

    explicit RawChannelsGauge(QWidget* parent = nullptr);
    ~RawChannelsGauge() override;

    void add_results(const std::vector<std::string>& channels, const Results& results) override;
    void remove_channel(const std::string& channel, const SourceRef& source) override;
    void clear_data(const SourceRef& source) override;
    void update_data(const SourceRef& source, std::size_t appended, std::size_t removed) override;
    void update_data_index(const SourceRef& source, std::size_t index) override;
    void destroy_gauge() override;

    struct Row {
        std::string channel;
        const ChannelData* data =
            nullptr;  // held by the base gauge; rows are rebuilt when it changes
        ValueFormatter formatter;
        QString text;
    };
    struct List {
        SourceRef source;
        QString title;  // "{lap}:{name}" when laps are compared, else empty
        std::vector<Row> rows;
        std::optional<std::size_t> index;  // the last index shown
    };
    const std::vector<List>& lists() const { return lists_; }
    // The row's text, empty when the source or channel is not listed.
    QString text_of(const SourceRef& source, const std::string& channel) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void schedule_rebuild();
    // Drops the rows (their series moved) but keeps their texts for the rebuild.
    void forget_rows();
    void rebuild_lists();
    void show_index(List& list, std::size_t index);
    int row_height() const;

    std::vector<List> lists_;
    struct KeptText {
        SourceRef source;
        std::string channel;
        QString text;
    };
    std::vector<KeptText> kept_texts_;
    // The last index shown per source, shown again after a rebuild.
    std::vector<std::pair<SourceRef, std::size_t>> last_index_;
    TimerId rebuild_timer_ = 0;
    int first_row_ = 0;  // scrolled rows
};

}  // namespace dravik::ui
