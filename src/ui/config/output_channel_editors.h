#pragma once
// "Pulse/RPM Sensors", "Digital In/Out" and "Pulse/Analog Out": one editor per
// timer input, GPIO and PWM output: the channel and rate pickers under
// "Configuration" and the channel's own choices under "Options" (PWM: its
// modes beside the pickers and its power-up values under "Startup Options").
#include <QComboBox>

#include "config/channel_editor_rules.h"
#include "ui/config/channel_list_view.h"

class QGridLayout;

namespace dravik::ui {

class IntegerValueField;

// A labelled drop-down over a choice list; on_choice fires for a user's pick.
class ChoicePicker : public QWidget {
    Q_OBJECT
  public:
    ChoicePicker(const QString& caption, ChoiceList choices, QWidget* parent);
    // Shows the value's label (the default label for a value not listed).
    void show_value(double value);
    // A user's pick of the choice with that label; false when there is none.
    bool choose(const QString& label);
    QString shown_label() const { return box_->currentText(); }
    QComboBox* box() const { return box_; }
    std::function<void(double)> on_choice;

  private:
    ChoiceList choices_;
    QComboBox* box_;
};

class PulseChannelView : public BaseChannelView {
    Q_OBJECT
  public:
    PulseChannelView(ConfigEditorKit& kit, LiveChannelValues* live, QWidget* parent);
    void on_config_updated(TimerChannel* channel, int max_sample_rate);
    ChoicePicker* mode() const { return mode_; }
    ChoicePicker* speed() const { return speed_; }
    ChoicePicker* pulses() const { return pulses_; }

  private:
    TimerChannel* timer_ = nullptr;
    ChoicePicker *mode_, *speed_, *pulses_;
};

class GPIOChannelView : public BaseChannelView {
    Q_OBJECT
  public:
    GPIOChannelView(ConfigEditorKit& kit, LiveChannelValues* live, QWidget* parent);
    void on_config_updated(GpioChannel* channel, int max_sample_rate);
    ChoicePicker* mode() const { return mode_; }

  private:
    GpioChannel* gpio_ = nullptr;
    ChoicePicker* mode_;
};

class AnalogPulseOutputChannelView : public BaseChannelView {
    Q_OBJECT
  public:
    AnalogPulseOutputChannelView(ConfigEditorKit& kit, LiveChannelValues* live, QWidget* parent);
    void on_config_updated(PwmChannel* channel, int max_sample_rate);
    ChoicePicker* output_mode() const { return output_mode_; }
    ChoicePicker* logging_mode() const { return logging_mode_; }
    IntegerValueField* duty_cycle() const { return duty_cycle_; }
    IntegerValueField* period() const { return period_; }

  private:
    IntegerValueField* startup_field(const char* name, long long max, int PwmChannel::*member);

    PwmChannel* pwm_ = nullptr;
    ChoicePicker *output_mode_, *logging_mode_;
    IntegerValueField *duty_cycle_, *period_;
};

class PulseChannelsView : public ChannelListOf<TimerChannel, PulseChannelView> {
    Q_OBJECT
  public:
    PulseChannelsView(ConfigEditorKit& kit, QWidget* parent)
        : ChannelListOf(kit, "Timer ", parent) {}

  protected:
    Section& get_specific_config(DvxConfig& config) const override { return config.timerConfig; }
};

class GPIOChannelsView : public ChannelListOf<GpioChannel, GPIOChannelView> {
    Q_OBJECT
  public:
    GPIOChannelsView(ConfigEditorKit& kit, QWidget* parent)
        : ChannelListOf(kit, "Digital Input/Output ", parent) {}

  protected:
    Section& get_specific_config(DvxConfig& config) const override { return config.gpioConfig; }
};

class AnalogPulseOutputChannelsView
    : public ChannelListOf<PwmChannel, AnalogPulseOutputChannelView> {
    Q_OBJECT
  public:
    AnalogPulseOutputChannelsView(ConfigEditorKit& kit, QWidget* parent)
        : ChannelListOf(kit, "Pulse / Analog Output ", parent) {}

  protected:
    Section& get_specific_config(DvxConfig& config) const override { return config.pwmConfig; }
};

}  // namespace dravik::ui
