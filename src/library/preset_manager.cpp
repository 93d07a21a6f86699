/*
 * Keeps presets as one file per identifier on disk and as an in-memory table, and brings both up
 * to date from a cloud listing. A refresh compares the listing with the table, downloads what
 * differs, and stores each result in the order file, image, table. update_mutex_ is held for the
 * length of a load or refresh, while snapshot_mutex_ guards only short reads and swaps of the
 * table pointer and the counts. Where both are needed, update_mutex_ is taken first. Background
 * work runs on threads that the destructor joins.
 */
#include "library/preset_manager.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "core/file_util.h"
#include "core/json_reader.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/zip_archive.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// 64 MiB (67,108,864 bytes), the size limit handed to the reader for each preset file.
constexpr std::size_t kMaxPresetFileBytes = 64u << 20;

// The preset files of the folder, by ascending identifier (the file name
// without ".json"), so the library is always read in the same order; names
// that are not numbers come last, by name.
std::vector<fs::path> preset_files(const std::string& dir) {
    // numeric is true only when the whole stem parses as a 64-bit integer, so "12a" and a number
    // too large for the type both sort by name.
    struct Entry {
        bool numeric;
        std::int64_t id;
        fs::path path;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    // If the folder cannot be opened, the error code form gives an end iterator and the result is
    // an empty list.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file(ec) || entry.path().extension() != ".json") continue;
        const std::string stem = entry.path().stem().string();
        std::int64_t id = 0;
        const auto [end, err] = std::from_chars(stem.data(), stem.data() + stem.size(), id);
        entries.push_back(
            {err == std::errc() && end == stem.data() + stem.size(), id, entry.path()});
    }
    // Comparing numbers rather than text puts 2.json before 10.json. 7.json and 007.json share the
    // id 7, so the file name decides and 007.json comes first, which keeps the order the same on
    // every run.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.numeric != b.numeric) return a.numeric;
        if (a.numeric && a.id != b.id) return a.id < b.id;
        return a.path.filename() < b.path.filename();
    });
    std::vector<fs::path> out;
    for (auto& e : entries) out.push_back(std::move(e.path));
    return out;
}

}  // namespace

// Trailing slashes are cut from the base address because mappings_url appends a path that starts
// with one: "host//" becomes "host" and gives "host/api/v1/mappings".
PresetManager::PresetManager(std::string user_data_dir, std::string base_dir,
                             std::string cloud_base_url, CloudReadRules rules)
    : presets_dir_(join_path(user_data_dir, "presets")),
      base_dir_(std::move(base_dir)),
      cloud_base_url_(std::move(cloud_base_url)),
      reader_("PresetManager", rules) {
    while (!cloud_base_url_.empty() && cloud_base_url_.back() == '/') cloud_base_url_.pop_back();
    paths::ensure_dir(presets_dir_);
}

// The workers' lambdas capture this, so the members must outlive them; destruction therefore
// blocks until a running load or refresh has ended.
PresetManager::~PresetManager() {
    std::lock_guard lock(thread_mutex_);
    for (auto& t : workers_)
        if (t.joinable()) t.join();
}

void PresetManager::start_worker(std::function<void()> work) {
    std::lock_guard lock(thread_mutex_);
    workers_.emplace_back(std::move(work));
}

// The lock covers only the copy of the pointer. The caller then shares ownership of that table and
// can read it without a lock, even after a newer one has replaced it.
std::shared_ptr<const PresetManager::PresetTable> PresetManager::presets() const {
    std::lock_guard lock(snapshot_mutex_);
    return table_;
}

RefreshCounts PresetManager::last_refresh_counts() const {
    std::lock_guard lock(snapshot_mutex_);
    return counts_;
}

// The local table pointer keeps the map alive while the iterator points into it. An unknown id
// gives a null pointer.
PresetManager::PresetPtr PresetManager::get_preset_by_id(std::int64_t id) const {
    const auto table = presets();
    auto it = table->find(id);
    return it == table->end() ? nullptr : it->second;
}

std::vector<std::pair<std::int64_t, PresetManager::PresetPtr>> PresetManager::get_presets_by_type(
    const std::string& type_key) const {
    std::vector<std::pair<std::int64_t, PresetPtr>> out;
    for (const auto& [id, p] : *presets())
        if (p->type_key() == type_key) out.emplace_back(id, p);
    return out;
}

// Copies the map of pointers, changes the copy and swaps it in, since readers may still be using
// the old map. The lock spans copy and swap, so two calls at once cannot lose each other's entry.
// An existing entry with the same id is replaced.
void PresetManager::enter(PresetPtr preset) {
    std::lock_guard lock(snapshot_mutex_);
    auto copy = std::make_shared<PresetTable>(*table_);
    (*copy)[preset->mapping_id] = std::move(preset);
    table_ = std::move(copy);
}

void PresetManager::init(LibraryProgressCallback progress, LibrarySuccessCallback success,
                         LibraryFailCallback fail) {
    // Must finish before the worker starts, because load_presets lists the folder once and would
    // miss files extracted later.
    check_load_default_presets();
    start_worker([this, progress, success, fail] { load_presets(progress, success, fail); });
}

