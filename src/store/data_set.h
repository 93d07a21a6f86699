#pragma once
// The result of a row query, read in pieces so that a whole session never has
// to sit in memory (the export streams it).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/sqlite_db.h"

namespace dravik {

class DataStore;

class DataSet {
  public:
    using Value = std::optional<double>;
    using Record = std::vector<Value>;

    DataSet(DataStore& store, sql::Statement statement);

    // Result column names in order ("session_id", then the channels).
    std::vector<std::string> channels;

    // The next count rows (all remaining rows when absent) by column.
    std::map<std::string, std::vector<Value>> fetch_columns(
        std::optional<std::size_t> count = std::nullopt);
    // The next count rows (all remaining when absent) as records in column order.
    std::vector<Record> fetch_records(std::optional<std::size_t> count = std::nullopt);
    // Reads one row into record; false at the end.
    bool next(Record& record);

  private:
    DataStore& store_;
    sql::Statement statement_;
    bool done_ = false;
};

}  // namespace dravik
