#pragma once
// What every x/y chart gauge draws around its data: the plot area inside the
// gauge, the grid, the x ticks and labels (lap time in time mode, two
// decimals in distance mode), the y range labels, the marker line, and the
// visible x range. The static part is cached as a pixmap and rebuilt only when
// the size, the visible range, the mode or the labels change.
#include <QPixmap>
#include <QRect>
#include <QString>
#include <optional>

#include "dash/chart_view_range.h"
#include "live/channel_data.h"

class QPainter;

namespace dravik::ui {

enum class ChartMode { TIME = 1, DISTANCE = 2 };

inline constexpr const char* MISSING_DISTANCE_WARNING =
    "Warning: one or more selected laps have missing distance data";

class PlotFrame {
  public:
    // The gauge's whole rectangle; the plot area is what remains inside the margins.
    void set_bounds(const QRect& widget_rect);
    const QRect& plot_rect() const { return plot_; }

    ChartViewRange& view() { return view_; }
    const ChartViewRange& view() const { return view_; }
    // The x that offset 0 of the view stands for (the data's smallest x).
    void set_x_origin(double x) { origin_ = x; }
    double x_origin() const { return origin_; }
    double visible_x0() const { return origin_ + view_.start(); }
    double visible_x1() const { return origin_ + view_.end(); }

    void set_mode(ChartMode mode) { mode_ = mode; }
    // After new data in distance mode: a lap without meaningful distance
    // switches the chart to time ("Time"), unless the user just asked for
    // distance, which shows the warning instead. Clears the request.
    void follow_distance(const ChannelData* time, const ChannelData* distance,
                         bool& user_asked_distance, QString& message);
    // The user's mode toggle: flips the mode and names the new one.
    void toggle_mode(bool& user_asked_distance, QString& message);
    ChartMode mode() const { return mode_; }
    void set_y_labels(const QString& bottom, const QString& top) {
        y_bottom_ = bottom;
        y_top_ = top;
    }

    // The fraction of the plot width at a widget x, clamped to 0..1.
    double fraction_at(double widget_x) const;
    // The widget x of a data x (may lie outside the plot).
    double widget_x_of(double x) const;
    // The fraction of the visible width where x lies, null outside the view.
    std::optional<double> fraction_of(double x) const;

    // Background, grid, ticks and labels from the cache.
    void paint_static(QPainter& p, qreal device_pixel_ratio);
    // The marker line at a fraction of the plot width, snapped to a whole pixel.
    void paint_marker(QPainter& p, double fraction) const;

    // A marker's x as the chart shows it: lap time in time mode, two decimals
    // in distance mode, "---" otherwise.
    static QString x_text(ChartMode mode, double x);
    // A tick step of 1, 2 or 5 times a power of ten giving at most `max_ticks` ticks.
    static double tick_step(double span, int max_ticks);

  private:
    struct CacheKey {
        QSize size;
        double x0 = 0, x1 = 0;
        ChartMode mode = ChartMode::DISTANCE;
        QString y_bottom, y_top;
        qreal dpr = 1;
        bool operator==(const CacheKey&) const = default;
    };
    void render_static(QPainter& p) const;

    QRect bounds_, plot_;
    ChartViewRange view_;
    double origin_ = 0;
    ChartMode mode_ = ChartMode::DISTANCE;
    QString y_bottom_, y_top_;
    QPixmap cache_;
    CacheKey cache_key_;
    bool cache_valid_ = false;
};

}  // namespace dravik::ui
