#pragma once
// PresetPager: the cloud preset lists of the preset screens ("Yours",
// "Shared", the manager), without widgets. It loads page after page, waits
// 0.5 s after the last change of the search text before it reloads, asks for
// the next page when the list is scrolled into its last tenth, and drops the
// answers of an older search or reload, so a slow page never lands in a newer
// list.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/vantor_records.h"
#include "core/clock.h"
#include "core/event.h"

namespace dravik {

class VantorAPI;

struct PresetPageRequest {
    std::string search;   // empty: no search
    std::string address;  // the next page's address; empty: the first page
};
using PresetPageDone = std::function<void(const VantorPagedResponse&)>;
using PresetPageFailed = std::function<void(const std::string& error)>;
// Sends one list request; exactly one of the two callbacks runs, on the clock.
using PresetPageFetch =
    std::function<void(const PresetPageRequest&, PresetPageDone, PresetPageFailed)>;

// Lists of one preset type at the cloud client: the user's own (`own`) or all shared ones.
PresetPageFetch cloud_preset_fetch(std::shared_ptr<VantorAPI> vantor, std::string mapping_type,
                                   bool own);

class PresetPager {
  public:
    static constexpr int SEARCH_DELAY_MS = 500;
    static constexpr int PER_PAGE = 10;
    static constexpr double NEXT_PAGE_FRACTION = 0.9;
    static constexpr std::size_t MAX_SEARCH_LENGTH = 50;

    enum class Status { idle, loading, loaded, failed };

    PresetPager(Clock& clock, PresetPageFetch fetch);
    ~PresetPager();
    PresetPager(const PresetPager&) = delete;
    PresetPager& operator=(const PresetPager&) = delete;

    // Clears the list and asks for the first page now.
    void reload();
    // The search text changed: reloads 0.5 s after the last change.
    void set_search(const std::string& text);
    // The list's scroll position, 0 (top) to 1 (bottom).
    void scrolled_to(double fraction);
    // Sends the request that failed again.
    void retry();

    Status status() const;
    const std::vector<VantorRecord>& presets() const;
    bool has_next_page() const;
    const std::string& search() const;
    const std::string& error() const;
    // The text an empty, loaded list shows.
    std::string empty_text() const;

    // After every change of the list or the status.
    Event<>& on_changed();

  private:
    struct State;
    void send(PresetPageRequest request);
    Clock& clock_;
    std::shared_ptr<State> state_;
};

}  // namespace dravik
