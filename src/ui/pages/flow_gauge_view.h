#pragma once
// The grouped layout ("flowgauge"): a scrolling column of rows of gauges,
// each row resized by dragging its bottom edge, with a side strip to add a
// gauge, insert a row or delete the row, and "Add gauge group" at the end.
#include <QPushButton>
#include <QScrollArea>

#include "ui/pages/configurable_page.h"

namespace dravik::ui {

class GaugeRow;

inline constexpr int NEW_ROW_HEIGHT = 200;
inline constexpr int MIN_ROW_HEIGHT = 120;
// Row heights are stored in pixels of a page this high: the page area of the
// default 1024x576 window. A page of another height shows them scaled, so a
// page fills a small tablet or a large laptop as it fills the default window.
inline constexpr int REFERENCE_PAGE_HEIGHT = 466;

class FlowGaugeView : public ConfigurablePage {
    Q_OBJECT
  public:
    using ConfigurablePage::ConfigurablePage;
    ~FlowGaugeView() override { flush_pending_save(); }

    nlohmann::json get_page_config() const override;
    void add_new_gauge() override;
    void set_locked(bool locked) override;

    std::vector<GaugeRow*> rows() const { return rows_; }
    QPushButton* add_group_button() const { return add_group_; }
    // The user's row actions (each refused on a locked page).
    GaugeRow* add_gauge_group();
    GaugeRow* insert_row_below(GaugeRow* row);
    void add_gauge_to_row(GaugeRow* row);
    void delete_row(GaugeRow* row, bool ask = true);

  protected:
    void restore(const nlohmann::json& record) override;
    void take_out_host(GaugeHost* host) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void ensure_column();
    // Shows the rows and the column's margins at this page's scale.
    void apply_scale();
    GaugeRow* make_row(int index, int height);
    void add_host_with_editor(GaugeRow* row);

    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QPushButton* add_group_ = nullptr;
    std::vector<GaugeRow*> rows_;           // top to bottom
    std::vector<GaugeRow*> created_order_;  // for the menu's "Add gauge"
    double scale_ = 1;
};

// One row: its hosts left to right and the side strip.
class GaugeRow : public QWidget {
    Q_OBJECT
  public:
    GaugeRow(int height, QWidget* parent);
    void add_host(GaugeHost* host);
    void remove_host(GaugeHost* host);
    const std::vector<GaugeHost*>& hosts() const { return hosts_; }
    // The stored height, in pixels of the reference page.
    int row_height() const { return stored_height_; }
    void set_row_height(int height);
    // The page's height over the reference page's: the row shows that much taller.
    void set_scale(double scale);
    void set_locked(bool locked);

    std::function<void()> on_add_gauge, on_insert_row, on_delete_row, on_resized;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void update_note();
    QWidget* cells_;
    QWidget* strip_;
    QWidget* note_;
    std::vector<GaugeHost*> hosts_;
    void apply_height();
    bool locked_ = false;
    int stored_height_ = NEW_ROW_HEIGHT;
    double scale_ = 1;
    int drag_start_y_ = -1, drag_start_height_ = 0;
};

}  // namespace dravik::ui
