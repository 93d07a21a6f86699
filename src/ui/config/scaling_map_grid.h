#pragma once
// The analog channel's map editor: five columns "1" to "5", a "Volts" row and
// a "Scaled" row. A voltage is applied when its cell is confirmed and checked
// by the map; a refused one shows why beside the cell for 3 s and the cell
// shows the previous voltage again. A scaled value is applied as it is typed.
// Tab moves volts 1, scaled 1, volts 2, ... scaled 5, volts 1.
#include <QWidget>
#include <array>
#include <functional>

#include "config/sensor_channels.h"

namespace dravik::ui {

class FloatValueField;

inline constexpr int WARN_DISMISS_TIMEOUT = 3000;  // ms

class ScalingMapGrid : public QWidget {
    Q_OBJECT
  public:
    explicit ScalingMapGrid(QWidget* parent = nullptr);

    // Shows the map (null: nothing attached); a user's change edits it.
    void set_map(ScalingMap* map);
    // After each accepted change.
    std::function<void()> on_changed;

    FloatValueField* volts_cell(int point) const { return volts_[static_cast<std::size_t>(point)]; }
    FloatValueField* scaled_cell(int point) const {
        return scaled_[static_cast<std::size_t>(point)];
    }

  private:
    void confirm_volts(int point);
    void edit_scaled(int point);
    void show_cells();

    ScalingMap* map_ = nullptr;
    std::array<FloatValueField*, SCALING_MAP_POINTS> volts_{}, scaled_{};
};

}  // namespace dravik::ui
