#pragma once
// Turns the sparse lines of a log file (a channel has a value only where it
// was sampled) into dense rows:
// - values missing before a column's first value take that first value
//   (back-fill): -, -, 5 gives 5, 5, 5;
// - values missing after a value take that value (carry forward):
//   3, -, -, -, 7 gives 3, 3, 3, 3, 7.
// Each column keeps a pending queue (values not settled yet) and a ready queue
// (settled values); a row is emitted when every column has a settled value, so
// memory stays bounded by the longest gap of any column.
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace dravik {

class LogGapFiller {
  public:
    using Value = std::optional<double>;
    using Row = std::vector<Value>;

    // A column's value settled before the column's first value was seen.
    static bool is_unknown(const Value& v) { return v && std::isnan(*v); }

    // deferred: columns whose leading gap (the nulls before their first value)
    // is not held back. Each such null is settled at once as an unknown value
    // (NaN) so that rows keep flowing; when the column's first value arrives it
    // is reported by take_resolved() (the caller fills the rows it already took)
    // and replaces the unknowns still queued. A column that never gets a value
    // leaves its unknowns in place (null). Without this, a column that stays
    // empty would hold every row of the file in memory.
    explicit LogGapFiller(std::size_t columns, std::vector<bool> deferred = {})
        : pending_(columns), ready_(columns), leading_(std::move(deferred)) {
        leading_.resize(columns, false);
    }

    std::size_t columns() const { return pending_.size(); }
    // Adds one line's fields (at most columns(); the fields missing at the end
    // of a shorter line are empty, as if the line ended in commas). Returns
    // true and fills row when a row is ready; at most one row per line.
    bool add_line(const Row& fields, Row& row);
    // End of the file: pending values are carried forward and settled.
    void finish();
    // After finish(): the remaining rows, one per call.
    bool next_row(Row& row) { return take_row(row); }

    // (column, first value) of deferred columns whose first value arrived
    // since the last call.
    std::vector<std::pair<std::size_t, double>> take_resolved() {
        return std::exchange(resolved_, {});
    }

  private:
    // First in, first out over one vector: a column's queue takes and gives
    // one value per line, so its storage is reused rather than allocated in
    // blocks as a deque does.
    class Queue {
      public:
        bool empty() const { return head_ == items_.size(); }
        std::size_t size() const { return items_.size() - head_; }
        Value& front() { return items_[head_]; }
        Value& back() { return items_.back(); }
        Value& operator[](std::size_t i) { return items_[head_ + i]; }
        Value* begin() { return items_.data() + head_; }
        Value* end() { return items_.data() + items_.size(); }
        void push_back(const Value& v) { items_.push_back(v); }
        void pop_front() {
            if (++head_ < items_.size()) {
                // Taken values are dropped once they are half the storage.
                if (head_ >= 64 && head_ * 2 >= items_.size()) {
                    items_.erase(items_.begin(),
                                 items_.begin() + static_cast<std::ptrdiff_t>(head_));
                    head_ = 0;
                }
                return;
            }
            clear();
        }
        void clear() {
            items_.clear();
            head_ = 0;
        }

      private:
        std::vector<Value> items_;
        std::size_t head_ = 0;
    };

    bool take_row(Row& row);
    std::vector<Queue> pending_;
    std::vector<Queue> ready_;
    std::vector<bool> leading_;  // deferred column still before its first value
    std::vector<std::pair<std::size_t, double>> resolved_;
};

}  // namespace dravik
