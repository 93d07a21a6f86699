// libFuzzer target for the log importer's gap filler: for any sparse table
// (any column count, lines shorter than the header, columns whose leading gap
// is deferred), the streamed rows must equal a plain fill done on the whole
// table at once: carry each value forward, back-fill a column's leading gap
// with its first value, leave a column with no value empty.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "store/log_gap_filler.h"

using dravik::LogGapFiller;
using Row = LogGapFiller::Row;

namespace {

std::vector<Row> reference_fill(const std::vector<Row>& lines, std::size_t columns) {
    std::vector<Row> rows(lines.size(), Row(columns));
    for (std::size_t c = 0; c < columns; ++c) {
        std::optional<double> first, last;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& v = c < lines[i].size() ? lines[i][c] : std::optional<double>();
            if (v) {
                last = v;
                if (!first) first = v;
            }
            rows[i][c] = last;
        }
        for (std::size_t i = 0; i < lines.size() && !rows[i][c]; ++i) rows[i][c] = first;
    }
    return rows;
}

bool same(const std::optional<double>& a, const std::optional<double>& b) {
    const bool a_empty = !a || std::isnan(*a);
    const bool b_empty = !b || std::isnan(*b);
    return a_empty == b_empty && (a_empty || *a == *b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t columns = 1 + data[0] % 8;
    std::vector<bool> deferred(columns);
    for (std::size_t c = 0; c < columns; ++c) deferred[c] = (data[1] >> c) & 1;

    // Each line: a field count, then that many fields (a byte below 128 is an empty field).
    std::vector<Row> lines;
    for (std::size_t pos = 2; pos < size;) {
        const std::size_t count = data[pos++] % (columns + 1);
        Row line;
        for (std::size_t f = 0; f < count && pos < size; ++f, ++pos)
            line.push_back(data[pos] < 128 ? std::optional<double>()
                                           : std::optional<double>(data[pos]));
        lines.push_back(line);
    }

    LogGapFiller filler(columns, deferred);
    std::vector<Row> rows;
    Row row;
    auto take_resolved = [&] {
        for (const auto& [c, first] : filler.take_resolved())
            for (auto& r : rows)
                if (LogGapFiller::is_unknown(r[c])) r[c] = first;
    };
    for (const auto& line : lines) {
        if (filler.add_line(line, row)) rows.push_back(row);
        take_resolved();
    }
    filler.finish();
    while (filler.next_row(row)) rows.push_back(row);
    take_resolved();

    const auto expected = reference_fill(lines, columns);
    if (rows.size() != expected.size()) std::abort();
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t c = 0; c < columns; ++c)
            if (!same(rows[i][c], expected[i][c])) std::abort();
    return 0;
}
