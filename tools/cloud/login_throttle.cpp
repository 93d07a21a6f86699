#include "cloud/login_throttle.h"

#include <algorithm>

namespace dravik::cloud {
namespace {

// Past this many names tried, the ones whose failures are too long ago are
// dropped (then any), so a flood of made-up names stays bounded.
constexpr std::size_t kMaxTracked = 4096;
// Longer names than any e-mail address are kept by their start only.
constexpr std::size_t kMaxNameBytes = 320;

std::string key_of(const std::string& name) { return name.substr(0, kMaxNameBytes); }

}  // namespace

LoginThrottle::LoginThrottle(int limit, int lockout_ms)
    : limit_(std::max(1, limit)), lockout_(std::chrono::milliseconds(std::max(0, lockout_ms))) {}

std::int64_t LoginThrottle::wait_for(const Table& table, const std::string& key,
                                     Clock::time_point now) const {
    const auto it = table.find(key);
    if (it == table.end() || it->second.count < limit_) return 0;
    const auto left = it->second.last + lockout_ - now;
    if (left <= Clock::duration::zero()) return 0;
    return std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::seconds>(left).count());
}

std::int64_t LoginThrottle::wait_seconds(const std::string& account, const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    return std::max(wait_for(accounts_, key_of(account), now), wait_for(addresses_, address, now));
}

void LoginThrottle::count(Table& table, const std::string& key, Clock::time_point now) {
    if (table.size() >= kMaxTracked) {
        for (auto it = table.begin(); it != table.end();)
            it = it->second.last + lockout_ <= now ? table.erase(it) : std::next(it);
        while (table.size() >= kMaxTracked) table.erase(table.begin());
    }
    Failures& f = table[key];
    if (f.last + lockout_ <= now) f.count = 0;  // the earlier failures are too long ago
    ++f.count;
    f.last = now;
}

void LoginThrottle::failed(const std::string& account, const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    count(accounts_, key_of(account), now);
    count(addresses_, address, now);
}

void LoginThrottle::succeeded(const std::string& account, const std::string& address) {
    std::lock_guard lock(mutex_);
    accounts_.erase(key_of(account));
    addresses_.erase(address);
}

}  // namespace dravik::cloud
