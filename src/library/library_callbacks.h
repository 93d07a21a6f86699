#pragma once
// Callbacks of the library loads and refreshes.
#include <functional>
#include <optional>
#include <string>

namespace dravik {

// Any of the three may be missing.
struct LibraryProgress {
    std::optional<long long> count;
    std::optional<long long> total;
    std::optional<std::string> message;
};
using LibraryProgressCallback = std::function<void(const LibraryProgress&)>;
using LibrarySuccessCallback = std::function<void()>;
using LibraryFailCallback = std::function<void(const std::string& error)>;

// What a refresh changed.
struct RefreshCounts {
    long long added = 0;
    long long changed = 0;
};

}  // namespace dravik
