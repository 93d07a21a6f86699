#pragma once
// "Accel/Gyro": the six IMU axes (X, Y, Z, Yaw, Pitch, Roll), each with its
// switch, orientation, mapping and zero level, their common sample rate and
// smoothing, and "CALIBRATE", which asks the logger to calibrate and then
// reads the IMU section again.
#include <QPointer>
#include <array>
#include <memory>

#include "config/channel_sections.h"
#include "ui/config/config_editor.h"

class QCheckBox;
class QGridLayout;
class QComboBox;
class QLabel;
class QPushButton;

namespace dravik::ui {

class IntegerValueField;
class LiveChannelValues;
class SampleRateSelectorView;
class SmoothingSlider;

class ImuChannelsView : public ConfigEditor {
    Q_OBJECT
  public:
    ImuChannelsView(ConfigEditorKit& kit, QWidget* parent);
    ~ImuChannelsView() override;

    // Fills every row from the IMU section; changes no record.
    void refill() override;
    void calibrate();

    struct Row {
        QCheckBox* enabled = nullptr;
        QComboBox* orientation = nullptr;
        QComboBox* mapping = nullptr;
        IntegerValueField* zero_level = nullptr;
        QLabel* live_value = nullptr;
    };
    const Row& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    SampleRateSelectorView* rate_picker() const { return rate_picker_; }
    SmoothingSlider* smoothing() const { return smoothing_; }
    QPushButton* calibrate_button() const { return calibrate_; }

  private:
    ImuChannel& channel(int index) const;
    void build_row(int index, QGridLayout& grid);
    void show_row_enabled(int index);
    void set_enabled(int index, bool on);
    // Marks the channels stale and raises on_modified; nothing while filling.
    void changed(std::initializer_list<int> indexes);
    void changed_all();

    bool filling_ = false;
    std::array<Row, IMU_CHANNEL_COUNT> rows_;
    SampleRateSelectorView* rate_picker_;
    SmoothingSlider* smoothing_;
    QPushButton* calibrate_;
    std::unique_ptr<LiveChannelValues> live_;
};

}  // namespace dravik::ui
