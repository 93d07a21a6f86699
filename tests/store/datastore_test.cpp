/*
 * Drives a DataStore on a real SQLite file and checks what reaches its tables: columns made from
 * channel names, samples written in batches, laps derived from them, queries, edits and deletes.
 * Channel maps built by metas go into init_session, which returns the id that later inserts and
 * queries take. Samples stay in an open batch until commit, so a test commits before it expects to
 * read values back. Where the store's own answer is not enough, a second connection to the same
 * file looks at the schema or rows directly.
 */
#include <atomic>
#include <thread>

#include "store_test_util.h"

namespace dravik::test {
namespace {

using Row = std::vector<std::pair<std::string, std::optional<double>>>;

OrderedMap<ChannelMeta> metas(
    std::initializer_list<std::tuple<const char*, const char*, double, double, int>> list) {
    OrderedMap<ChannelMeta> out;
    for (const auto& [name, units, min, max, rate] : list) {
        ChannelMeta m(name);
        m.units = units;
        m.min = min;
        m.max = max;
        m.sampleRate = rate;
        out.insert_or_assign(name, m);
    }
    return out;
}

std::vector<std::string> datapoint_columns(const std::string& path) {
    // A connection of its own sees only committed changes, so a column found here proves that
    // init_session did not leave its schema change in an open transaction.
    sql::Connection c(path);
    auto s = c.prepare("SELECT name FROM pragma_table_info('datapoint')");
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.get_text(0));
    return out;
}

using DataStoreTest = StoreTest;

TEST_F(DataStoreTest, ChannelColumnsStripQuotesAndMatchCaseInsensitively) {
    const auto first = metas({{" Oil\"Temp\" ", "C", 0, 150, 10}, {"Speed", "mph", 0, 200, 10}});
    store->init_session("one", &first);
    auto columns = datapoint_columns(db_path());
    EXPECT_NE(std::find(columns.begin(), columns.end(), "OilTemp"), columns.end());
    // SQLite ignores case in column names, so speed has to reuse the column Speed. The other name
    // holds a double quote, which would end a quoted identifier early and let the rest run as SQL;
    // without it, the name is just an odd column name.
    const auto second =
        metas({{"speed", "kph", 0, 300, 10}, {"a\"; DROP TABLE session;--", "", 0, 1, 1}});
    const auto id = store->init_session("two", &second);
    columns = datapoint_columns(db_path());
    EXPECT_EQ(std::count_if(columns.begin(), columns.end(),
                            [](const std::string& c) { return c == "speed" || c == "Speed"; }),
              1);
    EXPECT_NE(std::find(columns.begin(), columns.end(), "a; DROP TABLE session;--"), columns.end());
    EXPECT_EQ(store->get_sessions().size(), 2u);  // the session table is still there

    // The raw spellings are used again, so the insert has to map names to columns by the same
    // rules as init_session: the value given for speed is then found under Speed.
    store->insert_sample_nocommit({{"speed", 42.0}, {"a\"; DROP TABLE session;--", 1.0}}, id);
    store->commit();
    EXPECT_EQ(column(id, "Speed"), (Values{42.0}));
    EXPECT_EQ(store->get_channel("speed").max, 300);
    EXPECT_THROW(store->get_channel("nope"), DatastoreException);
    try {
        store->get_channel("nope");
    } catch (const DatastoreException& e) {
        EXPECT_STREQ(e.what(), "Unknown channel: nope");
    }
}

TEST_F(DataStoreTest, ChannelListPutsSystemChannelsFirstAndCatalogueKeepsTheWidestRange) {
    const auto a = metas({{"Speed", "mph", 0, 150, 10},
                          {"Utc", "ms", 0, 0, 1},
                          {"Interval", "ms", 0, 1e6, 1},
                          {"RPM", "", 0, 9000, 10}});
    // The entry for Speed comes whole from the session with the widest range: 250 beats 150, and
    // kph and the rate 50 come with it. Speed2 spans 5 - 5 = 0, so neither its minimum 5 nor its
    // rate 1 is taken.
    const auto b = metas({{"Speed", "kph", 0, 250, 50}, {"Speed2", "", 5, 5, 1}});
    const auto s1 = store->init_session("a", &a);
    store->init_session("b", &b);
    std::vector<std::string> names;
    for (const auto& c : store->get_channel_list(s1)) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Interval", "Utc", "RPM", "Speed"}));
    const auto speed = store->get_channel("Speed");
    EXPECT_EQ(speed.units, "kph");
    EXPECT_EQ(speed.max, 250);
    EXPECT_EQ(speed.sample_rate, 50);
    const auto flat = store->get_channel("Speed2");  // no positive range: defaults
    EXPECT_EQ(flat.units, "");
    EXPECT_EQ(flat.min, 0);
    EXPECT_EQ(flat.sample_rate, 0);
    EXPECT_TRUE(store->channel_exists("RPM"));
    EXPECT_FALSE(store->channel_exists("rpm"));
}

TEST_F(DataStoreTest, ReservedColumnNamesAreRefused) {
    // The datapoint table has a column id of its own, and SQLite ignores case in column names, so
    // a channel called ID would collide with it.
    const auto bad = metas({{"ID", "", 0, 1, 1}});
    EXPECT_THROW(store->init_session("x", &bad), DatastoreException);
    EXPECT_THROW(store->insert_sample_nocommit({{"nope", 1.0}}, 1), DatastoreException);
}

// Datapoints (LapCount, CurrentLap, LapTime) recorded through the live path.
std::int64_t record(DataStore& store,
                    const std::vector<std::array<std::optional<double>, 3>>& rows) {
    const auto m = metas(
        {{"LapCount", "", 0, 0, 10}, {"CurrentLap", "", 0, 0, 10}, {"LapTime", "min", 0, 0, 10}});
    const auto id = store.init_session("laps", &m);
    for (const auto& r : rows)
        store.insert_sample_nocommit({{"LapCount", r[0]}, {"CurrentLap", r[1]}, {"LapTime", r[2]}},
                                     id);
    store.commit();
    return id;
}

TEST_F(DataStoreTest, LapsAreDerivedWithTheLapInProgress) {
    // LapCount 1 arrives with the time 1.5 and LapCount 2 with 1.4, which gives laps 1 and 2 their
    // times. CurrentLap reaches 3 while LapCount stays at 2, so lap 3 is still being driven and
    // has no time. Lap 0 counts too, which makes four laps.
    const auto id = record(
        *store,
        {{0.0, 1.0, 0.0}, {0.0, 1.0, 0.0}, {1.0, 2.0, 1.5}, {2.0, 3.0, 1.4}, {2.0, 3.0, 1.4}});
    const LapMap laps = store->update_laps(id);
    const LapMap expected = {
        {0, {0, id, 0.0}}, {1, {1, id, 1.5}}, {2, {2, id, 1.4}}, {3, {3, id, std::nullopt}}};
    EXPECT_EQ(laps, expected);
    EXPECT_EQ(store->get_laps(id), expected);
    EXPECT_TRUE(store->session_has_laps(id));
    EXPECT_EQ(store->get_sessions().front().lap_count, 4);
}

TEST_F(DataStoreTest, SessionWithoutLapDataHasOneLapWithoutTime) {
    const auto id = record(*store, {{null, null, null}, {null, null, null}});
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM lap WHERE session_id = ?", id), 0);
    const LapMap expected = {{1, {1, id, std::nullopt}}};
    EXPECT_EQ(store->get_laps(id), expected);  // derived on demand and stored
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM lap WHERE session_id = ?", id), 1);
    // A lap row alone is not enough: the one that get_laps has just stored does not make the
    // session count as having laps.
    EXPECT_FALSE(store->session_has_laps(id));
}

TEST_F(DataStoreTest, QueryAppliesTheFilterToEverySession) {
    const auto m = metas({{"CurrentLap", "", 0, 0, 10}, {"Speed", "mph", 0, 150, 10}});
    const auto a = store->init_session("a", &m);
    const auto b = store->init_session("b", &m);
    const auto c = store->init_session("c", &m);
    // Each speed tells where it came from: id * 100 + lap gives 203 for lap 3 of session 2, so a
    // row from the wrong session or lap shows by its value.
    for (auto id : {a, b, c})
        for (int lap = 1; lap <= 3; ++lap)
            store->insert_sample_nocommit({{"CurrentLap", lap}, {"Speed", id * 100.0 + lap}}, id);
    store->commit();

    Filter filter;
    // AND binds tighter than OR in SQL, so the two lap conditions must stay together as a group
    // when they are joined to others. The parameters have to follow their placeholders: 0 first,
    // then 2 and 3.
    filter.eq("CurrentLap", 2).or_().eq("CurrentLap", 3);
    Filter outer;
    outer.gt("Speed", 0).and_().group(filter);
    EXPECT_EQ(outer.params(), (std::vector<double>{0, 2, 3}));
    auto rows = store->query({a, b}, {"Speed"}, &outer).fetch_records();
    std::vector<std::vector<std::optional<double>>> expected = {{double(a), a * 100.0 + 2},
                                                                {double(a), a * 100.0 + 3},
                                                                {double(b), b * 100.0 + 2},
                                                                {double(b), b * 100.0 + 3}};
    EXPECT_EQ(rows, expected);

    auto set = store->query({c}, {"Speed"});
    EXPECT_EQ(set.channels, (std::vector<std::string>{"session_id", "Speed"}));
    // The set remembers its place: of three rows the first call takes two, the second gets the one
    // left although it asks for five, and then nothing remains.
    EXPECT_EQ(set.fetch_records(2).size(), 2u);
    EXPECT_EQ(set.fetch_records(5).size(), 1u);
    EXPECT_TRUE(set.fetch_records().empty());
    EXPECT_THROW(store->query({}), DatastoreException);
}

TEST_F(DataStoreTest, UpdateDatapointWritesBackColumns) {
    const auto id = record(*store, {{0.0, 1.0, null}, {0.0, 1.0, null}});
    auto ids = store->query({id}, {"LapCount"}).fetch_records();
    sql::Connection raw(db_path());
    // The update needs ids of datapoint, not of sample. Ordering by sample.id makes dp[1] the
    // second recorded sample.
    auto s = raw.prepare(
        "SELECT datapoint.id FROM datapoint JOIN sample ON sample.id = datapoint.sample_id WHERE "
        "session_id = ? ORDER BY sample.id");
    s.bind(1, id);
    std::vector<double> dp;
    while (s.step()) dp.push_back(static_cast<double>(s.get_int(0)));
    // A row holds the new values in the order of the column names, then the datapoint id. Here 5
    // goes to CurrentLap and 1.25 to LapTime of the second sample; the first must keep 1.0 and
    // null.
    store->update_datapoint({"CurrentLap", "LapTime"}, {{5, 1.25, dp[1]}});
    store->commit();
    EXPECT_EQ(column(id, "CurrentLap"), (Values{1.0, 5.0}));
    EXPECT_EQ(column(id, "LapTime"), (Values{null, 1.25}));
}

TEST_F(DataStoreTest, DeleteLeavesNoRowOfTheSessionInAnyTable) {
    const auto keep = record(*store, {{0.0, 1.0, 0.0}});
    const auto id = record(*store, {{0.0, 1.0, 0.0}, {1.0, 2.0, 1.1}});
    SampleAggregates agg;
    agg.update("LapTime", 1.1);
    store->add_lap_aggregates(id, 1, agg);
    store->commit();
    store->update_laps(id);
    store->delete_session(id);
    for (const char* sql : {"SELECT COUNT(*) FROM datapoint WHERE sample_id IN (SELECT id FROM "
                            "sample WHERE session_id = ?)",
                            "SELECT COUNT(*) FROM sample WHERE session_id = ?",
                            "SELECT COUNT(*) FROM session WHERE id = ?",
                            "SELECT COUNT(*) FROM channel WHERE session_id = ?",
                            "SELECT COUNT(*) FROM lap WHERE session_id = ?",
                            "SELECT COUNT(*) FROM lap_aggregate WHERE session_id = ?"})
        EXPECT_EQ(count_rows(sql, id), 0) << sql;
    // With 1 bound the condition is true for each row, so this counts the whole table. It would
    // also find datapoints whose samples are gone, which the first query above cannot see because
    // it goes through sample.
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM datapoint WHERE ? > 0", 1),
              1);  // the other session's row stays
    EXPECT_EQ(store->get_sessions().size(), 1u);
    EXPECT_EQ(store->get_session_by_id(keep)->name, "laps");
    EXPECT_FALSE(store->get_session_by_id(id));
}

