/*
 * Settles each column on its own and puts a row together once no ready queue is empty. add_line()
 * adds a field to the column's pending queue; when a value arrives, the fields before it are
 * filled and move to the ready queue. finish() settles what is left, and next_row() must then be
 * called until it returns false.
 */
#include "store/log_gap_filler.h"

namespace dravik {

bool LogGapFiller::add_line(const Row& fields, Row& row) {
    // Every column takes a value from every line: a column left out would
    // fall one instant behind the others.
    for (std::size_t c = 0; c < pending_.size(); ++c) {
        const Value field = c < fields.size() ? fields[c] : Value();
        auto& pending = pending_[c];
        if (leading_[c]) {
            if (!field) {
                ready_[c].push_back(std::nan(""));
                continue;
            }
            leading_[c] = false;
            for (auto& v : ready_[c])
                if (is_unknown(v)) v = field;
            resolved_.emplace_back(c, *field);
        }
        pending.push_back(field);
        if (pending.size() < 2 || !pending.back()) continue;
        const Value newest = pending.back();
        if (!pending.front()) {
            for (auto& v : pending) v = newest;  // the start of the file: back-fill
        } else if (pending.size() > 2) {
            const Value oldest = pending.front();
            for (std::size_t i = 1; i + 1 < pending.size(); ++i)
                pending[i] = oldest;  // carry forward
        }
        auto& ready = ready_[c];
        // The newest value stays behind because nulls after it may need it: 3, 4 releases 3 and
        // keeps 4.
        while (pending.size() > 1) {
            ready.push_back(pending.front());
            pending.pop_front();
        }
    }
    return take_row(row);
}

void LogGapFiller::finish() {
    for (std::size_t c = 0; c < pending_.size(); ++c) {
        auto& pending = pending_[c];
        if (pending.empty()) continue;
        // The front is the column's last value with only nulls after it, or null if no value ever
        // came; the nulls then stay null.
        const Value oldest = pending.front();
        for (std::size_t i = 0; i < pending.size(); ++i) ready_[c].push_back(oldest);
        pending.clear();
    }
}

bool LogGapFiller::take_row(Row& row) {
    if (ready_.empty()) return false;
    for (const auto& ready : ready_)
        if (ready.empty()) return false;
    row.resize(ready_.size());
    for (std::size_t c = 0; c < ready_.size(); ++c) {
        row[c] = ready_[c].front();
        ready_[c].pop_front();
    }
    return true;
}

}  // namespace dravik
