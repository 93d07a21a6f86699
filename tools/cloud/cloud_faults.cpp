/*
 * Parses control commands into four fault slots and tells each request which of them apply to it.
 * A command replaces the whole slot of its kind, so a second "status" does not add to the first.
 * take() reads the slots and counts down the limited ones, under the same mutex as command().
 */
#include "cloud/cloud_faults.h"

#include <sstream>
#include <vector>

namespace dravik::cloud {
namespace {

// The whole word must be a number: "50x" stops stoi after two of three characters and is refused.
bool to_int(const std::string& text, int& out) {
    try {
        std::size_t used = 0;
        out = std::stoi(text, &used);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string CloudFaults::command(const std::string& line, bool& expire_tokens) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) return "ERROR empty command";
    std::lock_guard lock(mutex_);
    const std::string& name = w[0];
    // Gives an empty string when the word is missing or is no path; matches() takes that as every
    // path.
    auto path_at = [&](std::size_t i) {
        return w.size() > i && w[i][0] == '/' ? w[i] : std::string();
    };
    if (name == "slow") {
        int ms = 0;
        if (w.size() < 2 || !to_int(w[1], ms) || ms < 0 || ms > 600000)
            return "ERROR usage: slow MS [PATH]";
        // 0 ms leaves nothing remaining, so active() turns false and the fault is off.
        slow_ = {path_at(2), ms == 0 ? 0 : -1, ms};
        return "OK slow " + std::to_string(ms);
    }
    if (name == "status") {
        int code = 0, count = -1;
        if (w.size() < 2 || !to_int(w[1], code) || code < 100 || code > 599)
            return "ERROR usage: status CODE [PATH] [COUNT]";
        const std::string path = path_at(2);
        // "status 503 2" has its count in word 2, "status 503 /api 2" in word 3.
        const std::size_t count_at = path.empty() ? 2 : 3;
        if (w.size() > count_at && (!to_int(w[count_at], count) || count < 1))
            return "ERROR bad COUNT";
        status_ = {path, count, code};
        return "OK status " + std::to_string(code);
    }
    if (name == "malformed") {
        int count = -1;
        const std::string path = path_at(1);
        const std::size_t count_at = path.empty() ? 1 : 2;
        if (w.size() > count_at && (!to_int(w[count_at], count) || count < 1))
            return "ERROR bad COUNT";
        malformed_ = {path, count, 0};
        return "OK malformed";
    }
    if (name == "drop") {
        drop_ = {path_at(1), -1, 0};
        return "OK drop";
    }
    if (name == "clear") {
        slow_ = status_ = malformed_ = drop_ = Counted{};
        return "OK clear";
    }
    if (name == "expire-tokens") {
        // Only raises the flag; the caller owns the tokens and must pass it in as false.
        expire_tokens = true;
        return "OK expire-tokens";
    }
    return "ERROR unknown command " + name;
}

CloudFaults::Action CloudFaults::take(const std::string& path) {
    std::lock_guard lock(mutex_);
    Action a;
    // A count of 2 serves two matching requests and then rests at 0, inactive; -1 is not counted
    // down.
    auto use = [&](Counted& c) {
        if (!c.active() || !matches(c.path, path)) return false;
        if (c.remaining > 0) --c.remaining;
        return true;
    };
    if (slow_.active() && matches(slow_.path, path)) a.delay_ms = slow_.value;
    if (use(status_)) a.status = status_.value;
    if (use(malformed_)) a.malformed = true;
    if (drop_.active() && matches(drop_.path, path)) a.drop = true;
    return a;
}

}  // namespace dravik::cloud
