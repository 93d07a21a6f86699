#pragma once
// "Sector Times": a table of the selected laps, each lap's sector times and
// its lap time, the best of each column among them marked, and what the lap
// could have been: "Best sectors" (the sum of the session's best sector
// times) and "Best rolling" (its fastest stretch one lap long). The times come
// from the session's rows, read off the GUI thread through the context.
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dash/sector_table.h"
#include "ui/gauges/base_gauge.h"

namespace dravik::ui {

class SectorTimesGauge : public BaseGauge {
    Q_OBJECT
  public:
    explicit SectorTimesGauge(QWidget* parent = nullptr);

    void add_results(const std::vector<std::string>& channels, const Results& results) override;
    void remove_channel(const std::string& channel, const SourceRef& source) override;
    void clear_data(const SourceRef& source) override;

    struct Cell {
        QString text;
        bool best = false;  // the best of its column among the listed laps
    };
    struct Row {
        SourceRef source;
        QString label;            // "Lap 3"
        std::vector<Cell> cells;  // each sector, then the lap time
        QColor color;
    };
    // "Lap", "S1", ..., "Lap time".
    const std::vector<QString>& header() const { return header_; }
    const std::vector<Row>& rows() const { return rows_; }
    // "Best sectors" and "Best rolling" with their times, per session listed.
    struct Total {
        QString label, text;
        std::optional<double> seconds;
    };
    const std::vector<Total>& totals() const { return totals_; }
    // What the table says instead of rows, empty when it has some.
    QString hint() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void ask_for_tables();
    void rebuild();

    std::map<std::int64_t, std::shared_ptr<const SectorTable>> tables_;
    // Each session's latest request: an answer to an older one (read before
    // a recalculation) is stale and dropped.
    std::map<std::int64_t, unsigned> asked_;
    unsigned requests_ = 0;
    std::vector<QString> header_;
    std::vector<Row> rows_;
    std::vector<Total> totals_;
    // Answers that arrive after the gauge is gone reach nothing.
    std::shared_ptr<SectorTimesGauge*> self_ = std::make_shared<SectorTimesGauge*>(this);
};

}  // namespace dravik::ui
