#pragma once
// Choosing a colour: a preview square, red/green/blue sliders with whole
// number fields, and a grid of preset colours. The grid sits beside the
// sliders in a landscape window and below them in a portrait one.
#include <QWidget>
#include <array>
#include <functional>

#include "dash/colors.h"

class QSlider;
class QGridLayout;
class QPushButton;

namespace dravik::ui {

class Popup;
class ValueField;

// 5 rows x 4 columns, row by row.
inline constexpr std::array<const char*, 20> PRESET_COLORS = {
    "D32F2F", "C2185B", "7B1FA2", "512DA8", "303F9F", "1976D2", "0288D1",
    "0097A7", "00796B", "388E3C", "689F38", "AFB42B", "FBC02D", "FFA000",
    "F57C00", "E64A19", "5D4037", "455A64", "424242", "E0E0E0"};

class ColorPickerView : public QWidget {
    Q_OBJECT
  public:
    ColorPickerView(const Rgba& initial, bool landscape, QWidget* parent = nullptr);

    // The chosen colour; its alpha is the initial colour's.
    Rgba color() const { return color_; }
    void set_color(const Rgba& color);

    QSlider* slider(int channel) const { return channels_[channel].slider; }
    ValueField* field(int channel) const { return channels_[channel].field; }
    QPushButton* preset(int index) const { return presets_[index]; }
    QWidget* preview() const { return preview_; }
    bool landscape() const { return landscape_; }

  Q_SIGNALS:
    void color_changed();

  private:
    struct Channel {
        QSlider* slider = nullptr;
        ValueField* field = nullptr;
    };
    void set_channel(int channel, int value);
    void show_color();

    Rgba color_;
    bool landscape_;
    std::array<Channel, 3> channels_;
    std::array<QPushButton*, PRESET_COLORS.size()> presets_{};
    QWidget* preview_;
    bool showing_ = false;
};

// The picker in a dialog of at most 600 x 400 (landscape window) or 400 x 600
// (portrait), and at most 95 % of the window. OK answers (true, colour),
// CANCEL (false, initial colour); the dialog then closes.
Popup* show_color_picker(QWidget* anchor, const QString& title, const Rgba& initial,
                         std::function<void(bool, const Rgba&)> callback);

}  // namespace dravik::ui
