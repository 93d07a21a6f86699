#pragma once
// Reads the cloud service's public collections (venues, mappings) for the
// track and preset libraries: GET with JSON and gzip accepted, a time-out per
// attempt, a fixed number of attempts with a pause between them, and paged
// listings followed through `nextURI`.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace dravik {

// A library refresh that cannot go on; the text is what the user is shown.
struct LibraryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CloudReadRules {
    int attempts = 3;
    int retry_delay_ms = 1000;
    int timeout_ms = 30000;
    // A listing longer than this (a million records at 100 a page) is a
    // service that never ends its pages.
    int max_pages = 10000;
};

// Only http(s) addresses are fetched.
bool is_web_address(const std::string& url);

class CloudJsonReader {
  public:
    // `component` prefixes the log lines ("TrackManager", "PresetManager").
    CloudJsonReader(std::string component, CloudReadRules rules = {})
        : component_(std::move(component)), rules_(rules) {}

    // The decoded JSON of one address; after the last failed attempt throws
    // LibraryError("Error reading json doc from: " + url).
    nlohmann::json load_json(const std::string& url) const;
    // The raw bytes of one address (a preview image), at most max_bytes, with
    // the extra header; throws LibraryError after the last failed attempt.
    std::string load_bytes(const std::string& url,
                           const std::pair<std::string, std::string>& header,
                           std::int64_t max_bytes) const;

    struct Listing {
        nlohmann::json items = nlohmann::json::array();
        std::optional<long long> total;
    };
    // Follows a paged listing from its first address, collecting the
    // `member` arrays. `noun` names the records in the log ("venue", "preset").
    // A page without the member (or, when required, without `total` on the
    // first page), a `nextURI` seen before, or more than `max_pages` pages,
    // fails the listing.
    Listing fetch_list(const std::string& first_url, const std::string& member,
                       const std::string& noun, bool total_required) const;

    const CloudReadRules& rules() const { return rules_; }

  private:
    std::string fetch_once(const std::string& url,
                           const std::pair<std::string, std::string>* header,
                           std::int64_t max_bytes) const;
    template <typename T>
    T with_retries(const std::string& url, const std::function<T()>& attempt) const;

    std::string component_;
    CloudReadRules rules_;
};

}  // namespace dravik
