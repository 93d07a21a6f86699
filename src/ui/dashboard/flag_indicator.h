#pragma once
// The full-course flag indicator: a coloured frame and tint over the pages
// with the flag's name at the top, read from the live "FCFlag" channel. It
// lets every touch through to the gauges below.
#include <QWidget>
#include <optional>

#include "dash/flag_state.h"
#include "live/channel_data.h"
#include "ui/pages/page_data_store.h"

namespace dravik::ui {

class FullCourseFlagIndicator : public QWidget {
    Q_OBJECT
  public:
    static constexpr int BORDER_WIDTH = 10;

    FullCourseFlagIndicator(PageDataStore* store, QWidget* parent);

    // The live source arrived: asks the store for "FCFlag".
    void add_lap(const SourceRef& source);
    void remove_lap(const SourceRef& source);
    // At every index update: reads the channel's last value as a whole number.
    void update_index_mark(const SourceRef& source, std::size_t index);

    const FullCourseFlagState& state() const { return state_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool draws_something() const;
    PageDataStore* store_;
    FullCourseFlagState state_;
    std::optional<ChannelData> data_;
    std::optional<SourceRef> source_;
};

}  // namespace dravik::ui
