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
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace dravik {

class LogGapFiller {
  public:
    using Value = std::optional<double>;
    using Row = std::vector<Value>;

    explicit LogGapFiller(std::size_t columns) : pending_(columns), ready_(columns) {}

    std::size_t columns() const { return pending_.size(); }
    // Adds one line's fields (at most columns(); a shorter line feeds the
    // leading columns only). Returns true and fills row when a row is ready;
    // at most one row per line.
    bool add_line(const Row& fields, Row& row);
    // End of the file: pending values are carried forward and settled.
    void finish();
    // After finish(): the remaining rows, one per call.
    bool next_row(Row& row) { return take_row(row); }

  private:
    bool take_row(Row& row);
    std::vector<std::deque<Value>> pending_;
    std::vector<std::deque<Value>> ready_;
};

}  // namespace dravik
