#pragma once
// The pickers every channel editor is built from: the channel name (from the
// channel catalogue, with the gear that opens "Customize Channel"), the
// sample rate, and the smoothing slider. Each fires its event only for a
// user's choice; filling it from a record fires nothing.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/subscription.h"
#include "ui/foundation/spin_value_field.h"
#include "ui/foundation/value_field.h"

class QComboBox;
class QLabel;
class QAbstractButton;
class QSlider;
class QVBoxLayout;

namespace dravik {
class BaseChannel;
class RuntimeChannels;
}  // namespace dravik

namespace dravik::ui {

class Popup;

// A column in a vertically scrolling page filling `owner`: an editor's body.
QVBoxLayout* scrolling_column(QWidget& owner);

// "Channel": a drop-down of catalogue names and a gear button.
class ChannelNameSelectorView : public QWidget {
    Q_OBJECT
  public:
    // full_editor: the customization popup edits name, units, precision and
    // range; else the name alone.
    explicit ChannelNameSelectorView(QWidget* parent = nullptr, bool full_editor = true);
    ~ChannelNameSelectorView() override;

    // The catalogue the names come from (may be null: only the record's name).
    void on_channels_updated(RuntimeChannels* channels);
    // Only the catalogue names in this list are offered (empty: all of them).
    void set_filter_list(std::vector<std::string> names);
    // A system channel's name cannot be changed in the popup.
    void set_system_channel(bool system) { system_channel_ = system; }
    // Attaches the record (may be null) and shows its name; fires nothing.
    void setValue(BaseChannel* channel);
    BaseChannel* channel() const { return channel_; }

    // A user's pick of a name: a catalogue name copies its name, units, range
    // and precision into the record and fires on_channel; any other name
    // changes nothing.
    void choose_channel(const std::string& name);
    // Opens "Customize Channel" over the attached record (null without one).
    Popup* customize();

    // After a change of the record by a pick or the popup.
    std::function<void(BaseChannel*)> on_channel;

    QComboBox* names() const { return names_; }
    QAbstractButton* gear() const { return gear_; }
    Popup* popup() const { return popup_; }
    // The popup's fields while it is open (null in the name-only form).
    BetterTextInput* name_field() const { return name_field_; }
    TextValueField* units_field() const { return units_field_; }
    SpinValueField* precision_field() const { return precision_field_; }
    SpinValueField* min_field() const { return min_field_; }
    SpinValueField* max_field() const { return max_field_; }

  private:
    void show_names();
    QWidget* build_customize_form();
    void apply_name();
    void apply_units();
    void set_min(double value);
    void set_max(double value);
    void refresh_steps();

    RuntimeChannels* channels_ = nullptr;
    std::vector<std::string> filter_list_;
    bool full_editor_;
    bool system_channel_ = false;
    bool names_dirty_ = true;      // the catalogue or the filter changed
    bool own_name_shown_ = false;  // the record's name, not in the list, is item 0
    BaseChannel* channel_ = nullptr;
    QComboBox* names_;
    QAbstractButton* gear_;
    QPointer<Popup> popup_;
    QPointer<BetterTextInput> name_field_;
    QPointer<TextValueField> units_field_;
    QPointer<SpinValueField> precision_field_, min_field_, max_field_;
    Subscription pending_step_;  // the step after a max change, 0.1 s later
};

// "Sample Rate": the rates up to a maximum, "Disabled" for 0.
class SampleRateSelectorView : public QWidget {
    Q_OBJECT
  public:
    explicit SampleRateSelectorView(QWidget* parent = nullptr, int max_rate = 1000);

    // Shows the rate ("Disabled" for one not offered); a given max_rate
    // first sets what is offered. Fires nothing.
    void setValue(int rate, std::optional<int> max_rate = std::nullopt);
    int rate() const;
    // A user's pick.
    void choose_rate(int rate);

    std::function<void(int)> on_sample_rate;
    QComboBox* rates() const { return rates_; }

  private:
    int max_rate_;
    QComboBox* rates_;
};

// The smoothing slider: "Less" to "More" with the value under it.
class SmoothingSlider : public QWidget {
    Q_OBJECT
  public:
    explicit SmoothingSlider(QWidget* parent = nullptr);

    // Shows the factor; fires nothing.
    void set_alpha(double alpha);
    // A user's move of the slider to `value`.
    void slide_to(int value);

    // The factor of a user's move.
    std::function<void(double)> on_alpha;
    QSlider* slider() const { return slider_; }
    QLabel* value_label() const { return value_label_; }

  private:
    QSlider* slider_;
    QLabel* value_label_;
    bool filling_ = false;
};

}  // namespace dravik::ui
