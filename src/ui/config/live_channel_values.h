#pragma once
// The live value of each channel row of an editor, where the logger streams
// that channel: one listener on the data bus per editor, which updates the
// rows' labels on the GUI thread when the shown text changes. A row shows
// nothing while its channel has no value, and nothing once the values went
// stale (the link was lost or no sample came for a while).
#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/subscription.h"
#include "live/ordered_map.h"

namespace dravik {
class BaseChannel;
class DataBus;
class DataFreshness;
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
    void show_values(const OrderedMap<double>& values);

    DataBus* bus_;
    std::vector<Row> rows_;
    std::unique_ptr<DataFreshness> freshness_;
    Subscription listener_;
};

}  // namespace dravik::ui
