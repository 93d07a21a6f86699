#pragma once
// What the session import reads a log through, whatever the log's format: the
// channels first, then rows of values. Our own text log is one source, other
// loggers' files (store/foreign) are others; every source goes through the one
// importer, so the import rules (one transaction, gaps filled, nothing stored
// on failure) are the same for all of them.
#include <optional>
#include <string>
#include <vector>

#include "store/datastore_records.h"

namespace dravik {

// The importer's side, fed by a source in this order: begin(), add() per
// line, then optionally final_channels(). Each call may throw; the import
// then stores nothing.
class DatalogRows {
  public:
    using Fields = std::vector<std::optional<double>>;
    virtual ~DatalogRows() = default;

    // The channels, once, before the first line. Their names are checked as
    // a log header's are.
    virtual void begin(std::vector<DatalogChannel> channels) = 0;
    // One line: a value or nothing per channel in the order of begin(); a
    // shorter line leaves the channels at its end empty.
    virtual void add(const Fields& fields) = 0;
    // How far the source has read, 0 to 100.
    virtual void progress(double percent) = 0;
    // After the last line, for a source that learns the ranges and rates only
    // from its rows: the channels of begin() with their final ranges and rates.
    virtual void final_channels(const std::vector<DatalogChannel>& channels) = 0;
};

class DatalogSource {
  public:
    virtual ~DatalogSource() = default;
    // Where the rows come from (a file), for the store's log.
    virtual const std::string& origin() const = 0;
    // Reads the whole log into rows. Throws when the log cannot be imported.
    virtual void read(DatalogRows& rows) = 0;
};

// Our own text log: a header line of "name"|"units"|min|max|rate fields, then
// one line of comma-separated values per instant. A line that cannot be read
// is skipped with a warning.
class TextLogSource final : public DatalogSource {
  public:
    explicit TextLogSource(std::string path) : path_(std::move(path)) {}
    const std::string& origin() const override { return path_; }
    void read(DatalogRows& rows) override;

  private:
    std::string path_;
};

}  // namespace dravik
