#pragma once
// The simulated logger's configuration: every section as the JSON the logger
// reports and accepts, a working copy that sets change, a "flashed" copy that
// survives a restart (and, with a file, a restart of the program), and the
// factory defaults of the model.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/circuit.h"
#include "sim/device_models.h"

namespace dravik::sim {

class ConfigStore {
  public:
    using Json = nlohmann::ordered_json;

    // Section keys in the order the logger keeps them.
    static const std::vector<std::string>& section_keys();

    ConfigStore(const Identity& identity, const CircuitLibrary& circuits, const Circuit& home);

    // The value of a get reply: the section under its reply name, e.g. the
    // object keyed "0".."7" for "analogCfg"; with an index, only that channel
    // of a per-channel section. nullopt for an unknown section or index.
    std::optional<Json> get(const std::string& section, std::optional<int> index = {}) const;

    // Applies a write request (`setAnalogCfg`, `setObd2Cfg`, `addTrackDb`, ...)
    // with its payload. Returns false when the request is not a configuration
    // write or its payload was refused (the logger then answers 0).
    bool apply(const std::string& request, const Json& payload);
    static bool is_write_request(const std::string& request);

    // Makes the working configuration permanent.
    void flash();
    // Drops unflashed changes (a restart).
    void revert_to_flashed();
    // Restores and flashes the model's defaults.
    void factory_reset();

    // The flashed configuration as a file: {"dvxCfg": {sections}}. Reading
    // merges what the file has onto the defaults; the file is written with
    // owner-only permissions since it holds the link passwords.
    bool load_file(const std::string& path, std::string& error);
    bool save_file(const std::string& path, std::string& error) const;

    const Json& section(const std::string& key) const { return working_.at(key); }
    // Grows whenever the working configuration changes.
    int revision() const { return revision_; }

    // Makes a track object as the logger stores it: `id`, `type`, `sec` padded
    // to the sector count, `sf` or `st` and `fin`. nullopt when it is not a track.
    static std::optional<Json> normalize_track(const Json& track);
    static Json track_from_circuit(const Circuit& circuit);

    static constexpr int kObd2MaxPids = 20;

  private:
    Json defaults() const;
    bool apply_channels(const std::string& key, int count, const Json& payload);
    bool apply_gps(const Json& payload);
    bool apply_lap(const Json& payload);
    bool apply_can(const Json& payload);
    bool apply_track_cfg(const Json& payload);
    bool apply_conn(const Json& payload);
    bool apply_wifi(const Json& payload);
    bool apply_auto_control(const std::string& key, const Json& payload);
    bool apply_list_step(const std::string& key, const char* list_member, int max,
                         const Json& payload);
    bool apply_script_page(const Json& payload);
    bool apply_track_db_step(const Json& payload);
    // Replaces a list section (OBD-II, CAN channels, track database, script)
    // from a whole section value, as a completed paged write or a file does.
    bool assign_list_section(const std::string& key, const Json& value);
    void changed() { ++revision_; }

    Identity identity_;
    const CircuitLibrary& circuits_;
    const Circuit& home_;
    Json working_;
    Json flashed_;
    int revision_ = 0;

    // Paged writes in progress.
    struct Pending {
        Json items = Json::array();
        Json en = 0;
    };
    Pending obd2_pending_, can_pending_, track_db_pending_;
    std::string script_pending_;
    std::vector<std::size_t> script_page_offsets_;
    // Bluetooth name and passcode: written by the application, never reported.
    std::string bt_name_, bt_pass_;
};

}  // namespace dravik::sim