TEST_F(DataStoreTest, DeletingASessionDropsTheColumnsNoSessionUsesAnyMore) {
    // OnlyMine and CurrentLap are declared by this session alone, yet just OnlyMine may go: the
    // three lap columns are expected to stay even when no session declares them. Speed stays
    // because the other session's speed shares its column, and Shared because it is declared
    // there, even without a value.
    const auto mine = metas({{"Speed", "", 0, 1, 10},
                             {"OnlyMine", "", 0, 1, 10},
                             {"Shared", "", 0, 1, 10},
                             {"CurrentLap", "", 0, 1, 10}});
    const auto theirs = metas({{"speed", "", 0, 1, 10}, {"Shared", "", 0, 1, 10}});
    const auto gone = store->init_session("mine", &mine);
    store->insert_sample_nocommit({{"Speed", 1.0}, {"OnlyMine", 2.0}, {"CurrentLap", 1.0}}, gone);
    store->commit();
    const auto stays = store->init_session("theirs", &theirs);
    store->insert_sample_nocommit({{"speed", 4.0}}, stays);
    store->commit();
    {
        // A column that no channel row names but that holds a value is data all the same.
        sql::Connection raw(db_path());
        // Both existing rows get the 5. Deleting one session removes one of them, and the value in
        // the row left behind is what keeps the column.
        raw.exec("ALTER TABLE datapoint ADD \"Orphan\" REAL");
        raw.exec("UPDATE datapoint SET \"Orphan\" = 5");
    }
    store->delete_session(gone);
    auto columns = datapoint_columns(db_path());
    std::sort(columns.begin(), columns.end());
    EXPECT_EQ(columns, (std::vector<std::string>{"CurrentLap", "LapCount", "LapTime", "Orphan",
                                                 "Shared", "Speed", "id", "sample_id"}));
    EXPECT_FALSE(store->channel_exists("OnlyMine"));
    // A later session brings the column back.
    const auto back = store->init_session("back", &mine);
    // The column was dropped and added again while the store stayed open, so the insert must go by
    // the present columns, not by those known before the delete.
    store->insert_sample_nocommit({{"OnlyMine", 3.0}}, back);
    store->commit();
    EXPECT_EQ(column(back, "OnlyMine"), (Values{3.0}));
}

