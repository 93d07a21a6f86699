#pragma once
// Lap timing gauges over the live data: "Lap Time" shows the running,
// predicted or last lap time and flashes the last lap when a lap ends;
// "Time Delta" shows the gap to the best lap as a signed number with a bar.
#include "core/clock.h"
#include "ui/gauges/base_gauge.h"

namespace dravik::ui {

class LapTimeGauge : public BaseGauge {
    Q_OBJECT
  public:
    static constexpr int FLASH_INTERVAL_MS = 250;
    static constexpr int FLASH_STEPS = 20;
    explicit LapTimeGauge(QWidget* parent = nullptr);
    ~LapTimeGauge() override;

    void update_data_index(const SourceRef& source, std::size_t index) override;
    void destroy_gauge() override;

    QString text() const { return text_; }
    QString title() const { return title_; }
    bool flashing() const { return flash_step_ > 0; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<double> value_at(const char* channel, const SourceRef& source,
                                   std::size_t index) const;
    void flash_step();
    QString text_, title_;
    std::optional<double> last_lap_count_;
    double flash_laptime_ = 0;
    int flash_step_ = 0;
    TimerId flash_timer_ = 0;
};

class TimeDeltaGauge : public BaseGauge {
    Q_OBJECT
  public:
    static constexpr double RANGE = 3.0;
    static constexpr Rgba AHEAD_COLOR{0.0, 1.0, 0.0, 1.0};
    static constexpr Rgba BEHIND_COLOR{1.0, 0.65, 0.0, 1.0};
    using BaseGauge::BaseGauge;

    void update_data_index(const SourceRef& source, std::size_t index) override;
    QString text() const { return text_; }
    double value() const { return value_; }
    Rgba color() const { return value_ < 0 ? AHEAD_COLOR : BEHIND_COLOR; }
    // The bar beside the text: its length, and whether it lies left of the centre.
    double bar_length(double width, double text_width) const;
    bool bar_to_the_left() const { return value_ > 0; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double value_ = 0;
    QString text_;
};

}  // namespace dravik::ui
