/*
 * Keeps the newest values in a fixed ring: head_ marks the oldest slot, and reads and writes wrap
 * round from it.
 */
#include "live/series.h"

namespace dravik {

// A capacity of 0 becomes 1, as the modulo by slots_.size() needs a divisor other than zero.
RingSeries::RingSeries(std::size_t capacity) : slots_(capacity == 0 ? 1 : capacity) {}

std::optional<double> RingSeries::at(std::size_t index) const {
    if (index >= size_) return std::nullopt;
    // With 4 slots and head_ 3, index 2 is slot (3 + 2) % 4 = 1.
    return slots_[(head_ + index) % slots_.size()];
}

bool RingSeries::push(std::optional<double> value) {
    if (size_ < slots_.size()) {
        slots_[(head_ + size_) % slots_.size()] = value;
        ++size_;
        return false;
    }
    slots_[head_] = value;
    head_ = (head_ + 1) % slots_.size();
    return true;
}

}  // namespace dravik
