/*
 * Fetches JSON documents, raw bytes and paged listings over HTTP, blocking the calling thread
 * until done. fetch_once makes a single request and reports failures as exceptions; with_retries
 * catches them, logs them, pauses and tries again, and finally throws a LibraryError. load_json
 * and load_bytes join the two, and fetch_list calls load_json page by page. No state is kept
 * between calls apart from the component name and the rules.
 */
#include "library/cloud_json_reader.h"

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "cloud/http_client.h"
#include "core/gzip.h"
#include "core/json_reader.h"
#include "core/logging.h"

namespace dravik {
namespace {

// 64 MiB, applied to the body as received and passed on as the limit for unpacking it.
constexpr std::int64_t kMaxJsonBytes = 64LL * 1024 * 1024;

std::string lower(std::string s) {
    // std::tolower is undefined for negative values, which a plain char can hold, hence the cast
    // to unsigned char.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool is_web_address(const std::string& url) {
    const std::string l = lower(url.substr(0, 8));
    return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

std::string CloudJsonReader::fetch_once(const std::string& url,
                                        const std::pair<std::string, std::string>* header,
                                        std::int64_t max_bytes) const {
    if (!is_web_address(url)) throw std::runtime_error("not an http(s) address");
    HttpRequest request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}, {"Accept-encoding", "gzip"}};
    if (header) request.headers.push_back(*header);
    request.timeout_ms = rules_.timeout_ms;
    request.max_body_bytes = max_bytes;
    // Shared with the callback because this function may give up and return before the answer
    // comes; a late answer then still finds a live promise.
    auto promise = std::make_shared<std::promise<HttpResponse>>();
    auto future = promise->get_future();
    HttpClient::instance().send(request,
                                [promise](HttpResponse r) { promise->set_value(std::move(r)); });
    // The client's own time-out ends the request; the margin only guards against a lost answer.
    if (future.wait_for(std::chrono::milliseconds(rules_.timeout_ms + 5000)) !=
        std::future_status::ready)
        throw std::runtime_error("no answer");
    HttpResponse response = future.get();
    // An answer cut off (too large) keeps its status, so the error is checked too.
    if (response.status == 0 || response.error_kind != HttpErrorKind::none)
        throw std::runtime_error(response.error.empty() ? "no answer" : response.error);
    if (response.status != 200)
        throw std::runtime_error("HTTP status " + std::to_string(response.status));
    std::string body = std::move(response.body);
    // The header alone isn't enough: a body without the gzip signature bytes is returned as it
    // came.
    if (lower(response.header("Content-Encoding")) == "gzip" && body.size() >= 2 &&
        static_cast<unsigned char>(body[0]) == 0x1f && static_cast<unsigned char>(body[1]) == 0x8b)
        body = gunzip(body, static_cast<std::size_t>(max_bytes));
    return body;
}

// Makes at least one attempt, and treats anything derived from std::exception as a failed one. The
// cause goes to the log, while the final LibraryError names just the address. By default the waits
// can add up to 3 x 35 s plus 2 pauses of 1 s, or 107 s.
template <typename T>
T CloudJsonReader::with_retries(const std::string& url, const std::function<T()>& attempt) const {
    for (int i = 1;; ++i) {
        try {
            return attempt();
        } catch (const std::exception& e) {
            log::warning("{}: Failed to read: from {} : {}", component_, url, e.what());
            // An address with the wrong scheme would fail the same way again, so it isn't retried.
            if (i >= rules_.attempts || !is_web_address(url)) break;
            log::info("{}: retrying in {} seconds...", component_, rules_.retry_delay_ms / 1000.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(rules_.retry_delay_ms));
        }
    }
    throw LibraryError("Error reading json doc from: " + url);
}

nlohmann::json CloudJsonReader::load_json(const std::string& url) const {
    return with_retries<nlohmann::json>(url, [&] {
        const std::string body = fetch_once(url, nullptr, kMaxJsonBytes);
        // Parsing belongs to the attempt, so an exception from a garbled body also leads to a new
        // download.
        return read_json(body);
    });
}

std::string CloudJsonReader::load_bytes(const std::string& url,
                                        const std::pair<std::string, std::string>& header,
                                        std::int64_t max_bytes) const {
    return with_retries<std::string>(url, [&] { return fetch_once(url, &header, max_bytes); });
}

// Items keep the order of the pages, and duplicates are not removed. A failure on a later page
// throws away what was gathered before it. An empty first address returns an empty listing without
// a total, even when total_required is set.
CloudJsonReader::Listing CloudJsonReader::fetch_list(const std::string& first_url,
                                                     const std::string& member,
                                                     const std::string& noun,
                                                     bool total_required) const {
    Listing out;
    std::set<std::string> seen;
    std::string url = first_url;
    bool first = true;
    while (!url.empty()) {
        // Without this check, pages that link back to each other would be fetched again and again
        // up to the page limit.
        if (!seen.insert(url).second)
            throw LibraryError("The " + noun + " list repeats a page: " + url);
        // The current page is already counted in seen: with a limit of 10000, page 10000 is
        // fetched and the next one throws.
        if (static_cast<int>(seen.size()) > rules_.max_pages)
            throw LibraryError("The " + noun + " list has more than " +
                               std::to_string(rules_.max_pages) + " pages; stopped before " + url);
        log::info("{}: Fetching {} data: {}", component_, noun, url);
        const nlohmann::json page = load_json(url);
        // Logs the whole page and returns the error for the caller to throw. It reads url by
        // reference, so it has to be used before url is cleared below.
        auto malformed = [&](const std::string& problem) {
            log::error("{}: Malformed venue JSON from url {}; json =  {} {}", component_, url,
                       page.dump(), problem);
            return LibraryError("Malformed venue JSON from url " + url + ": " + problem);
        };
        if (!page.is_object()) throw malformed("not a JSON object");
        if (first) {
            auto total = page.find("total");
            // A total that is not an integer counts as missing, which is an error only when the
            // total is required.
            if (total != page.end() && total->is_number_integer())
                out.total = total->get<long long>();
            else if (total_required)
                throw malformed("no total");
        }
        auto items = page.find(member);
        if (items == page.end() || !items->is_array())
            throw malformed(member == "venues" ? "Venue list JSON: could not get venue list"
                                               : "no " + member);
        for (const auto& item : *items) out.items.push_back(item);
        // Left empty when there is no nextURI text, which ends the loop.
        url.clear();
        if (auto next = page.find("nextURI"); next != page.end() && next->is_string())
            url = next->get<std::string>();
        first = false;
    }
    return out;
}

}  // namespace dravik
