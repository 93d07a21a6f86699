#pragma once
// PresetManager: the local library of the maker's presets. Seeded from the
// default presets on first start, loaded from one file per preset, and kept
// in step with the cloud service's mappings collection. Readers get immutable
// snapshots: a load or refresh swaps a new table in whole, so lookups from
// other threads never see a table being changed.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/cloud_json_reader.h"
#include "library/library_callbacks.h"
#include "library/preset.h"

namespace dravik {

class PresetManager {
  public:
    static constexpr const char* MAPPINGS_PATH = "/api/v1/mappings";
    static constexpr const char* IMAGE_USER_AGENT = "QFN mapping builder";
    static constexpr std::int64_t MAX_IMAGE_BYTES = 10LL * 1024 * 1024;

    using PresetPtr = std::shared_ptr<const Preset>;
    using PresetTable = std::map<std::int64_t, PresetPtr>;  // library order: ascending id

    // cloud_base_url: the service's base address (no path).
    PresetManager(std::string user_data_dir, std::string base_dir, std::string cloud_base_url,
                  CloudReadRules rules = {});
    ~PresetManager();
    PresetManager(const PresetManager&) = delete;
    PresetManager& operator=(const PresetManager&) = delete;

    // Seeds on this thread, then loads on a background thread and reports through the callbacks.
    void init(LibraryProgressCallback progress, LibrarySuccessCallback success,
              LibraryFailCallback fail);
    void check_load_default_presets();
    // Loads every preset file here. A file that cannot be read does not stop the
    // others: they are all loaded, then the failure names the broken files.
    void load_presets(LibraryProgressCallback progress = {}, LibrarySuccessCallback success = {},
                      LibraryFailCallback fail = {});
    // With both success and fail it runs on a background thread and reports
    // through them; otherwise it runs here and throws LibraryError.
    void refresh(LibraryProgressCallback progress = {}, LibrarySuccessCallback success = {},
                 LibraryFailCallback fail = {});
    RefreshCounts last_refresh_counts() const;

    std::shared_ptr<const PresetTable> presets() const;
    PresetPtr get_preset_by_id(std::int64_t id) const;
    std::vector<std::pair<std::int64_t, PresetPtr>> get_presets_by_type(
        const std::string& type_key) const;
    // Writes the preset file and puts the preset in the library.
    void add_preset(const Preset& preset);

    // The full listing, every entry read into a preset (entries that cannot be read are skipped,
    // logged).
    std::vector<Preset> download_all_presets() const;
    // The listing's entries as the service gave them; full: expanded entries.
    nlohmann::json fetch_preset_list(bool full) const;
    Preset download_preset(std::int64_t id) const;

    const std::string& presets_dir() const { return presets_dir_; }
    std::string mappings_url() const { return cloud_base_url_ + MAPPINGS_PATH; }

  private:
    void run_refresh(const LibraryProgressCallback& progress);
    void save_preset(const Preset& preset) const;
    // Downloads the preview image (when its address names one) and sets the local path.
    void download_image(Preset& preset) const;
    void set_local_image_path(Preset& preset) const;
    void enter(PresetPtr preset);
    void start_worker(std::function<void()> work);

    std::string presets_dir_, base_dir_, cloud_base_url_;
    CloudJsonReader reader_;

    mutable std::mutex snapshot_mutex_;
    std::shared_ptr<const PresetTable> table_ = std::make_shared<PresetTable>();
    RefreshCounts counts_;

    std::mutex update_mutex_;  // a load and a refresh never overlap
    std::mutex thread_mutex_;
    std::vector<std::thread> workers_;
};

}  // namespace dravik