void PresetManager::check_load_default_presets() {
    std::error_code ec;
    // One entry of any kind in the folder is enough to skip the defaults. If is_empty fails it
    // returns false, so a folder that exists but cannot be read is not seeded either.
    if (fs::exists(presets_dir_, ec) && !fs::is_empty(presets_dir_, ec)) return;
    log::info("PresetManager: No presets found; loading defaults");
    const std::string zip = join_path(base_dir_, "defaults/default_mappings.zip");
    if (auto error = extract_zip(zip, presets_dir_); !error.empty())
        log::error("PresetManager: Could not load default presets: {} {} {}", zip, presets_dir_,
                   error);
}

// Only works out the path, without looking whether the file is there: preset 42 gets "42" plus its
// image extension, beside 42.json. Without an extension the path is cleared.
void PresetManager::set_local_image_path(Preset& preset) const {
    const auto ext = preset.image_extension();
    preset.local_image_path =
        ext ? std::optional(join_path(presets_dir_, std::to_string(preset.mapping_id) + *ext))
            : std::nullopt;
}

// Fills a separate table and swaps it in after the last file, so readers keep the previous library
// until then. Exceptions are caught at two levels: the inner one costs a single file, the outer
// one abandons the load and leaves the old table in place.
void PresetManager::load_presets(LibraryProgressCallback progress, LibrarySuccessCallback success,
                                 LibraryFailCallback fail) {
    std::vector<std::string> broken;
    try {
        // Held while progress runs, so a progress callback must not start a load or a synchronous
        // refresh on the same thread; the mutex is not recursive.
        std::lock_guard update(update_mutex_);
        auto table = std::make_shared<PresetTable>();
        const auto files = preset_files(presets_dir_);
        long long count = 0;
        for (const auto& file : files) {
            const std::string name = file.filename().string();
            try {
                std::string why;
                const auto text = read_text_file(file.string(), kMaxPresetFileBytes, why);
                if (!text) throw std::runtime_error(why);
                const auto object = read_json(*text);
                // A file holding JSON null is passed over without being called broken. Neither it
                // nor a broken file raises count, so with three files, one of them null, the last
                // progress report is 2 of 3.
                if (object.is_null()) continue;
                Preset preset = Preset::from_dict(object);
                set_local_image_path(preset);
                // The key is the id inside the file, not the file name. If 5.json and copy.json
                // both hold id 5, copy.json is read later and its preset wins.
                const auto id = preset.mapping_id;
                (*table)[id] = std::make_shared<const Preset>(std::move(preset));
                ++count;
                if (progress) progress({count, static_cast<long long>(files.size()), std::nullopt});
            } catch (const std::exception& e) {
                log::error("PresetManager: failed to read preset file {};\n{}", name, e.what());
                broken.push_back(name);
            }
        }
        std::lock_guard lock(snapshot_mutex_);
        table_ = std::move(table);
    } catch (const std::exception& e) {
        if (fail) fail(e.what());
        return;
    }
    // Both locks are released by now, so fail and success may call back into the manager. The
    // presets that could be read are already in the table when fail runs.
    if (!broken.empty()) {
        std::string names;
        for (const auto& b : broken) names += (names.empty() ? "" : ", ") + b;
        if (fail) fail("Could not read preset files: " + names);
        return;
    }
    if (success) success();
}

void PresetManager::save_preset(const Preset& preset) const {
    const std::string path = join_path(presets_dir_, std::to_string(preset.mapping_id) + ".json");
    if (auto error = write_file_atomically(path, preset.to_file_text()); !error.empty())
        throw LibraryError(error);
}

// The file is written first: if that throws, the table stays as it was. The copy is needed to set
// the image path, as the argument is const; no image is downloaded here.
void PresetManager::add_preset(const Preset& preset) {
    save_preset(preset);
    Preset copy = preset;
    set_local_image_path(copy);
    enter(std::make_shared<const Preset>(std::move(copy)));
}

// A preset without an image extension is left without a picture and is no error. A failed write
// throws LibraryError, which ends the refresh that called it.
void PresetManager::download_image(Preset& preset) const {
    set_local_image_path(preset);
    if (!preset.local_image_path) return;
    const std::string url = preset.image_url.get<std::string>();
    if (!is_web_address(url)) {
        log::warning("PresetManager: refusing preview image address {}", url);
        return;
    }
    const std::string bytes =
        reader_.load_bytes(url, {"User-Agent", IMAGE_USER_AGENT}, MAX_IMAGE_BYTES);
    if (auto error = write_file_atomically(*preset.local_image_path, bytes); !error.empty())
        throw LibraryError(error);
}

json PresetManager::fetch_preset_list(bool full) const {
    const auto listing =
        reader_.fetch_list(mappings_url() + "?start=0&per_page=100" + (full ? "&expand=1" : ""),
                           "mappings", "preset", true);
    const auto n = static_cast<long long>(listing.items.size());
    log::info("PresetManager: fetched list of {} presets", n);
    // A differing total is only logged; the entries that did arrive are still returned.
    if (listing.total && *listing.total != n)
        log::warning("PresetManager: mappings list count does not reflect downloaded size {}/{}",
                     *listing.total, n);
    return listing.items;
}