TEST_F(DataStoreTest, SessionsListNewestFirstAndUpdateKeepsTheEdit) {
    const auto a = store->create_session("first", "n1");
    const auto b = store->create_session("second");
    auto sessions = store->get_sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].session_id, b);
    Session edit = sessions[1];
    edit.name = "renamed";
    edit.notes = "wet track";
    store->update_session(edit);  // now the newest
    sessions = store->get_sessions();
    EXPECT_EQ(sessions[0].session_id, a);
    EXPECT_EQ(sessions[0].name, "renamed");
    EXPECT_EQ(sessions[0].notes, "wet track");
    EXPECT_NEAR(*sessions[0].date, DataStore::local_now(), 5);
}

TEST_F(DataStoreTest, LapAggregatesKeepMinMaxAndMeanInTheirColumns) {
    const auto id = store->create_session("agg");
    // The mean of 1000 and 5000 is 3000, so a mix-up of the three columns would show. Lap 1 is
    // added before lap 0, yet the rows come back by lap number.
    SampleAggregates lap1;
    lap1.update("RPM", 1000.0);
    lap1.update("RPM", 5000.0);
    store->add_lap_aggregates(id, 1, lap1);
    SampleAggregates lap0;
    lap0.update("RPM", 800.0);
    store->add_lap_aggregates(id, 0, lap0);
    store->commit();
    const auto rows = store->get_lap_aggregates(id, "RPM");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].lap, 0);
    EXPECT_EQ(rows[1].min_value, 1000);
    EXPECT_EQ(rows[1].max_value, 5000);
    EXPECT_EQ(rows[1].avg_value, 3000);
}

