#pragma once
// Read access to a series of values without copying it: gauges and charts
// read through this, whether the values live in a stored lap's vector or in
// the dashboard's live ring.
#include <cstddef>
#include <optional>
#include <vector>

namespace dravik {

class SeriesValues {
  public:
    virtual ~SeriesValues() = default;
    virtual std::size_t size() const = 0;
    // Index 0 is the oldest value; null for a missing value (and past the end).
    virtual std::optional<double> at(std::size_t index) const = 0;
};

// A fixed ring of the newest `capacity` values. Appending never allocates:
// the storage is taken once, at construction.
class RingSeries : public SeriesValues {
  public:
    explicit RingSeries(std::size_t capacity);
    std::size_t size() const override { return size_; }
    std::optional<double> at(std::size_t index) const override;
    std::size_t capacity() const { return slots_.size(); }
    // Appends one value; returns true when the oldest value was dropped for it.
    bool push(std::optional<double> value);
    void clear() { head_ = size_ = 0; }

  private:
    std::vector<std::optional<double>> slots_;
    std::size_t head_ = 0;  // slot of the oldest value
    std::size_t size_ = 0;
};

}  // namespace dravik