std::vector<Preset> PresetManager::download_all_presets() const {
    std::vector<Preset> out;
    for (const auto& item : fetch_preset_list(true)) {
        try {
            out.push_back(Preset::from_dict(item));
        } catch (const PresetError& e) {
            log::warning("PresetManager: skipping listed preset: {}", e.what());
        }
    }
    return out;
}

Preset PresetManager::download_preset(std::int64_t id) const {
    const std::string url = mappings_url() + "/" + std::to_string(id);
    const auto answer = reader_.load_json(url);
    if (!answer.is_object() || !answer.contains("mapping"))
        throw LibraryError("No mapping in the answer from " + url);
    try {
        Preset preset = Preset::from_dict(answer["mapping"]);
        // Keeps an answer for another preset from being stored under its own id: asked for 7 and
        // given 9, this throws, and the handler below turns it into a LibraryError that names the
        // address.
        if (preset.mapping_id != id)
            throw PresetError("the answer is preset " + std::to_string(preset.mapping_id));
        return preset;
    } catch (const PresetError& e) {
        throw LibraryError("Bad preset from " + url + ": " + e.what());
    }
}

void PresetManager::refresh(LibraryProgressCallback progress, LibrarySuccessCallback success,
                            LibraryFailCallback fail) {
    if (progress)
        progress({std::nullopt, std::nullopt, std::string("Fetching list of Presets...")});
    if (!success || !fail) {
        std::lock_guard update(update_mutex_);
        run_refresh(progress);
        return;
    }
    // The lock ends with the try block, so fail and success both run without it. The return after
    // fail keeps success from following it, and success stands outside the try so that its own
    // exception is not reported as a failed refresh.
    start_worker([this, progress, success, fail] {
        try {
            std::lock_guard update(update_mutex_);
            run_refresh(progress);
        } catch (const std::exception& e) {
            log::error("PresetManager: refresh failed: {}", e.what());
            fail(e.what());
            return;
        }
        success();
    });
}

// The caller must hold update_mutex_. Presets are only added or replaced: one that is gone from
// the listing stays in the library.
void PresetManager::run_refresh(const LibraryProgressCallback& progress) {
    RefreshCounts counts;
    auto report = [&](long long count, long long total, std::optional<std::string> name) {
        if (progress) progress({count, total, std::move(name)});
    };
    // The table comes last, so an exception from the file or the image keeps this preset out of
    // it; presets stored earlier in the same refresh remain.
    auto store = [&](Preset preset) {
        save_preset(preset);
        download_image(preset);
        enter(std::make_shared<const Preset>(std::move(preset)));
    };
    // Tests the table in memory, not the folder. With nothing to compare against, one expanded
    // listing supplies whole presets instead of a request for each.
    if (presets()->empty()) {
        log::info("PresetManager: No presets found locally, fetching all presets");
        const auto all = download_all_presets();
        const auto total = static_cast<long long>(all.size());
        long long count = 0;
        for (const auto& preset : all) {
            report(++count, total, preset.display_name());
            store(preset);
            ++counts.added;
        }
    } else {
        log::info("PresetManager: refreshing presets");
        const auto listing = fetch_preset_list(false);
        const auto total = static_cast<long long>(listing.size());
        long long count = 0;
        for (const auto& item : listing) {
            ++count;
            std::int64_t id = 0;
            try {
                // value() throws a JSON type error on anything but an object. The handler below
                // catches only PresetError, so without this test one bad entry would end the whole
                // refresh.
                if (!item.is_object()) throw PresetError("a listed preset must be a JSON object");
                id = preset_id_from_json(item.value("id", json()));
            } catch (const PresetError& e) {
                log::warning("PresetManager: skipping listed preset: {}", e.what());
                report(count, total, std::nullopt);
                continue;
            }
            const auto local = get_preset_by_id(id);
            const json updated = item.value("updated", json());
            const bool is_new = !local;
            // Any difference counts, not just a later value. An entry without "updated" compares
            // as null.
            const bool changed = !is_new && updated != local->updated;
            if (is_new)
                log::info("PresetManager: new preset detected: {}", id);
            else if (changed)
                log::info("PresetManager: existing preset changed: {}", id);
            if (!is_new && !changed) {
                report(count, total, std::nullopt);
                continue;
            }
            Preset preset = download_preset(id);
            const std::string name = preset.display_name();
            store(std::move(preset));
            // Counted only after store has succeeded. A listing with one new, one changed and one
            // equal preset ends as added 1, changed 1.
            ++(is_new ? counts.added : counts.changed);
            report(count, total, name);
        }
    }
    // Reached only when nothing threw, so a failed refresh leaves the counts of the previous one.
    std::lock_guard lock(snapshot_mutex_);
    counts_ = counts;
}

}  // namespace dravik