TEST_F(DataStoreTest, UncommittedSamplesRollBackAndAnotherThreadNeverEndsThem) {
    const auto m = metas({{"Speed", "mph", 0, 150, 10}});
    const auto id = store->init_session("live", &m);
    store->insert_sample_nocommit({{"Speed", 1.0}}, id);

    // Another thread's session must wait for this thread's batch, and its
    // commit must not make this thread's unfinished samples durable.
    std::atomic<bool> other_done{false};
    // This needs no atomic because it is read only after join, whereas other_done is read while
    // the thread may still be running.
    std::int64_t other_id = 0;
    std::thread other([&] {
        other_id = store->create_session("other");
        other_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(other_done.load());
    // The rollback has to come before join: the other thread waits for this batch to end, so
    // joining first would leave both waiting.
    store->rollback();
    other.join();
    EXPECT_TRUE(other_done.load());
    EXPECT_GT(other_id, id);
    EXPECT_TRUE(column(id, "Speed").empty());

    // A failing insert rolls back the whole open batch.
    store->insert_sample_nocommit({{"Speed", 2.0}}, id);
    // The sample 2.0 was accepted but goes with the failed one. The commit then has nothing to
    // store, and the next insert starts a new batch, from which 4.0 is kept.
    EXPECT_THROW(store->insert_sample_nocommit({{"NoSuchColumn", 3.0}}, id), DatastoreException);
    store->commit();
    EXPECT_TRUE(column(id, "Speed").empty());
    store->insert_sample_nocommit({{"Speed", 4.0}}, id);
    store->commit();
    EXPECT_EQ(column(id, "Speed"), (Values{4.0}));
}

}  // namespace
}  // namespace dravik::test
