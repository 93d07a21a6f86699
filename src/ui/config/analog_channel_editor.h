#pragma once
// "Analog Sensors": one editor per analog input. Left: the channel and rate
// pickers, the scaling mode ("Raw (0-5v)", "Linear", "Mapped"), smoothing and
// the presets button; right: the scaling curve above the linear formula or
// the map. The columns stack when the editor is 500 wide or less.
#include "ui/config/channel_list_view.h"

class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QStackedWidget;

namespace dravik::ui {

class FloatValueField;
class PresetsButton;
class ScalingMapGrid;
class ScalingPlot;
class SmoothingSlider;

inline constexpr int ANALOG_ITEM_HEIGHT = 350;
inline constexpr int ANALOG_STACKED_ITEM_HEIGHT = 700;
inline constexpr int ANALOG_STACK_WIDTH = 500;

class AnalogChannelView : public BaseChannelView {
    Q_OBJECT
  public:
    AnalogChannelView(ConfigEditorKit& kit, LiveChannelValues* live, QWidget* parent);

    // Fills every widget from the record (may be null); marks nothing.
    void on_config_updated(AnalogChannel* channel, int max_sample_rate);
    // A user's choice of scaling mode.
    void choose_mode(int mode);
    // Takes an analog preset's mapping into the channel; false (logged) when
    // it cannot be read, and the channel is unchanged.
    bool import_preset(const nlohmann::json& mapping);

    bool stacked() const { return stacked_; }
    QCheckBox* mode_box(int mode) const;
    FloatValueField* scaling_field() const { return scaling_; }
    FloatValueField* offset_field() const { return offset_; }
    SmoothingSlider* smoothing() const { return smoothing_; }
    ScalingPlot* plot() const { return plot_; }
    ScalingMapGrid* map_grid() const { return map_; }
    PresetsButton* presets() const { return presets_; }
    // The panel under the plot: 0 none, 1 the linear formula, 2 the map.
    int shown_panel() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* build_linear_panel();
    QWidget* build_map_panel();
    void show_mode();
    void changed();

    AnalogChannel* analog_ = nullptr;
    bool stacked_ = false;
    QBoxLayout* columns_;
    QButtonGroup* modes_;
    SmoothingSlider* smoothing_;
    PresetsButton* presets_ = nullptr;
    ScalingPlot* plot_;
    QStackedWidget* panel_;
    FloatValueField *scaling_, *offset_;
    ScalingMapGrid* map_;
};

class AnalogChannelsView : public ChannelListOf<AnalogChannel, AnalogChannelView> {
    Q_OBJECT
  public:
    AnalogChannelsView(ConfigEditorKit& kit, QWidget* parent);

  protected:
    Section& get_specific_config(DvxConfig& config) const override { return config.analogConfig; }
};

}  // namespace dravik::ui
