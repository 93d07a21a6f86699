// The dashboard's live buffer at the bus rate: heap allocations per cycle
// once warm (counted by replacing operator new) and the time of one append,
// for 100 channels.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "dash/live_buffer.h"

namespace {
std::atomic<long long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main() {
    using namespace dravik;
    ChannelMetaMap meta;
    ChannelValueMap sample;
    for (int c = 0; c < 100; ++c) {
        const std::string name = "Channel" + std::to_string(c);
        meta.insert_or_assign(name, ChannelMeta(name));
        if (c % 10) sample.insert_or_assign(name, c);  // a tenth never sampled
    }
    LiveBuffer buffer;
    buffer.update_meta(meta);
    for (int i = 0; i < 600; ++i) buffer.append(sample);  // warm-up: the buffer is full

    const long long before = allocations.load();
    const auto start = std::chrono::steady_clock::now();
    std::size_t rows = 0;
    for (int i = 0; i < 1000; ++i) {
        for (auto& [name, value] : sample) value += 1;
        rows += buffer.append(sample).appended;
    }
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    const long long allocated = allocations.load() - before;
    std::printf(
        "live buffer, 100 channels: 1000 cycles after warm-up, %lld heap allocations, %.2f us per "
        "append, "
        "%.3f %% of a core at 50 cycles/s (%zu rows)\n",
        allocated, us / 1000, us / 1000 * 50 / 1e6 * 100, rows);
    return 0;
}
