#pragma once
// The live value of each channel row of an editor, where the logger streams
// that channel: one listener on the data bus per editor, which updates the
// rows' labels on the GUI thread when the shown text changes. A row shows
// nothing while its channel has no value, and nothing once the values went
// stale (the link was lost or no sample came for a while).
#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/subscription.h"
#include "live/ordered_map.h"

namespace dravik {
class BaseChannel;
class DataBus;
}  // namespace dravik

namespace dravik::ui {

class LiveChannelValues {
  public:
    // Without a bus nothing is ever shown.
    explicit LiveChannelValues(DataBus* bus);
    ~LiveChannelValues();

    // The label shows the value of the channel `channel()` answers (null: none).
    void track(QLabel* label, std::function<const BaseChannel*()> channel);

  private:
    struct Row {
        QPointer<QLabel> label;
        std::function<const BaseChannel*()> channel;
    };
    void check_fresh();
    void show_values(const OrderedMap<double>& values);

    DataBus* bus_;
    std::vector<Row> rows_;
    bool fresh_ = false;
    std::uint64_t last_count_ = 0;
    std::int64_t last_sample_ms_ = 0;
    Subscription freshness_timer_;
    Subscription listener_;
};

}  // namespace dravik::ui
