/*
 * Turns the JSON text of the step list into SetupSteps and holds the fixed tables of screens and
 * models. read_file loads the text and hands it to read, which checks each step against the screen
 * table and either returns a full list or throws SetupFileError. On the result, drop_unsupported
 * thins the list, next finds the step to show and complete marks it done. Those two speak in
 * positions of the same list, so steps are dropped before a position is taken. The functions at
 * the end work from a model key or connection name alone and touch no shared state.
 */
#include "app/setup_steps.h"

#include <algorithm>

#include "core/file_util.h"
#include "core/json_reader.h"

namespace dravik {
namespace {

// 1,048,576 bytes, the limit read_file hands to read_text_file.
constexpr std::size_t SETUP_FILE_MAX_BYTES = 1 << 20;

}  // namespace

const std::vector<SetupScreenInfo>& setup_screens() {
    // Built once, on the first call, and constant from then on, so the pointers find_setup_screen
    // returns into it stay good while the program runs. The keys here are also the ones a step
    // list may use: read refuses a step whose key has no row.
    static const std::vector<SetupScreenInfo> screens = {
        {"intro", "setup/background_intro.jpg",
         "This guide will help you set up your system and provide a short tour of the "
         "features.\n\nLet's get started!",
         true},
        {"device", "setup/background_device.jpg", "Select your device", false},
        {"connection", "setup/background_connection.jpg", "Setup your connection", false},
        {"preset", "setup/background_blank.png", "Select an optional system preset", false},
        {"tracks", "setup/background_blank.png", "Select your favorite tracks", false},
        {"vantor", "setup/background_vantor.jpg",
         "Follow your car live from the pits: stream its telemetry to Vantor. Get your "
         "streaming key at <a href=\"https://vantor.invalid/\">vantor.invalid</a> and enter it "
         "below.",
         false},
        {"cellservice", "setup/background_cellservice.jpg", "Select your cellular service", false},
        {"tour", "setup/background_tour.jpg",
         "Almost done! Let's do a brief tour of your new system.", true},
        {"configsetup", "setup/background_configsetup.jpg",
         "Under Setup you can select OBDII and CAN channels, configure sensors, and easily "
         "customize every aspect of your system.",
         true},
        {"dashboard", "setup/background_dashboard.jpg",
         "When you're ready to race, go to the Dashboard to view predictive lap times and "
         "customize your dashboard layout.\n\nYou can even share custom dashboards with other "
         "racers!",
         true},
        {"analysis", "setup/background_analysis.jpg",
         "After your race, go to Analysis and your just-completed session will be waiting for "
         "you, ready to compare laps and runs.",
         true},
        {"finish", "setup/background_finish.jpg", "You're ready to go. Now hit the race track!",
         true},
    };
    return screens;
}

// Compares the characters, not the pointers, because one side is a std::string. The match is
// exact, including case; no match gives nullptr.
const SetupScreenInfo* find_setup_screen(const std::string& key) {
    for (const SetupScreenInfo& s : setup_screens())
        if (key == s.key) return &s;
    return nullptr;
}

const std::vector<SetupDevice>& setup_devices() {
    static const std::vector<SetupDevice> devices = {
        {"Dravik Dq3", "DVQ_MK3", "setup/device_DVQ_MK3.png"},
        {"Dravik Dx4", "DVX_MK4", "setup/device_DVX_MK4.png"},
        {"Vantorbox 2", "VB_MK2", "setup/device_VB_MK2.png"},
        {"Dravik Dx3", "DVX_MK3", "setup/device_DVX_MK3.png"},
        {"Vantorbox 1", "VB_MK1", "setup/device_VB_MK1.png"},
        {"Dravik Dq2", "DVQ_MK2", "setup/device_DVQ_MK2.png"},
        {"Dravik Ostra", "DVX_Ostra", "setup/device_DVX_Ostra.png"},
        {"Dravik Dx2", "DVX_MK2", "setup/device_DVX_MK2.png"},
        {"Dravik Dq1", "DVQ_MK1", "setup/device_DVQ.png"},
    };
    return devices;
}

const SetupDevice* find_setup_device(const std::string& key) {
    for (const SetupDevice& d : setup_devices())
        if (key == d.key) return &d;
    return nullptr;
}

// All or nothing: the first bad step throws, and the steps gathered so far are lost with the local
// object.
SetupSteps SetupSteps::read(const std::string& text) {
    nlohmann::ordered_json doc;
    try {
        doc = read_ordered_json(text);
    } catch (const JsonReadError& e) {
        throw SetupFileError(std::string("not valid JSON: ") + e.what());
    }
    // The order matters: contains is asked before the [] access, since [] on a non-const object
    // would add a missing member, and on a text or number it would throw the library's error
    // instead of SetupFileError.
    if (!doc.is_object() || !doc.contains("steps") || !doc["steps"].is_array())
        throw SetupFileError("no list \"steps\"");
    SetupSteps out;
    for (std::size_t i = 0; i < doc["steps"].size(); ++i) {
        const auto& item = doc["steps"][i];
        // Counted from 1 for the reader of the message: the entry at index 0 is "step 1".
        const std::string where = "step " + std::to_string(i + 1);
        if (!item.is_object()) throw SetupFileError(where + " is not an object");
        // Fetches a text member of the current step. An absent optional one gives "", but one that
        // is present must be text even when optional, so null is refused too.
        auto text_member = [&item, &where](const char* name, bool required) {
            const auto it = item.find(name);
            if (it == item.end()) {
                if (required) throw SetupFileError(where + " has no \"" + name + "\"");
                return std::string();
            }
            if (!it->is_string()) throw SetupFileError(where + ": \"" + name + "\" is not text");
            return it->get<std::string>();
        };
        SetupStep step;
        step.key = text_member("key", true);
        if (!find_setup_screen(step.key))
            throw SetupFileError(where + ": no screen for the key \"" + step.key + "\"");
        step.title = text_member("title", true);
        step.requires_flag = text_member("requiresFlag", false);
        // Without this member the step keeps the default false, so it counts as still to do.
        if (const auto c = item.find("complete"); c != item.end()) {
            if (!c->is_boolean()) throw SetupFileError(where + ": \"complete\" is not true/false");
            step.complete = c->get<bool>();
        }
        // The model is stored once for the whole list, not per step; with two "device" steps the
        // later one wins. The text is not compared with setup_devices().
        if (step.key == "device") out.device = text_member("device", false);
        out.steps_.push_back(std::move(step));
    }
    return out;
}

SetupSteps SetupSteps::read_file(const std::string& path) {
    std::string error;
    const auto text = read_text_file(path, SETUP_FILE_MAX_BYTES, error);
    if (!text) throw SetupFileError(path + ": " + error);
    try {
        return read(*text);
    } catch (const SetupFileError& e) {
        // read sees only the text, so the path is put in front here: "<path>: step 2 has no
        // "title"".
        throw SetupFileError(path + ": " + e.what());
    }
}

// A step with an empty flag always stays. Removing steps moves the later ones forward, so an index
// obtained from next() before this call may point at another step afterwards.
void SetupSteps::drop_unsupported(const Capabilities& caps) {
    std::erase_if(steps_, [&caps](const SetupStep& s) {
        return !s.requires_flag.empty() && !caps.has_flag(s.requires_flag);
    });
}

// Searches from the start each time instead of remembering a position: with steps 0 and 2 complete
// it gives 1, even though 2 is done. An empty list gives none.
std::optional<std::size_t> SetupSteps::next() const {
    for (std::size_t i = 0; i < steps_.size(); ++i)
        if (!steps_[i].complete) return i;
    return std::nullopt;
}

// An index past the end is ignored. Nothing in this class sets a step back to not complete.
void SetupSteps::complete(std::size_t index) {
    if (index < steps_.size()) steps_[index].complete = true;
}

// "DVX_MK3" gives "DVX". Without a "_" find returns npos, and substr then takes the whole key; an
// empty key gives "".
std::string setup_preset_type(const std::string& device_key) {
    return device_key.substr(0, device_key.find('_'));
}

// On a tablet "DVX_MK3" gives Bluetooth, USB OTG, WiFi and "VB_MK2" gives USB OTG, WiFi. Off a
// tablet, or with a key in neither list, only WiFi is left, so the result is never empty. A new
// model needs its key in one of the two lists to get more than WiFi.
std::vector<std::string> setup_connection_types(bool wired_link, bool tablet,
                                                const std::string& device_key) {
    if (wired_link) return {"USB"};
    static const std::vector<std::string> bluetooth = {"DVX_MK2",   "DVX_MK3", "DVX_MK4",
                                                       "DVX_Ostra", "DVQ_MK2", "DVQ_MK3"};
    static const std::vector<std::string> otg_only = {"VB_MK1", "VB_MK2", "DVQ_MK1"};
    auto has = [&device_key](const std::vector<std::string>& keys) {
        return std::find(keys.begin(), keys.end(), device_key) != keys.end();
    };
    std::vector<std::string> types;
    if (tablet && has(bluetooth)) types.push_back("Bluetooth");
    if (tablet && (has(bluetooth) || has(otg_only))) types.push_back("USB OTG");
    types.push_back("WiFi");
    return types;
}

// The names must match those from setup_connection_types letter for letter. Another name gives "",
// not a null pointer.
const char* setup_connection_note(const std::string& type) {
    if (type == "USB") return "Plug your system into USB";
    if (type == "WiFi")
        return "Ensure your handheld is already connected to the Dravik WiFi network";
    if (type == "Bluetooth") return "Ensure your handheld is paired with the Dravik Bluetooth";
    if (type == "USB OTG")
        return "(Experimental) Requires USB On The Go adapter and a compatible device";
    return "";
}

}  // namespace dravik
