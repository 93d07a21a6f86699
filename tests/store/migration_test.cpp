/*
 * Checks the migration runner on script folders written to a temp directory, and then the opening
 * of a whole store, read-write and for reading. The tests that run migrations write scripts, call
 * install, run them and look at the resulting file through a separate connection, so they see what
 * was committed and not just what the tool reports. The open tests cover the schema of a new file,
 * the state after a failed open and a reader working beside a process that holds the write lock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "store/datastore.h"
#include "store/migration_tool.h"
#include "support/test_support.h"

namespace dravik {
namespace {

class MigrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.file("m"));
        db = dir.file("db.sq3");
    }
    void script(const std::string& name, const std::string& text) {
        test::write_text(dir.file("m/" + name), text);
    }
    // Reads through its own connection, so uncommitted work does not show. The 't%' pattern leaves
    // out sql_migration, which lives in the same database.
    std::vector<std::string> tables() {
        sql::Connection c(db);
        auto s = c.prepare(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 't%' ORDER BY name");
        std::vector<std::string> out;
        while (s.step()) out.push_back(s.get_text(0));
        return out;
    }
    test::TempDir dir;
    std::string db;
};

TEST_F(MigrationTest, OrdersByNumberThenCommentAndRecordsNormalisedNames) {
    // The scripts depend on their order: both inserts need the t2 that 2_a creates. In plain text
    // order 10_a would come before 2_a and fail, so the numbers have to be compared as numbers.
    script("2_b.sql", "INSERT INTO t2 VALUES ('b');");
    script("10_a.sql", "INSERT INTO t2 VALUES ('10a');");
    script("2_a.sql", "CREATE TABLE t2 (v TEXT);");
    script("001-init.sql", "CREATE TABLE t1 (v TEXT);");
    // This name has no number, and the next one has an extra dot. Both would create a table that
    // starts with t, so tables() would show it if either of them ran.
    script("init.sql", "CREATE TABLE tbad (v TEXT);");
    script("3_x.y.sql", "CREATE TABLE tbad2 (v TEXT);");
    script("notes.txt", "not a script");

    MigrationTool tool(db, dir.file("m"));
    tool.install();
    tool.install();  // safe to repeat
    // Taken before the run, because find_migrations lists what is still to be applied and is empty
    // afterwards.
    std::vector<std::string> order;
    for (const auto& s : tool.find_migrations()) order.push_back(s.name);
    EXPECT_EQ(order, (std::vector<std::string>{"1-init", "2_a", "2_b", "10_a"}));
    EXPECT_EQ(tool.run_migrations(), 4);
    EXPECT_EQ(tool.find_applied_migrations(), order);
    EXPECT_EQ(tables(), (std::vector<std::string>{"t1", "t2"}));  // init.sql and 3_x.y.sql skipped
    EXPECT_TRUE(tool.find_migrations().empty());
    EXPECT_EQ(tool.run_migrations(), 0);

    sql::Connection c(db);
    // The values are joined as t2 is scanned, by rowid and so in the order of insertion.
    auto s = c.prepare("SELECT group_concat(v, ',') FROM t2");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.get_text(0), "b,10a");  // 2_b ran before 10_a
    auto applied = c.prepare("SELECT applied FROM sql_migration WHERE migration = '1-init'");
    ASSERT_TRUE(applied.step());
    // 10 for the date, 1 space, 8 for the time, 1 dot and 6 digits of fraction make 26.
    EXPECT_EQ(applied.get_text(0).size(), 26u)
        << applied.get_text(0);  // YYYY-MM-DD HH:MM:SS.ffffff
}

TEST_F(MigrationTest, SplitsStatementsOutsideQuotesAndDropsComments) {
    // A semicolon inside quotes must not split, and a doubled quote must not end the string. The
    // empty statement between the two final semicolons is dropped, and the others lose their
    // semicolon and outer whitespace.
    const auto statements = MigrationTool::split_statements(
        "-- heading\n"
        "CREATE TABLE t (a TEXT); -- trailing\n"
        "\n"
        "   INSERT INTO t VALUES ('x;y');\n"
        "INSERT INTO t VALUES ('it''s');;\n");
    EXPECT_EQ(statements,
              (std::vector<std::string>{"CREATE TABLE t (a TEXT)", "INSERT INTO t VALUES ('x;y')",
                                        "INSERT INTO t VALUES ('it''s')"}));
}

TEST_F(MigrationTest, FailingScriptRollsBackAndEarlierScriptsStay) {
    script("1_ok.sql", "CREATE TABLE t1 (v TEXT);");
    // The first statement succeeds and the second fails on a missing table, so the script breaks
    // off with work already done.
    script("2_bad.sql", "CREATE TABLE t2 (v TEXT);\nINSERT INTO nowhere VALUES (1);");
    script("3_later.sql", "CREATE TABLE t3 (v TEXT);");
    MigrationTool tool(db, dir.file("m"));
    tool.install();
    EXPECT_THROW(tool.run_migrations(), DatastoreException);
    EXPECT_EQ(tool.find_applied_migrations(), (std::vector<std::string>{"1_ok"}));
    EXPECT_EQ(tables(), (std::vector<std::string>{"t1"}));  // t2 rolled back, 3 never ran
}

TEST(DataStoreOpen, NewFileGetsSchemaAndLapColumnsAndReopeningAppliesNothing) {
    test::ensure_qt_app();
    test::TempDir dir;
    const std::string path = dir.file("datastore.sq3");
    {
        // The store lives in a block of its own, so it is gone before the file is counted and
        // opened again.
        DataStore store(test::resource_base());
        store.open_db(path);
        EXPECT_TRUE(store.is_open());
        EXPECT_EQ(store.current_status_message(), "");
    }
    const auto migrations = [&] {
        sql::Connection c(path);
        auto s = c.prepare("SELECT COUNT(*) FROM sql_migration");
        s.step();
        return s.get_int(0);
    };
    const auto applied = migrations();
    EXPECT_GE(applied, 1);
    DataStore again(test::resource_base());
    again.open_db(path);
    EXPECT_EQ(migrations(), applied);
    sql::Connection c(path);
    // Sorting by name keeps the expected list independent of the order in which columns were
    // added. Capitals sort before small letters, hence id after LapTime.
    auto info = c.prepare("SELECT name FROM pragma_table_info('datapoint') ORDER BY name");
    std::vector<std::string> columns;
    while (info.step()) columns.push_back(info.get_text(0));
    EXPECT_EQ(columns,
              (std::vector<std::string>{"CurrentLap", "LapCount", "LapTime", "id", "sample_id"}));
    // WAL mode is kept in the database file, so a separate connection reports it as well.
    auto mode = c.prepare("PRAGMA journal_mode");
    mode.step();
    EXPECT_EQ(mode.get_text(0), "wal");
}

TEST(DataStoreOpen, FailedOpenLeavesTheStoreClosedWithTheStatus) {
    test::TempDir dir;
    // The temp folder serves as the resource base here, so the store finds this one script, which
    // is not valid SQL.
    std::filesystem::create_directories(dir.file("resource/datastore/migrations"));
    test::write_text(dir.file("resource/datastore/migrations/1_bad.sql"), "CREATE TABLE (;");
    DataStore store(dir.path());
    EXPECT_THROW(store.open_db(dir.file("x.sq3")), DatastoreException);
    EXPECT_FALSE(store.is_open());
    EXPECT_EQ(store.current_status_message(), "Error initializing datastore");
    EXPECT_THROW(store.get_sessions(), DatastoreException);
}

// A database another process is writing to (an import holds the write lock
// for its whole run): opening for reading must not wait for it.
TEST(DataStoreOpen, ForReadingWritesNothingWhenTheSchemaIsCurrent) {
    test::ensure_qt_app();
    test::TempDir dir;
    const std::string path = dir.file("datastore.sq3");
    std::int64_t id = 0;
    {
        DataStore store(test::resource_base());
        store.open_db(path);
        test::write_text(dir.file("r.log"),
                         "\"Interval\"|\"ms\"|0|1|1000,\"CurrentLap\"|\"\"|0|1|10,\"LapCount\"|"
                         "\"\"|0|1|10\n0,1,0\n100,2,1\n");
        id = store.import_datalog(dir.file("r.log"), "r");
    }
    sql::Connection writer(path);
    // Committed on its own before the transaction below begins, so the later ROLLBACK does not
    // bring the laps back.
    writer.exec("DELETE FROM lap");  // laps to derive on reading
    // BEGIN IMMEDIATE takes the write lock at once. The new session stays uncommitted, so the
    // reader must still count one session.
    writer.exec("BEGIN IMMEDIATE; INSERT INTO session (name) VALUES ('importing')");

    DataStore reader(test::resource_base());
    reader.open_db(path, DataStore::Access::for_reading);
    EXPECT_TRUE(reader.is_read_only());
    ASSERT_EQ(reader.get_sessions().size(), 1u);
    EXPECT_EQ(reader.get_sessions()[0].lap_count, 3);
    const LapMap expected = {
        {0, {0, id, std::nullopt}}, {1, {1, id, std::nullopt}}, {2, {2, id, std::nullopt}}};
    EXPECT_EQ(reader.get_laps(id), expected);
    std::ostringstream out;
    EXPECT_EQ(reader.export_session(id, out), 2u);
    // The lock is released first, so the refusal below comes from the read-only store and not from
    // a busy database.
    writer.exec("ROLLBACK");
    EXPECT_THROW(reader.create_session("x"), DatastoreException);  // and it cannot write
    auto laps = writer.prepare("SELECT COUNT(*) FROM lap");
    ASSERT_TRUE(laps.step());
    EXPECT_EQ(laps.get_int(0), 0);  // derived, not stored

    // A file that does not exist yet, or whose schema is older, is opened as usual.
    DataStore fresh(test::resource_base());
    fresh.open_db(dir.file("new.sq3"), DataStore::Access::for_reading);
    EXPECT_FALSE(fresh.is_read_only());
    EXPECT_TRUE(fresh.get_sessions().empty());
    reader.close();
    // Without this column the schema is no longer current, so opening for reading has to fall back
    // to a writable store. Reader and writer are both closed by then, so neither stands in the way
    // of the upgrade.
    writer.exec("ALTER TABLE datapoint DROP COLUMN LapTime");
    writer.close();
    DataStore older(test::resource_base());
    older.open_db(path, DataStore::Access::for_reading);
    EXPECT_FALSE(older.is_read_only());
}

TEST(DataStoreOpen, EveryOpenErrorNamesTheFile) {
    test::ensure_qt_app();
    test::TempDir dir;
    test::write_text(dir.file("notes.txt"), std::string(4096, 'x'));
    std::filesystem::create_directories(dir.file("folder"));
    // Three different ways to fail: a file that is not a database, a folder in place of a file,
    // and a parent folder that does not exist.
    const std::string paths[] = {dir.file("notes.txt"), dir.file("folder"),
                                 dir.file("missing/datastore.sq3")};
    for (const auto& path : paths) {
        for (const auto access : {DataStore::Access::read_write, DataStore::Access::for_reading}) {
            DataStore store(test::resource_base());
            try {
                store.open_db(path, access);
                // Records the failure without leaving the loop, so the remaining paths and modes
                // are still tried.
                ADD_FAILURE() << "opened " << path;
            } catch (const DatastoreException& e) {
                EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            }
            EXPECT_FALSE(store.is_open());
        }
    }
}

}  // namespace
}  // namespace dravik
