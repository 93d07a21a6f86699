#pragma once
// The session database: schema migration, the channel catalogue, sessions,
// samples, laps and per-lap statistics, row queries, and log-file import and
// export. One SQLite connection is shared by every thread; ConnectionLock
// serialises it (see connection_lock.h).
#include <atomic>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "live/channel_meta.h"
#include "live/ordered_map.h"
#include "live/sample_aggregates.h"
#include "store/connection_lock.h"
#include "store/data_set.h"
#include "store/datalog_rows.h"
#include "store/datastore_exception.h"
#include "store/datastore_records.h"
#include "store/filter.h"
#include "store/sqlite_db.h"

namespace dravik {

class DataStore {
  public:
    static constexpr int MAX_SAMPLE_RATE = 1000;
    static const std::vector<std::string> SYSTEM_CHANNELS;       // Interval, Utc
    static const std::vector<std::string> EXTRA_INDEX_CHANNELS;  // CurrentLap

    // base_dir: the folder holding resource/datastore/migrations.
    explicit DataStore(std::string base_dir);
    virtual ~DataStore();
    DataStore(const DataStore&) = delete;
    DataStore& operator=(const DataStore&) = delete;

    // ---- opening ----
    // for_reading: when the file's schema is current it is opened read-only
    // and opening writes nothing, so it neither waits for another process's
    // import nor fails on a file it may not write; laps missing from the lap
    // table are then derived without being stored. Otherwise (a new or older
    // file) it is opened as with read_write. Every failure names the file.
    enum class Access { read_write, for_reading };
    void open_db(const std::string& path, Access access = Access::read_write);
    void close();
    bool is_open() const { return is_open_; }
    bool is_read_only() const { return read_only_; }
    std::string current_status_message() const;
    const std::string& db_path() const { return db_path_; }

    // ---- channels ----
    std::vector<DatalogChannel> channel_list() const;
    bool channel_exists(const std::string& name) const;
    DatalogChannel get_channel(const std::string& name) const;
    std::vector<DatalogChannel> get_channel_list(
        std::optional<std::int64_t> session_id = std::nullopt);

    // ---- sessions ----
    std::int64_t create_session(const std::string& name, const std::string& notes = "");
    // Creates the session and registers its channels (adding columns for new
    // ones). The channel rows are committed here too, so a session never lists
    // its data without its channels.
    std::int64_t init_session(const std::string& name,
                              const OrderedMap<ChannelMeta>* channel_metas = nullptr,
                              const std::string& notes = "");
    void update_session(const Session& session);
    virtual void delete_session(std::int64_t session_id);
    std::vector<Session> get_sessions();
    std::optional<Session> get_session_by_id(std::int64_t session_id,
                                             const std::vector<Session>* sessions = nullptr);

    // ---- samples (live recording) ----
    // Columns named by the map keys; not committed. The calling thread keeps
    // the connection until it commits or rolls back.
    void insert_sample_nocommit(
        const std::vector<std::pair<std::string, std::optional<double>>>& sample,
        std::int64_t session_id);
    void commit();
    void rollback();
    // Gives the session the channels it does not list yet (a column where
    // the table lacks one, and a channel row), inside the calling thread's
    // open transaction: a rollback undoes them with the samples.
    void add_session_channels_nocommit(std::int64_t session_id,
                                       const std::vector<DatalogChannel>& channels);

    // ---- laps and per-lap statistics ----
    void add_lap_aggregates(std::int64_t session_id, std::optional<double> current_lap,
                            const SampleAggregates& aggregates,
                            sql::Connection* connection = nullptr);
    std::vector<LapAggregate> get_lap_aggregates(std::int64_t session_id,
                                                 const std::string& channel_name);
    virtual LapMap update_laps(std::int64_t session_id);
    void update_laps_all_sessions();
    LapMap get_laps(std::int64_t session_id);
    bool session_has_laps(std::int64_t session_id);

    // ---- rows ----
    DataSet query(const std::vector<std::int64_t>& sessions,
                  const std::vector<std::string>& channels = {},
                  const Filter* data_filter = nullptr);
    // Each entry: the new values of the named channels in order, then the datapoint id.
    void update_datapoint(const std::vector<std::string>& channels,
                          const std::vector<std::vector<double>>& values);

