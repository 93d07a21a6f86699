#pragma once
// The free-form layout ("freeform"): gauges in frames placed anywhere on the
// page. At rest a frame's centre and size are fractions of the page (y counted
// upwards, as records keep it), so the layout follows the page's size; while
// the user drags a frame or one of its corners it is placed in pixels.
#include "ui/pages/configurable_page.h"

namespace dravik::ui {

inline constexpr int MIN_GAUGE_SIZE = 100;

class FreeFrame;

class FreeformView : public ConfigurablePage {
    Q_OBJECT
  public:
    using ConfigurablePage::ConfigurablePage;
    ~FreeformView() override { flush_pending_save(); }

    nlohmann::json get_page_config() const override;
    void add_new_gauge() override;
    void set_locked(bool locked) override;

    // Frames in drawing order, bottom first.
    const std::vector<FreeFrame*>& frames() const { return frames_; }
    // "RAISE", "LOWER", "RAISE TO TOP", "LOWER TO BOTTOM"; a move past either end does nothing.
    void update_z_index(GaugeHost* host, const std::string& mode);
    bool gauge_editing() const { return gauge_editing_; }
    bool empty_gauges() const { return empty_gauges_; }

  protected:
    void restore(const nlohmann::json& record) override;
    void take_out_host(GaugeHost* host) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class FreeFrame;
    FreeFrame* add_frame(const nlohmann::json& config, double cx, double cy, double sx, double sy);
    void place_all();
    void restack();

    std::vector<FreeFrame*> frames_;
    QWidget* note_ = nullptr;
    bool gauge_editing_ = false;
    mutable bool empty_gauges_ = true;  // as of the last save
};

class FreeFrame : public QWidget {
    Q_OBJECT
  public:
    FreeFrame(FreeformView* page, GaugeHost* host);
    GaugeHost* host() const { return host_; }
    // Fractions of the page; y counted upwards from the bottom.
    double center_x = 0.5, center_y = 0.5, size_x = 0.5, size_y = 0.5;
    void place();         // from the fractions
    void to_fractions();  // from the pixel geometry, centres clamped into the page
    void set_locked(bool locked);
    bool locked() const { return locked_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    enum class Corner { none, tl, tr, bl, br };
    Corner corner_at(QPoint p) const;
    FreeformView* page_;
    GaugeHost* host_;
    bool locked_ = true;
    Corner dragging_ = Corner::none;
    bool moving_ = false;
    QPoint press_global_;
    QRect start_geometry_;
};

}  // namespace dravik::ui
