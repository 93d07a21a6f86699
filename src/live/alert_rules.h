#pragma once
// Alert rules: per channel, value ranges which, held for a set time, raise
// actions (a gauge colour, a pop-up) and clear them again once the value has
// been out of range for a set time. Kept as JSON in the "alerts" preference
// section, channel name -> collection.
#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dravik {

using AlertColor = std::array<double, 4>;  // red, green, blue, alpha, 0 to 1
inline constexpr AlertColor ALERT_DEFAULT_COLOR = {1.0, 0.0, 0.0, 1.0};

// A stored rule or action that cannot be read.
struct AlertRuleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class AlertAction {
  public:
    virtual ~AlertAction() = default;
    // The JSON key ("color_alertaction", ...).
    virtual std::string name() const = 0;
    virtual std::string title() const = 0;
    std::string preview_image() const { return "resource/alerts/" + name() + "_preview.jpg"; }
    // {name: {fields}}
    nlohmann::ordered_json to_dict() const;

    bool is_active = false;
    AlertColor color_rgb = ALERT_DEFAULT_COLOR;

  protected:
    virtual void write_fields(nlohmann::ordered_json& fields) const = 0;
};

class ColorAlertAction : public AlertAction {
  public:
    std::string name() const override { return "color_alertaction"; }
    std::string title() const override { return "Set Gauge Color"; }

  protected:
    void write_fields(nlohmann::ordered_json& fields) const override;
};

class PopupAlertAction : public AlertAction {
  public:
    std::string message;
    std::optional<std::string> shape;  // null, "triangle" or "octagon"
    bool is_squelched = false;

    std::string name() const override { return "popup_alertaction"; }
    std::string title() const override { return "Popup: \"" + message + "\""; }

  protected:
    void write_fields(nlohmann::ordered_json& fields) const override;
};

class LedAlertAction : public AlertAction {
  public:
    int led_position = 0;
    double flash_rate = 0;  // Hz, 0 solid

    std::string name() const override { return "led_alertaction"; }
    std::string title() const override { return "Set Alert LED"; }

  protected:
    void write_fields(nlohmann::ordered_json& fields) const override;
};

class ShiftLightAlertAction : public AlertAction {
  public:
    double flash_rate = 0;

    std::string name() const override { return "shiftlight_alertaction"; }
    std::string title() const override { return "Set Shift Light"; }

  protected:
    void write_fields(nlohmann::ordered_json& fields) const override;
};

using AlertActionPtr = std::shared_ptr<AlertAction>;

// Reads {name: {fields}}; missing fields take their defaults. All four names
// are read, so whatever is written reads back.
AlertActionPtr alert_action_from_dict(const nlohmann::ordered_json& dict);

// The prototypes offered to the user: a pop-up ("Alert", no shape, red) and a
// colour action (red), less those of a class found in `exclude`.
std::vector<AlertActionPtr> get_alertaction_default_collection(
    const std::vector<AlertActionPtr>& exclude = {});

class AlertRule {
  public:
    bool enabled = true;
    std::string range_type = "-";  // "-", "<=" or ">="
    // Null where the range type has no use for it (the high end of ">=");
    // written as JSON null.
    std::optional<double> low_threshold = 0.0;
    std::optional<double> high_threshold = 0.0;
    double activate_sec = 0;
    double deactivate_sec = 0;
    std::vector<AlertActionPtr> alert_actions;
    // Runtime only: when the value entered or left the range (ms).
    std::optional<std::int64_t> activation_start;
    std::optional<std::int64_t> deactivation_start;

    // False when a threshold the range type needs is null.
    bool is_within_threshold(double value) const;
    // Times are milliseconds on a monotonic time line; the delays count in
    // whole elapsed seconds.
    bool should_activate(double value, std::int64_t time_ms);
    bool should_deactivate(double value, std::int64_t time_ms);

    nlohmann::ordered_json to_dict() const;
    // Requires the six scalar keys (the thresholds may be null);
    // "alert_actions" is optional.
    static AlertRule from_dict(const nlohmann::ordered_json& dict);
};

class AlertRuleCollection {
  public:
    std::string channel_name;
    std::vector<AlertRule> alert_rules;

    AlertRuleCollection() = default;
    explicit AlertRuleCollection(std::string channel) : channel_name(std::move(channel)) {}

    void append(AlertRule rule) { alert_rules.push_back(std::move(rule)); }
    struct Check {
        std::vector<AlertRule*> active;
        std::vector<AlertRule*> inactive;
    };
    // Every rule is asked both questions, in rule order.
    Check check_rules(double value, std::int64_t time_ms);

    nlohmann::ordered_json to_dict() const;
    static AlertRuleCollection from_dict(const nlohmann::ordered_json& dict);
    std::string to_json() const { return to_dict().dump(); }
    static AlertRuleCollection from_json(const std::string& text);
    // A copy with fresh runtime state (written and read back).
    AlertRuleCollection copy() const { return from_dict(to_dict()); }
};

}  // namespace dravik
