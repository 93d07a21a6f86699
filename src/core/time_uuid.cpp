/*
 * Builds a time-based id from a timestamp and 62 random bits, so two ids for the same moment are
 * very unlikely to collide.
 */
#include "core/time_uuid.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>

namespace dravik {

std::string time_uuid_hex(std::int64_t micros) {
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    std::uint64_t low = 0;
    {
        // Each draw changes the shared generator, so threads must take turns.
        std::lock_guard lock(mutex);
        low = random();
    }
    // For 0 the ticks are 0x01B21DD213814000 and the id starts with 13814000, 1dd2, 11b2: the low
    // 32 bits, the next 16, then the top 12 behind the version digit 1.
    const std::uint64_t ticks = static_cast<std::uint64_t>(micros) * 10 + 0x01B21DD213814000ULL;
    char id[33];
    std::snprintf(id, sizeof id, "%08x%04x%04x%04x%012llx",
                  static_cast<unsigned>(ticks & 0xFFFFFFFFu),
                  static_cast<unsigned>((ticks >> 32) & 0xFFFF),
                  static_cast<unsigned>(((ticks >> 48) & 0x0FFF) | 0x1000),
                  static_cast<unsigned>((low & 0x3FFF) | 0x8000),
                  static_cast<unsigned long long>((low >> 16) & 0xFFFFFFFFFFFFULL));
    return id;
}

std::string time_uuid_hex() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return time_uuid_hex(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

}  // namespace dravik
