#pragma once
// Channel records of the logger's physical inputs and outputs.
#include <array>
#include <stdexcept>

#include "config/base_channel.h"

namespace dravik {

inline constexpr int ANALOG_SCALING_MODE_RAW = 0;
inline constexpr int ANALOG_SCALING_MODE_LINEAR = 1;
inline constexpr int ANALOG_SCALING_MODE_MAP = 2;
inline constexpr int SCALING_MAP_POINTS = 5;
inline constexpr double SCALING_MAP_MIN_VOLTS = 0;

// A failed scaling-map edit; the text is shown beside the cell.
class ScalingMapValidationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Five points of a piecewise-linear curve from input volts to scaled value.
class ScalingMap {
  public:
    std::array<JsonNumber, SCALING_MAP_POINTS> raw{};
    std::array<JsonNumber, SCALING_MAP_POINTS> scaled{};

    void fromJson(const ConfigJson& json);
    ConfigJson toJson() const;
    double getVolts(int point) const;
    double getScaled(int point) const;
    // Validates (numeric, not above the next point, not below the previous
    // point, not below 0) and stores; throws ScalingMapValidationError.
    void setVolts(int point, const ConfigJson& value);
    // Stores the value as a real; throws std::invalid_argument when not numeric.
    void setScaled(int point, const ConfigJson& value);
    bool operator==(const ScalingMap&) const = default;
};

class AnalogChannel : public BaseChannel {
  public:
    int scalingMode = ANALOG_SCALING_MODE_RAW;
    JsonNumber linearScaling = 0;
    JsonNumber linearOffset = 0;
    JsonNumber alpha = 0;
    ScalingMap scalingMap;

    void fromJson(const ConfigJson& json);
    ConfigJson toJson() const;
};

class TimerChannel : public BaseChannel {
  public:
    int mode = 0;   // 0 RPM, 1 Frequency, 2 Period (ms), 3 Period (us)
    int speed = 0;  // 0 Slow, 1 Medium, 2 Fast
    double pulsePerRev = 0;
    JsonNumber slowTimer = 0;  // written back unchanged
    JsonNumber alpha = 0;

    void fromJson(const ConfigJson& json);
    ConfigJson toJson() const;
};

class GpioChannel : public BaseChannel {
  public:
    int mode = 0;  // 0 Input, 1 Output

    void fromJson(const ConfigJson& json);
    ConfigJson toJson() const;
};

class PwmChannel : public BaseChannel {
  public:
    int outputMode = 0;   // 0 Analog, 1 Frequency
    int loggingMode = 0;  // 0 Period, 1 Duty Cycle, 2 Volts
    int startupDutyCycle = 0;
    int startupPeriod = 0;

    void fromJson(const ConfigJson& json);
    ConfigJson toJson() const;
};

inline constexpr int IMU_MODE_DISABLED = 0;
inline constexpr int IMU_MODE_NORMAL = 1;
inline constexpr int IMU_MODE_INVERTED = 2;

class ImuChannel : public BaseChannel {
  public:
    int mode = IMU_MODE_DISABLED;
    int chan = 0;
    long long zeroValue = 0;
    JsonNumber alpha = 0;

    void fromJson(const ConfigJson& json);
    ConfigJson toJson() const;
};

}  // namespace dravik
