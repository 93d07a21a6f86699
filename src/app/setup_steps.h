#pragma once
// The first-run wizard's steps without widgets: the step list read from
// resource/setup/setup.json, what each step's screen shows, the steps a
// logger lacks the hardware for, and which step comes next. Progress lives
// in memory only.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/capabilities.h"

namespace dravik {

class SetupFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct SetupStep {
    std::string key;    // the step's screen: "intro", "device", ...
    std::string title;  // shown in the step strip
    bool complete = false;
    std::string requires_flag;  // a capability flag the logger must report; "" for none
};

// What a step's screen shows.
struct SetupScreenInfo {
    const char* key;
    const char* background;  // below the resource folder: "setup/background_intro.jpg"
    const char* text;        // may hold links
    bool introduction;       // a page of the tour: NEXT pulses and just moves on
};
const std::vector<SetupScreenInfo>& setup_screens();
const SetupScreenInfo* find_setup_screen(const std::string& key);

// The logger models of the step "device", in the order offered.
struct SetupDevice {
    const char* caption;
    const char* key;
    const char* image;  // below the resource folder
};
const std::vector<SetupDevice>& setup_devices();
const SetupDevice* find_setup_device(const std::string& key);

class SetupSteps {
  public:
    // Reads the step list; throws SetupFileError naming what is wrong (not
    // JSON, no "steps" list, a step without a key or with a key no screen
    // has, a member of the wrong type).
    static SetupSteps read(const std::string& text);
    static SetupSteps read_file(const std::string& path);

    const std::vector<SetupStep>& steps() const { return steps_; }
    // Drops the steps whose flag the logger's capabilities lack.
    void drop_unsupported(const Capabilities& caps);
    // The first step not complete, or none.
    std::optional<std::size_t> next() const;
    void complete(std::size_t index);
    bool is_last(std::size_t index) const { return index + 1 == steps_.size(); }

    // The model chosen in the step "device" ("" until chosen).
    std::string device;

  private:
    std::vector<SetupStep> steps_;
};

// The preset type of a model key: the part before the first "_" ("DVX").
std::string setup_preset_type(const std::string& device_key);

// The connection types the step "connection" offers: only "USB" over a wired
// link; else "Bluetooth" and "USB OTG" on tablets for the models that have
// them, then "WiFi".
std::vector<std::string> setup_connection_types(bool wired_link, bool tablet,
                                                const std::string& device_key);
// The note shown under a connection type.
const char* setup_connection_note(const std::string& type);

}  // namespace dravik