    // ---- summary queries ----
    std::optional<double> get_channel_min(const std::string& channel,
                                          const std::vector<int>& laps = {},
                                          const std::vector<std::int64_t>& sessions = {});
    std::optional<double> get_channel_max(const std::string& channel,
                                          const std::vector<int>& laps = {},
                                          const std::vector<std::int64_t>& sessions = {});
    std::optional<double> get_channel_average(const std::string& channel,
                                              const std::vector<int>& laps = {},
                                              const std::vector<std::int64_t>& sessions = {});
    // With extra channels: the aggregate followed by the extra channels' values
    // (for MIN and MAX, those of the row holding the extreme).
    std::vector<std::optional<double>> get_channel_min(
        const std::string& channel, const std::vector<int>& laps,
        const std::vector<std::int64_t>& sessions, const std::vector<std::string>& extra_channels);
    std::vector<std::optional<double>> get_channel_max(
        const std::string& channel, const std::vector<int>& laps,
        const std::vector<std::int64_t>& sessions, const std::vector<std::string>& extra_channels);
    std::vector<std::optional<double>> get_channel_average(
        const std::string& channel, const std::vector<int>& laps,
        const std::vector<std::int64_t>& sessions, const std::vector<std::string>& extra_channels);
    std::pair<std::optional<double>, std::optional<double>> get_location_center(
        const std::vector<std::int64_t>& sessions);

    // ---- log files ----
    using ProgressFn = std::function<void(double percent)>;
    // Returns true to stop the export.
    using ExportProgressFn = std::function<bool(double percent)>;
    // A log in our own text format (store/datalog_rows.h: one of the sources).
    std::int64_t import_datalog(const std::string& path, const std::string& name,
                                const std::string& notes = "", const ProgressFn& progress_cb = {});
    // A log of any format as a new session, in one transaction: on any
    // failure, the source's included, nothing is stored.
    virtual std::int64_t import_rows(DatalogSource& source, const std::string& name,
                                     const std::string& notes = "",
                                     const ProgressFn& progress_cb = {});
    std::size_t export_session(std::int64_t session_id, std::ostream& export_file,
                               const ExportProgressFn& progress_callback = {});
    // Number of samples (rows) of a session.
    std::size_t sample_count(std::int64_t session_id);

    // Number of row queries run so far (what the caches save).
    std::size_t query_count() const { return query_count_.load(); }

    // Local wall-clock seconds since 1970 for "now", as stored in session.date.
    static double local_now();

  protected:
    friend class DataSet;

    // Holds the connection for one operation (see ConnectionLock).
    class Op {
      public:
        explicit Op(const DataStore& store, bool require_open = true);
        ~Op();
        Op(const Op&) = delete;
        Op& operator=(const Op&) = delete;

      private:
        const DataStore& store_;
    };

    sql::Connection& db() { return db_; }
    void begin_if_needed();
    void rollback_quietly();
    void set_status(const std::string& message);

  private:
    class RowImport;  // the importer behind import_rows

    bool open_read_only_if_current(const std::string& path);
    void open_read_write(const std::string& path);
    // commit false: the columns join the caller's open transaction.
    void add_channel_columns(const std::vector<DatalogChannel>& channels, bool commit = true);
    void drop_unused_channel_columns();
    // Inserts the session row in the open transaction; returns its id.
    std::int64_t insert_session_row(const std::string& name, const std::string& notes);
    std::vector<Lap> derive_laps(std::int64_t session_id);
    void insert_channel_rows(std::int64_t session_id, const std::vector<DatalogChannel>& channels);
    void rebuild_catalogue();
    void extended_migration();
    std::int64_t last_sequence(const char* table);
    std::vector<std::optional<double>> channel_aggregate(
        const char* function, const std::string& channel, const std::vector<int>& laps,
        const std::vector<std::int64_t>& sessions, const std::vector<std::string>& extra_channels);

    std::string base_dir_;
    std::string db_path_;
    sql::Connection db_;
    mutable ConnectionLock lock_;
    std::atomic<bool> is_open_{false};
    std::atomic<bool> read_only_{false};
    mutable std::mutex status_mutex_;
    std::string status_message_;
    // name -> entry; guarded by the connection lock.
    std::unordered_map<std::string, DatalogChannel> catalogue_;
    std::atomic<std::size_t> query_count_{0};
};

// Logs "Datastore: {} function took {} ms" when it goes out of scope.
class OperationTimer {
  public:
    explicit OperationTimer(const char* name);
    ~OperationTimer();

  private:
    const char* name_;
    std::int64_t start_;
};

}  // namespace dravik
