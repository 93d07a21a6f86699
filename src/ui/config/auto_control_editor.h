#pragma once
// The "Automatic Control" tab: one start and one stop trigger on a channel,
// shared by the SD-logging and the camera controls (whichever the logger
// has), and each control's own switch and the camera's type.
#include "config/base_channel.h"
#include "ui/config/config_editor.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace dravik {
class AutoControlConfig;
}

namespace dravik::ui {

class ChannelNameSelectorView;

class AutoControlConfigView : public ConfigEditor {
    Q_OBJECT
  public:
    AutoControlConfigView(ConfigEditorKit& kit, QWidget* parent);
    void refill() override;

  private:
    struct Trigger {
        QComboBox* comparison;
        QLineEdit* threshold;
        QLineEdit* seconds;
    };
    QWidget* trigger_row(const char* title, const char* name, Trigger& trigger, QWidget* parent);
    // The controls the logger has: camera first, as the trigger shown is its.
    std::vector<AutoControlConfig*> controls();
    // A trigger change goes into every control present.
    void each_control(const std::function<void(AutoControlConfig&)>& change);
    void rebuild_sections();

    ChannelNameSelectorView* channel_;
    BaseChannel picked_;  // holds the trigger channel's name for the picker
    Trigger start_{}, stop_{};
    QVBoxLayout* sections_;
    QCheckBox* logging_ = nullptr;
    QCheckBox* camera_ = nullptr;
    QComboBox* camera_type_ = nullptr;
    bool filling_ = false;
};

}  // namespace dravik::ui
