/*
 * Tests the log gap filler on its own, then the store's log import and session export end to end.
 * The filler tests push lines through add_line, then finish and drain it with next_row. The import
 * tests write a small text log, import it and read back columns, lap figures or raw tables, while
 * refusals are checked by their message and by no session being left. The export tests build
 * sessions through import_grid or direct inserts and compare the row count and text that come out.
 * The shared fixture supplies the store, and some tests open the same database through a second
 * connection to see or set up what the store's own calls do not cover.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "store/log_gap_filler.h"
#include "store_test_util.h"
#include "test_paths.h"

namespace dravik::test {
namespace {

// Feeds one column through the gap filler (with a dense second column) and
// returns the first column of the emitted rows.
Values fill_column(const Values& input) {
    LogGapFiller filler(2);
    LogGapFiller::Row row;
    Values out;
    // Counts up so that the second column has a value on each line, which leaves the first column
    // as the only source of gaps.
    double dense = 0;
    // A call yields at most one row, and none while rows must wait for a column's first value.
    for (const auto& v : input)
        if (filler.add_line({v, dense++}, row)) out.push_back(row[0]);
    // Each line that yielded no row leaves one queued. Without finish and this drain, a column
    // that starts with a gap would come back shorter than it went in.
    filler.finish();
    while (filler.next_row(row)) out.push_back(row[0]);
    return out;
}

// The filler changes values but neither adds nor drops rows, so input and output have equal
// length. A gap at the start takes the first later value, a later gap repeats the last one, and a
// column without a value stays null: null, null, 5, null, null, 8 becomes 5, 5, 5, 5, 5, 8.
TEST(LogGapFiller, BackFillsTheStartAndCarriesValuesForward) {
    const struct {
        Values in, out;
    } cases[] = {
        {{3.0, null, null, null, 7.0}, {3.0, 3.0, 3.0, 3.0, 7.0}},
        {{null, null, 5.0, null, null, 8.0}, {5.0, 5.0, 5.0, 5.0, 5.0, 8.0}},
        {{null, null, null, 5.0}, {5.0, 5.0, 5.0, 5.0}},
        {{null, null, null}, {null, null, null}},
        {{1.0, 2.0, null, null}, {1.0, 2.0, 2.0, 2.0}},
        {{4.0}, {4.0}},
    };
    for (const auto& c : cases) EXPECT_EQ(fill_column(c.in), c.out);
}

// Each channel is name, units, minimum, maximum and sample rate, split by bars, with commas
// between channels. The text ends in a line end, so data lines can be appended directly.
constexpr const char* kHeader =
    "\"Interval\"|\"ms\"|0|1000000|1000,\"Utc\"|\"ms\"|0|0|1000,\"Speed\"|\"mph\"|0|150|50,\"RPM\"|"
    "\"rpm\"|0|9000|10\n";

TEST(LogGapFiller, DeferredColumnsKeepRowsFlowingAndReportTheirFirstValue) {
    // The flags are per column: the first is deferred, so its rows may leave before its first
    // value is known, and the second is treated as usual.
    LogGapFiller filler(2, {true, false});
    LogGapFiller::Row row;
    std::vector<LogGapFiller::Row> rows;
    std::vector<std::pair<std::size_t, double>> resolved;
    const Values first = {null, null, null, null, 7.0, null};
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (filler.add_line({first[i], double(i)}, row)) rows.push_back(row);
        // Collected after each line and kept over the whole run, so the single entry expected
        // below also shows that a first value is reported only once. Each pair is the column index
        // and that value.
        for (const auto& r : filler.take_resolved()) resolved.push_back(r);
    }
    filler.finish();
    while (filler.next_row(row)) rows.push_back(row);
    ASSERT_EQ(rows.size(), 6u);
    // Rows left before the first value carry the unknown mark; those still
    // queued got the value; the rest is carried forward as usual.
    EXPECT_TRUE(LogGapFiller::is_unknown(rows[0][0]));
    EXPECT_EQ(rows[5][0], 7.0);
    EXPECT_EQ(rows[4][0], 7.0);
    EXPECT_EQ(resolved, (std::vector<std::pair<std::size_t, double>>{{0, 7.0}}));
    // The second column holds the line number, which proves that rows come out in input order with
    // none lost or doubled.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][1], double(i));
}

using ImportTest = StoreTest;

TEST_F(ImportTest, LeadingGapsSpanningLapsAreFilledInDataAndStatistics) {
    std::string log =
        "\"CurrentLap\"|\"\"|0|0|10,\"Interval\"|\"ms\"|0|1|1000,\"Late\"|\"\"|0|9|1,\"Never\"|"
        "\"\"|0|9|1\n";
    // Integer division puts rows 0 to 2 in lap 1, rows 3 to 5 in lap 2 and rows 6 and 7 in lap 3.
    // Late is first set in row 5, so the whole of lap 1 passes before it has a value, and lap 1's
    // statistics must still come out as 4.
    for (int i = 0; i < 8; ++i)
        log += std::to_string(1 + i / 3) + "," + std::to_string(i * 100) + "," +
               (i == 5   ? "4"
                : i == 7 ? "6"
                         : "") +
               ",\n";
    const auto id = store->import_datalog(write_log("late.log", log), "late");
    EXPECT_EQ(column(id, "Late"), (Values{4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 6.0}));
    EXPECT_EQ(column(id, "Never"), (Values(8, null)));
    const auto late = store->get_lap_aggregates(id, "Late");
    ASSERT_EQ(late.size(), 3u);
    EXPECT_EQ(late[0].min_value, 4.0);  // lap 1: back-filled
    EXPECT_EQ(late[0].avg_value, 4.0);
    EXPECT_EQ(late[2].max_value, 6.0);
    // Lap 3 holds row 6, carried forward as 4, and row 7 with 6, so the mean is (4 + 6) / 2 = 5.
    EXPECT_DOUBLE_EQ(*late[2].avg_value, 5.0);
    // A channel without any value still gets one aggregate per lap, although its column reads back
    // as null.
    const auto never = store->get_lap_aggregates(id, "Never");
    ASSERT_EQ(never.size(), 3u);
    EXPECT_EQ(never[1].max_value, 0.0);  // null counts as 0
}

TEST_F(ImportTest, FillsGapsAndSkipsBadLines) {
    // Nine data lines go in and six rows come out. A bad line is dropped whole, not just its bad
    // field, so instant 80 is missing from Interval and the gap filler sees nothing of either
    // line.
    const std::string path =
        write_log("gaps.log", std::string(kHeader) +
                                  "0,1000,,\n"
                                  "20,1020,,\n"
                                  "40,1040,5,\n"
                                  "60,1060,,\n"
                                  "80,1080,,x\n"   // non-numeric: skipped
                                  "80,1080,,,9\n"  // one field too many: skipped
                                  "\n"             // blank: no instant
                                  "100,1100,,\n"
                                  "120,1120,8,\r\n");
    std::vector<double> progress;
    const auto id =
        store->import_datalog(path, "gaps", "notes", [&](double p) { progress.push_back(p); });
    EXPECT_EQ(column(id, "Interval"), (Values{0.0, 20.0, 40.0, 60.0, 100.0, 120.0}));
    // Speed is first set at instant 40, so the two rows before it take 5, and 5 is repeated until
    // 8 arrives on the line that ends in CR LF.
    EXPECT_EQ(column(id, "Speed"), (Values{5.0, 5.0, 5.0, 5.0, 5.0, 8.0}));
    EXPECT_EQ(column(id, "RPM"), (Values{null, null, null, null, null, null}));
    // Progress must be reported at least once, never fall and never pass 100. The test does not
    // require it to end at exactly 100.
    ASSERT_FALSE(progress.empty());
    EXPECT_LE(progress.back(), 100.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    const auto session = store->get_session_by_id(id);
    EXPECT_EQ(session->name, "gaps");
    EXPECT_EQ(session->notes, "notes");
    EXPECT_EQ(store->get_laps(id).size(), 1u);  // no lap data: lap 1
}

TEST_F(ImportTest, LinesReadAsAnEditorShowsThem) {
    // Has no line end of its own, so each case can pick the one it tests.
    const std::string header = "\"Interval\"|\"ms\"|0|1|1000,\"A\"|\"\"|0|9|10,\"B\"|\"\"|0|9|10";
    // In the case with short lines at the start, the line "0" sets neither A nor B: A takes 2 from
    // the second line and B takes 30 from the third, the first to hold one.
    const struct {
        const char* what;
        std::string text;
        Values interval, a, b;
    } cases[] = {
        // Missing trailing fields are empty values, as if the line ended in commas.
        {"short line",
         header + "\n0,1,10\n20,2\n40,3,30\n60,4,40\n",
         {0.0, 20.0, 40.0, 60.0},
         {1.0, 2.0, 3.0, 4.0},
         {10.0, 10.0, 30.0, 40.0}},
        {"short lines at the start",
         header + "\n0\n20,2\n40,3,30\n",
         {0.0, 20.0, 40.0},
         {2.0, 2.0, 3.0},
         {30.0, 30.0, 30.0}},
        {"byte-order mark",
         "\xEF\xBB\xBF" + header + "\n0,1,10\n20,2,20\n",
         {0.0, 20.0},
         {1.0, 2.0},
         {10.0, 20.0}},
        {"lone CR line ends",
         header + "\r0,1,10\r20,2,20\r",
         {0.0, 20.0},
         {1.0, 2.0},
         {10.0, 20.0}},
        {"mixed line ends",
         header + "\r\n0,1,10\r20,2,20\n40,3,30",
         {0.0, 20.0, 40.0},
         {1.0, 2.0, 3.0},
         {10.0, 20.0, 30.0}},
    };
    for (const auto& c : cases) {
        const auto id = store->import_datalog(write_log("lines.log", c.text), c.what);
        // In the byte-order mark case this also shows that the mark does not become part of the
        // first channel's name.
        EXPECT_EQ(column(id, "Interval"), c.interval) << c.what;
        EXPECT_EQ(column(id, "A"), c.a) << c.what;
        EXPECT_EQ(column(id, "B"), c.b) << c.what;
        std::ostringstream out;  // and it exports
        EXPECT_EQ(store->export_session(id, out), c.interval.size()) << c.what;
    }
}

TEST_F(ImportTest, AKilledImportLeavesNoSessionAndNoColumns) {
    std::string log = "\"Interval\"|\"ms\"|0|1|1000,\"Killed\"|\"\"|0|1|10\n";
    for (int i = 0; i < 2000; ++i) log += std::to_string(i * 100) + "," + std::to_string(i) + "\n";
    const std::string path = write_log("killed.log", log);
    store->close();  // the child process opens the file itself
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // A SQLite connection must not be carried across fork, so the child builds its own store
        // after the parent has closed its one.
        DataStore importer(resource_base());
        importer.open_db(db_path());
        // Killed half-way through the rows, with the data's transaction open.
        importer.import_datalog(path, "killed", "", [](double percent) {
            if (percent >= 50) raise(SIGKILL);
        });
        // Ends the child here if the import finishes, since returning would let a second copy of
        // the test runner go on with the remaining tests.
        _exit(0);  // not reached when the kill came
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that ended in any other way was not cut short half-way, and the checks below would
    // then prove nothing about a killed import.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    store->open_db(db_path());
    EXPECT_TRUE(store->get_sessions().empty());
    EXPECT_FALSE(store->channel_exists("Killed"));
    // Reads the tables directly, so a leftover column or sample would show even if the store did
    // not list it. A channel is a column of datapoint, hence the look at the table's schema as
    // well as its rows.
    sql::Connection raw(db_path());
    auto columns =
        raw.prepare("SELECT COUNT(*) FROM pragma_table_info('datapoint') WHERE name = 'Killed'");
    ASSERT_TRUE(columns.step());
    EXPECT_EQ(columns.get_int(0), 0);
    auto samples = raw.prepare("SELECT COUNT(*) FROM sample");
    ASSERT_TRUE(samples.step());
    EXPECT_EQ(samples.get_int(0), 0);
}

// Logs the import fuzzer once broke: each either imports and exports again,
// or is refused without leaving a session.
TEST_F(ImportTest, InputsTheFuzzerFoundImportWholeOrNotAtAll) {
    const std::filesystem::path dir =
        std::filesystem::path(DRAVIK_FIXTURES_DIR) / "fuzz" / "crashes";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".log") continue;
        std::int64_t id = 0;
        // Only DatastoreException counts as a refusal. An exception of another type leaves the
        // loop and fails the test.
        try {
            id = store->import_datalog(entry.path().string(), "fuzzed");
        } catch (const DatastoreException&) {
            // Sessions that did import are deleted at the end of their turn, so the list is empty
            // here whichever files came before, unless this refused import left something.
            EXPECT_TRUE(store->get_sessions().empty()) << entry.path();
            ++checked;
            continue;
        }
        std::ostringstream out;
        EXPECT_NO_THROW(store->export_session(id, out)) << entry.path();
        store->delete_session(id);
        ++checked;
    }
    // Keeps the test from passing on a directory that holds no logs.
    EXPECT_GE(checked, 1);
}

TEST_F(ImportTest, BadFilesFailWithoutCreatingASession) {
    // Case matters differently by rule: "A" and "a" clash as duplicate channels, yet "interval"
    // does not count as Interval. A channel also may not be named like a column the table already
    // has, such as id.
    const struct {
        const char* what;
        // A std::string because the binary case holds zero bytes, and its explicit length of 18
        // keeps what follows them. That literal is split after \x7f because the E would otherwise
        // be read as a further hex digit.
        std::string text;
        const char* error;
    } cases[] = {
        {"four parts", "\"A\"|\"x\"|0|1,\"B\"|\"\"|0|1|1\n1,2\n",
         "Unable to import datalog, bad metadata"},
        {"bad number", "\"A\"|\"x\"|zero|1|1\n1\n", "Unable to import datalog, bad metadata"},
        {"fractional rate", "\"A\"|\"x\"|0|1|1.5\n1\n", "Unable to import datalog, bad metadata"},
        {"empty file", "", "Unable to import datalog, bad metadata"},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0|||||\n\xff\xfe",
                     18),
         "Unable to import datalog, bad metadata"},
        {"table column name", "\"id\"|\"\"|0|1|1\n1\n", "Unable to import datalog, bad metadata"},
        {"duplicate channel", "\"A\"|\"\"|0|1|1,\"a\"|\"\"|0|1|1\n1,2\n",
         "Unable to import datalog, bad metadata"},
        // Imported, it could never be exported again.
        {"no Interval", "\"Speed\"|\"\"|0|1|10\n1\n",
         "DataStore: Cannot export: Interval channel missing from data"},
        {"interval in other case", "\"interval\"|\"\"|0|1|10\n1\n",
         "DataStore: Cannot export: Interval channel missing from data"},
        // Found by fuzzing: only system channels, nothing to export.
        {"a system channel never set",
         "\"Interval\"|\"ms\"|0|0|1,\"Utc\"|\"ms\"|0|0|1,\"A\"|\"\"|0|1|1\n0,,1\n20,,2\n",
         "DataStore: Cannot import: no value for system channel Utc on any line"},
        {"system channels only", "\"Interval\"|\"ms\"|0|0|1,\"Utc\"|\"ms\"|0|0|1\n0,1000\n",
         "DataStore: Cannot export: No channels to output"},
    };
    for (const auto& c : cases) {
        const auto path = write_log("bad.log", c.text);
        try {
            store->import_datalog(path, "bad");
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": imported";
        } catch (const DatastoreException& e) {
            EXPECT_STREQ(e.what(), c.error) << c.what;
        }
    }
    EXPECT_TRUE(store->get_sessions().empty());
    const struct {
        std::string path;
        std::string error;
    } unreadable[] = {
        {dir.file("missing.log"),
         "Unable to open file " + dir.file("missing.log") + ": No such file or directory"},
        {dir.path(), "Unable to open file " + dir.path() + ": it is a directory"},
    };
    for (const auto& c : unreadable) {
        try {
            store->import_datalog(c.path, "x");
            ADD_FAILURE() << "imported " << c.path;
        } catch (const DatastoreException& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
    // No database is opened on this store, so the import must fail with that error even though the
    // log file exists.
    DataStore closed(resource_base());
    try {
        closed.import_datalog(write_log("ok.log", kHeader), "x");
        ADD_FAILURE() << "imported into a closed store";
    } catch (const DatastoreException& e) {
        EXPECT_STREQ(e.what(), "Datastore is not open");
    }
}

TEST_F(ImportTest, HostileChannelNamesStayColumnNames) {
    const std::string path =
        write_log("sql.log",
                  "\"Interval\"|\"ms\"|0|1|1000,\"a\"\"; DROP TABLE session;--\"|\"\"|0|1|1,"
                  "\"x'); DELETE FROM sample; --\"|\"\"|0|1|1\n0,1,2\n20,3,4\n");
    const auto id = store->import_datalog(path, "sql");
    // The double quotes inside the name are gone from the stored channel name, while the single
    // quote and bracket in the next one are kept.
    EXPECT_EQ(column(id, "a; DROP TABLE session;--"), (Values{1.0, 3.0}));
    EXPECT_EQ(column(id, "x'); DELETE FROM sample; --"), (Values{2.0, 4.0}));
    // The session list and the two samples still being there shows that the SQL text in the names
    // was not run.
    EXPECT_EQ(store->get_sessions().size(), 1u);
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM sample WHERE session_id = ?", id), 2);
}

TEST_F(ImportTest, LapStatisticsSplitPerLapWithCurrentLapFirst) {
    const std::string path = write_log(
        "laps.log",
        "\"CurrentLap\"|\"\"|0|0|10,\"Interval\"|\"ms\"|0|1|1000,\"RPM\"|\"\"|0|9000|10,"
        "\"LapCount\"|\"\"|0|0|10,\"LapTime\"|\"min\"|0|0|10\n"
        "1,0,1000,0,0\n1,100,3000,0,0\n2,200,4000,1,1.25\n2,300,,1,1.25\n3,400,6000,2,1.5\n");
    const auto id = store->import_datalog(path, "laps");
    // Laps here come from CurrentLap, which runs from 1 to 3. Grouping by LapCount would also give
    // three laps, but numbered 0 to 2, so the lap numbers checked below tell the two apart.
    const auto rpm = store->get_lap_aggregates(id, "RPM");
    ASSERT_EQ(rpm.size(), 3u);
    EXPECT_EQ(rpm[0].lap, 1);
    EXPECT_EQ(rpm[0].min_value, 1000);
    EXPECT_EQ(rpm[0].max_value, 3000);
    EXPECT_EQ(rpm[0].avg_value, 2000);
    EXPECT_EQ(rpm[1].lap, 2);
    EXPECT_EQ(rpm[1].avg_value, 4000);  // the gap was carried forward
    EXPECT_EQ(rpm[2].max_value, 6000);
    // Lap times are keyed by LapCount instead: 0 has time 0, 1 has 1.25 and 2 has 1.5. Lap 3
    // appears only in CurrentLap, so it is listed without a time.
    const LapMap expected = {
        {0, {0, id, 0.0}}, {1, {1, id, 1.25}}, {2, {2, id, 1.5}}, {3, {3, id, std::nullopt}}};
    EXPECT_EQ(store->get_laps(id), expected);
    EXPECT_TRUE(store->session_has_laps(id));
}

// Imports rows under a fixed header where Fast runs at 50 per second, one value each 20 ms, and
// Slow at 10, one each 100 ms.
std::int64_t import_grid(StoreTest& t, DataStore& store, const std::string& rows) {
    const std::string header =
        "\"Interval\"|\"ms\"|0|1000000|1000,\"Utc\"|\"ms\"|0|0|1000,\"Fast\"|\"\"|0|100|50,"
        "\"Slow\"|\"\"|0|100|10\n";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the import reads it.
    std::ofstream(t.dir.file("grid.log")) << header << rows;
    return store.import_datalog(t.dir.file("grid.log"), "grid");
}

using ExportTest = StoreTest;

TEST_F(ExportTest, WritesEachChannelOnItsOwnGrid) {
    std::string rows;
    // Eleven rows 20 ms apart, from 0 to 200. Slow is set in each fifth row, which is each 100 ms:
    // 0, 50 and 100 at rows 0, 5 and 10.
    for (int i = 0; i < 11; ++i)
        rows += std::to_string(i * 20) + "," + std::to_string(5000 + i * 20) + "," +
                std::to_string(i) + ".5," + (i % 5 == 0 ? std::to_string(i * 10) : "") + "\n";
    const auto id = import_grid(*this, *store, rows);
    std::ostringstream out;
    std::vector<double> progress;
    EXPECT_EQ(store->export_session(id, out,
                                    [&](double p) {
                                        progress.push_back(p);
                                        // False lets the export go on; true would stop it.
                                        return false;
                                    }),
              11u);
    std::istringstream in(out.str());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line,
              "\"Interval\"|\"ms\"|0.0|1000000.0|1000,\"Utc\"|\"ms\"|0.0|0.0|1000,\"Fast\"|\"\"|0."
              "0|100.0|50,\"Slow\"|\"\"|0.0|100.0|10");
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "0,5000,0.5,0.0");
    EXPECT_EQ(lines[1], "20,5020,1.5,");
    // The import carried Slow forward into this row, but 80 ms is not on its 100 ms grid, so the
    // cell is written empty.
    EXPECT_EQ(lines[4], "80,5080,4.5,");
    EXPECT_EQ(lines[5], "100,5100,5.5,50.0");
    EXPECT_EQ(lines[10], "200,5200,10.5,100.0");
    EXPECT_EQ(progress.back(), 100.0);
    // Progress is reported in steps of 5 percent, not at each row's own fraction.
    for (double p : progress) EXPECT_EQ(std::fmod(p, 5.0), 0.0) << p;
}

TEST_F(ExportTest, ResynchronisesOnAnInstantOffTheGridAndCountsSkippedRows) {
    // 30 ms lies on neither grid (20 ms and 100 ms): re-sync there.
    const auto id = import_grid(*this, *store, "0,1,1,1\n20,2,2,\n30,3,3,\n50,4,4,\n");
    std::ostringstream out;
    EXPECT_EQ(store->export_session(id, out), 4u);
    // At 30 ms both grids restart, so Slow is written there with its carried value 1.0. From then
    // on 50 is 30 + 20 and fits Fast, while Slow is not due again until 130.
    EXPECT_EQ(out.str().substr(out.str().find('\n') + 1),
              "0,1,1.0,1.0\n20,2,2.0,\n30,3,3.0,1.0\n50,4,4.0,\n");

    // A first row without Interval is skipped but counted.
    store->insert_sample_nocommit({{"Fast", 9.0}}, id);
    store->commit();
    const auto first = store->create_session("nulls");
    const OrderedMap<ChannelMeta> none;
    (void)none;
    sql::Connection raw(db_path());
    // Copies the imported session's channel definitions to the new session, so that its export has
    // a header and sample rates to work with.
    raw.exec(
        "INSERT INTO channel (session_id, name, units, min_value, max_value, sample_rate, "
        "smoothing) "
        "SELECT " +
        std::to_string(first) +
        ", name, units, min_value, max_value, sample_rate, 1 FROM channel WHERE session_id = " +
        std::to_string(id));
    store->insert_sample_nocommit({{"Fast", 1.0}}, first);
    store->insert_sample_nocommit({{"Interval", 0.0}, {"Utc", 7.0}, {"Fast", 2.0}}, first);
    store->commit();
    std::ostringstream out2;
    // Two rows are counted but one line is written, as the row without Interval has no instant.
    // Slow has no value in this session, so its cell is empty even on the first instant.
    EXPECT_EQ(store->export_session(first, out2), 2u);
    EXPECT_EQ(out2.str().substr(out2.str().find('\n') + 1), "0,7,2.0,\n");
}

TEST_F(ExportTest, StopsEarlyWhenAskedAndRefusesSessionsWithoutInterval) {
    std::string rows;
    for (int i = 0; i < 40; ++i) rows += std::to_string(i * 20) + ",0," + std::to_string(i) + ",\n";
    const auto id = import_grid(*this, *store, rows);
    std::ostringstream out;
    std::vector<double> progress;
    EXPECT_EQ(store->export_session(id, out,
                                    [&](double p) {
                                        progress.push_back(p);
                                        // With 40 rows, 5 percent is 2 rows. The call at 5 returns
                                        // false and the one at 10 returns true, so the export
                                        // stops after 4 rows.
                                        return p >= 10;
                                    }),
              4u);
    // The final 100 is reported even though the export was stopped early.
    EXPECT_EQ(progress, (std::vector<double>{5, 10, 100}));

    // The import refuses such a file; a recorded session may still lack Interval.
    const auto no_interval = store->create_session("ni");
    sql::Connection(db_path()).exec(
        "INSERT INTO channel (session_id, name, units, min_value, max_value, sample_rate, "
        "smoothing) VALUES (" +
        std::to_string(no_interval) + ", 'Fast', '', 0, 1, 10, 1)");
    store->insert_sample_nocommit({{"Fast", 1.0}}, no_interval);
    store->commit();
    try {
        store->export_session(no_interval, out);
        FAIL();
    } catch (const DatastoreException& e) {
        EXPECT_STREQ(e.what(), "DataStore: Cannot export: Interval channel missing from data");
    }
    // The import refuses a log of system channels only; a recorded session may still be one.
    const auto only_system = store->create_session("os");
    for (const char* name : {"Interval", "Utc"})
        sql::Connection(db_path()).exec(
            "INSERT INTO channel (session_id, name, units, min_value, max_value, sample_rate, "
            "smoothing) VALUES (" +
            std::to_string(only_system) + ", '" + name + "', '', 0, 1, 1000, 1)");
    store->insert_sample_nocommit({{"Interval", 1.0}, {"Utc", 2.0}}, only_system);
    store->commit();
    // Interval is present this time, so the export gets past that check and is refused because
    // Interval and Utc alone do not count as output.
    try {
        store->export_session(only_system, out);
        FAIL();
    } catch (const DatastoreException& e) {
        EXPECT_STREQ(e.what(), "DataStore: Cannot export: No channels to output");
    }
}

TEST_F(ExportTest, RoundTripImportExportImportKeepsTheData) {
    std::string rows;
    for (int i = 0; i < 50; ++i) {
        // Utc values of this size need more than 32 bits, so they must pass through storage and
        // text without being cut or rounded.
        rows += std::to_string(i * 20) + "," + std::to_string(1700000000000LL + i * 20) + "," +
                std::to_string(i * 0.1 + 1e-7) + "," +
                (i % 5 == 0 ? std::to_string(i * 37.25) : "") + "\n";
    }
    const auto first = import_grid(*this, *store, rows);
    std::ostringstream out;
    store->export_session(first, out);
    const std::string exported = write_log("exported.log", out.str());
    const auto second = store->import_datalog(exported, "again");
    // The exported text leaves Slow empty between its grid points, and the second import must fill
    // those cells back to the same values.
    for (const char* channel : {"Interval", "Utc", "Fast", "Slow"})
        EXPECT_EQ(column(second, channel), column(first, channel)) << channel;
    std::ostringstream again;
    store->export_session(second, again);
    // Exporting the second session must give the same text byte for byte, so a further round trip
    // changes nothing.
    EXPECT_EQ(again.str(), out.str());
}

}  // namespace
}  // namespace dravik::test
