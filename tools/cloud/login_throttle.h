#pragma once
// Slows down password guessing at "/oauth/token": after `limit` failed
// log-ins for one account, or from one address, each within `lockout_ms` of
// the one before, further attempts for it are refused until `lockout_ms`
// after the last failure (the right password too). A successful log-in
// clears its account's and its address's count.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace dravik::cloud {

class LoginThrottle {
  public:
    LoginThrottle(int limit, int lockout_ms);
    // Seconds (at least 1) until this account and address may try again; 0: now.
    std::int64_t wait_seconds(const std::string& account, const std::string& address);
    void failed(const std::string& account, const std::string& address);
    void succeeded(const std::string& account, const std::string& address);

  private:
    using Clock = std::chrono::steady_clock;
    struct Failures {
        int count = 0;
        Clock::time_point last;
    };
    using Table = std::map<std::string, Failures>;
    std::int64_t wait_for(const Table& table, const std::string& key, Clock::time_point now) const;
    void count(Table& table, const std::string& key, Clock::time_point now);

    int limit_;
    Clock::duration lockout_;
    std::mutex mutex_;
    Table accounts_, addresses_;  // any name tried, known or not: the answer must not tell
};

}  // namespace dravik::cloud
