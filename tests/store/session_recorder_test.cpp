// The session recorder on a real database file, a real data bus and a
// manual clock: when it starts and stops, how it names sessions, that every
// queued row reaches the file, and how it deals with a failing database.
#include "store/session_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "library/track_manager.h"
#include "live/data_bus.h"
#include "store_test_util.h"

namespace dravik {
namespace {

using Json = nlohmann::ordered_json;

using test::logged;

// The part of a device status that the recorder acts on: in these tests 1 means logging and 0
// means stopped.
Json logging_status(int status) { return Json{{"status", {{"logging", {{"status", status}}}}}}; }

// Sets a recorder on top of the open store from StoreTest. Tests drive it in two ways: through the
// bus with meta() and cycle(), or directly with status_updated() and on_sample(). What it
// announces is collected in events and notices.
class RecorderTest : public test::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        log::set_level(log::Level::info);
        // Tests search the recent messages with logged(), so a line left by an earlier test must
        // not satisfy a check here.
        log::clear_recent();
        prefs = std::make_unique<DravikUserPrefs>(dir.path(), dir.path());
        prefs->load();
    }
    void TearDown() override {
        // The recorder has to go before the members do. events and notices are declared after it
        // and would be destroyed first, while its listeners still write to them.
        recorder.reset();
        log::set_level(log::Level::error);
    }
    void make_recorder(SessionRecorderOptions options = {}, TrackManager* tracks = nullptr) {
        // The text is read from the member at the time of the call, so a test can move on to
        // another day after the recorder was made.
        if (!options.short_date) options.short_date = [this] { return date; };
        recorder = std::make_unique<SessionRecorder>(*store, bus, nullptr, *prefs, tracks, nullptr,
                                                     clock, options);
        recorder->on_recording.subscribe([this](bool r) { events.push_back(r); });
        recorder->on_notice.subscribe([this](const std::string& n) { notices.push_back(n); });
        // Without a connected device a logging status starts nothing, so tests begin in the
        // connected state.
        recorder->on_device_connected();
    }
    // Metadata through the bus, as the data pump delivers it.
    void meta(const std::vector<std::string>& names) {
        Json list = Json::array();
        for (const auto& n : names) list.push_back({{"nm", n}, {"ut", "u"}, {"sr", 10}});
        ChannelMetaCollection collection;
        collection.fromJson(list);
        // cycle() takes its channels from this copy, so meta() has to come first.
        decoder.metas = collection;
        bus.update_channel_meta(collection);
        bus.notify_listeners();
    }
    // One bus cycle with the given values.
    void cycle(const std::vector<std::pair<std::string, double>>& values) {
        // Goes by the metadata, not by the values: samples follow the channel order, and a value
        // whose name is not in the metadata is dropped without notice.
        decoder.samples.clear();
        for (const auto& m : decoder.metas.channel_metas)
            for (const auto& [name, v] : values)
                if (m->name == name) decoder.samples.push_back({v, m});
        bus.update_samples(decoder);
        bus.notify_listeners();
    }
    // count_rows opens a connection of its own, so this sees committed rows and can be polled
    // while the recorder is still writing.
    long long sample_rows(std::int64_t session) {
        return count_rows("SELECT COUNT(*) FROM sample WHERE session_id = ?", session);
    }

    ManualClock clock;
    DataBus bus;
    Sample decoder;
    std::unique_ptr<DravikUserPrefs> prefs;
    std::unique_ptr<SessionRecorder> recorder;
    std::vector<bool> events;
    std::vector<std::string> notices;
    std::string date = "12/15/26";
};

TEST_F(RecorderTest, WhenALoggingStatusStartsARecording) {
    // record_session "0": nothing starts.
    make_recorder();
    // Metadata is there from the start, so the preference is what holds the recording back in the
    // first check and the lost connection in the second.
    meta({"Interval", "RPM"});
    prefs->set(prefs::kRecordSession, "0");
    recorder->status_updated(logging_status(1));
    EXPECT_FALSE(recorder->recording());
    prefs->set(prefs::kRecordSession, "1");

    // Disconnected: nothing starts.
    recorder->on_device_disconnected();
    recorder->status_updated(logging_status(1));
    EXPECT_FALSE(recorder->recording());
    recorder->on_device_connected();

    // Two logging statuses give one session; a stopped status ends it.
    // Listeners may read the recorder while it announces the change.
    std::vector<std::optional<std::int64_t>> ids;
    recorder->on_recording.subscribe([&](bool) { ids.push_back(recorder->session_id()); });
    recorder->status_updated(logging_status(1));
    recorder->status_updated(logging_status(1));
    EXPECT_TRUE(recorder->recording());
    EXPECT_EQ(store->get_sessions().size(), 1u);
    recorder->status_updated(logging_status(0));
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
    // The id is already set when the start is announced and already gone when the stop is. It is 1
    // because the database is new.
    EXPECT_EQ(ids, (std::vector<std::optional<std::int64_t>>{1, std::nullopt}));
    EXPECT_TRUE(logged("SessionRecorder: starting new session"));
    EXPECT_TRUE(logged("SessionRecorder: stopping session"));

    // A malformed status is logged and ignored.
    recorder->status_updated(Json{{"status", {{"logging", {{"status", "yes"}}}}}});
    EXPECT_FALSE(recorder->recording());
    EXPECT_TRUE(logged("SessionRecorder: error updating status: "));
}

TEST_F(RecorderTest, LoggingBeforeAnyMetadataStartsNothingUntilMetadataCame) {
    make_recorder();
    // The same status starts a recording further down, so missing metadata is the one thing in its
    // way here.
    recorder->status_updated(logging_status(1));
    EXPECT_FALSE(recorder->recording());
    meta({"Interval", "RPM"});
    recorder->status_updated(logging_status(1));
    EXPECT_TRUE(recorder->recording());
}

TEST_F(RecorderTest, ReorderedChannelsKeepRecordingAnAddedOneStopsIt) {
    make_recorder();
    meta({"Interval", "RPM", "Speed"});
    recorder->status_updated(logging_status(1));
    ASSERT_TRUE(recorder->recording());
    // The same three names in another order, so the set of channels has not changed. TPS below
    // does change it.
    meta({"Speed", "Interval", "RPM"});
    EXPECT_TRUE(recorder->recording());
    meta({"Speed", "Interval", "RPM", "TPS"});
    EXPECT_FALSE(recorder->recording());
    EXPECT_TRUE(logged("SessionRecorder: ChannelMeta changed - stop recording"));
    // The next logging status starts a new session with the new channels.
    recorder->status_updated(logging_status(1));
    ASSERT_TRUE(recorder->recording());
    EXPECT_EQ(store->get_sessions().size(), 2u);
}

TEST_F(RecorderTest, EveryQueuedSampleIsStoredBeforeStopReturns) {
    make_recorder();
    meta({"Interval", "RPM", "CurrentLap", "LapCount", "LapTime"});
    recorder->status_updated(logging_status(1));
    // Read while recording, since session_id() is empty once the recorder has stopped.
    const auto id2 = *recorder->session_id();
    for (int i = 0; i < 500; ++i) {
        ChannelValueMap values;
        values.insert_or_assign("Interval", i * 20.0);
        values.insert_or_assign("RPM", 1000.0 + i);
        // The integer division i / 200 gives 0, 1 and 2, so CurrentLap is 1 for rows 0 to 199, 2
        // for rows 200 to 399 and 3 for the last 100. LapCount runs one behind it, and LapTime
        // goes from 0 to 2.5 and then 3.5.
        values.insert_or_assign("CurrentLap", 1.0 + i / 200);
        values.insert_or_assign("LapCount", static_cast<double>(i / 200));
        values.insert_or_assign("LapTime", i < 200 ? 0.0 : 1.5 + i / 200);
        recorder->on_sample(values);
    }
    recorder->stop();
    // Counted without any waiting: stop() may not return while rows are still queued.
    EXPECT_EQ(sample_rows(id2), 500);
    EXPECT_EQ(column(id2, "RPM").back(), 1499.0);
    // Laps derived, and each lap's statistics written, the last one too.
    EXPECT_EQ(store->get_laps(id2).size(), 4u);  // 0 to 3, as update_laps derives them
    const auto rpm = store->get_lap_aggregates(id2, "RPM");
    // Three entries against four laps, because no sample carries CurrentLap 0. Lap 1 holds rows 0
    // to 199, hence RPM 1000 to 1199, and lap 3 ends with row 499.
    ASSERT_EQ(rpm.size(), 3u);
    EXPECT_EQ(rpm[0].lap, 1.0);
    EXPECT_EQ(rpm[0].min_value, 1000.0);
    EXPECT_EQ(rpm[0].max_value, 1199.0);
    EXPECT_EQ(rpm[2].lap, 3.0);
    EXPECT_EQ(rpm[2].max_value, 1499.0);
    EXPECT_TRUE(logged("SessionRecorder: update aggregates for lap 1"));
    EXPECT_TRUE(logged("Completed session recording; 4 laps logged"));
}

TEST_F(RecorderTest, WithoutCurrentLapNoStatisticsAreWritten) {
    make_recorder();
    meta({"Interval", "RPM"});
    recorder->status_updated(logging_status(1));
    const auto id = *recorder->session_id();
    for (int i = 0; i < 10; ++i) cycle({{"Interval", i * 20.0}, {"RPM", 3000.0}});
    recorder->stop();
    EXPECT_EQ(sample_rows(id), 10);
    // Statistics are kept per lap, and without CurrentLap a sample cannot be assigned to one.
    EXPECT_TRUE(store->get_lap_aggregates(id, "RPM").empty());
}

TEST_F(RecorderTest, BusCyclesEqualRowsStored) {
    make_recorder();
    meta({"Interval", "RPM", "Speed"});
    recorder->status_updated(logging_status(1));
    const auto id = *recorder->session_id();
    int cycles = 0;
    for (int i = 0; i < 300; ++i, ++cycles) {
        // Not every channel has a value every cycle; the last value stays.
        if (i % 3 == 0)
            cycle({{"Interval", i * 20.0}, {"RPM", 100.0 + i}, {"Speed", i * 0.5}});
        else
            cycle({{"Interval", i * 20.0}, {"RPM", 100.0 + i}});
    }
    recorder->stop();
    // One cycle makes one row, however few channels had a new value. The recorder's own count has
    // to agree with the file.
    EXPECT_EQ(sample_rows(id), cycles);
    EXPECT_EQ(recorder->rows_stored(), static_cast<std::uint64_t>(cycles));
    const auto speed = column(id, "Speed");
    EXPECT_EQ(speed[1], 0.0);  // held from cycle 0
    EXPECT_EQ(speed[4], 1.5);  // held from cycle 3
    // Not recording: cycles are ignored.
    cycle({{"Interval", 1.0}});
    EXPECT_EQ(sample_rows(id), cycles);
}

TEST_F(RecorderTest, AChannelWithoutAColumnGetsOne) {
    make_recorder();
    meta({"Interval", "RPM"});
    recorder->status_updated(logging_status(1));
    const auto id = *recorder->session_id();
    ChannelValueMap values;
    values.insert_or_assign("Interval", 20.0);
    values.insert_or_assign("OilTemp", 91.5);  // not in the metadata, no column yet
    recorder->on_sample(values);
    recorder->stop();
    EXPECT_EQ(sample_rows(id), 1);
    EXPECT_EQ(column(id, "OilTemp"), (test::Values{91.5}));
    // A column in the table is not enough: the session's channel list must name the new channel
    // too, or readers of that list would not find it.
    bool listed = false;
    for (const auto& c : store->get_channel_list(id)) listed = listed || c.name == "OilTemp";
    EXPECT_TRUE(listed);
}

TEST_F(RecorderTest, SessionNames) {
    TrackManager tracks(dir.path() + "/lib", test::resource_base(), "http://127.0.0.1:9");
    tracks.init(nullptr, {}, {}, {});
    ASSERT_FALSE(tracks.track_ids().empty());
    const auto track = tracks.get_track_by_id(tracks.track_ids().front());
    const GeoPoint at = *track->centerpoint();
    const auto nearby = tracks.find_nearby_tracks(at);
    ASSERT_FALSE(nearby.empty());
    // Taken from the nearby search and not from the track itself, since another track close to the
    // same point may be listed first.
    const std::string prefix = nearby.front()->name;
    make_recorder({}, &tracks);
    meta({"Interval"});

    struct Case {
        std::vector<std::string> stored;
        bool at_track;
        std::string expected;
    };
    // The number is the lowest one free for the prefix: with 1 and 3 stored the next is 2, with 1
    // and 2 it is 3. In the last case the stored name has the track prefix, so it does not count
    // against the date and numbering starts at 1.
    const std::vector<Case> cases = {
        {{}, true, prefix + " - 1"},
        {{prefix + " - 1", prefix + " - 2"}, true, prefix + " - 3"},
        {{prefix + " - 1", prefix + " - 3"}, true, prefix + " - 2"},
        {{prefix + " - 1"}, false, "12/15/26 - 1"},
    };
    for (const auto& c : cases) {
        // Names left by the previous case would take up numbers, so each case begins with no
        // sessions.
        for (const auto& s : store->get_sessions()) store->delete_session(s.session_id);
        for (const auto& name : c.stored) store->create_session(name);
        Json gps = {{"qual", 2},
                    {"lat", c.at_track ? at.latitude : 0.0},
                    {"lon", c.at_track ? at.longitude : 0.0}};
        // This status has a GPS part but no logging part, so it moves the position without
        // starting a recording.
        recorder->status_updated(Json{{"status", {{"GPS", gps}}}});
        EXPECT_EQ(recorder->session_name_for_start(), c.expected);
    }
    // Away from a track: the date of the day the session starts, not of the
    // day the application started.
    date = "12/16/26";
    recorder->status_updated(logging_status(1));
    const auto id = *recorder->session_id();
    recorder->stop();
    EXPECT_EQ(store->get_session_by_id(id)->name, "12/16/26 - 1");
}

TEST_F(RecorderTest, AFailedSessionCreationGoesBackToIdleAndTheNextStatusRetries) {
    make_recorder();
    meta({"Interval"});
    // With the store closed, creating the session fails. The recorder keeps working with the same
    // store object, so opening that again is all the retry needs.
    store->close();
    recorder->status_updated(logging_status(1));
    EXPECT_FALSE(recorder->recording());
    // A start that failed is not announced, so listeners do not see a recording that never
    // existed.
    EXPECT_TRUE(events.empty());
    store->open_db(db_path());
    recorder->status_updated(logging_status(1));
    EXPECT_TRUE(recorder->recording());
}

TEST_F(RecorderTest, AWriteFailureIsRetriedAndTheBatchKept) {
    SessionRecorderOptions options;
    options.write_retry_first_delay_ms = 20;
    // Far longer than the test takes, so the recorder does not give up before the trigger is
    // dropped.
    options.write_retry_limit_ms = 60000;
    make_recorder(options);
    meta({"Interval", "RPM"});
    recorder->status_updated(logging_status(1));
    const auto id = *recorder->session_id();
    for (int i = 0; i < 5; ++i) cycle({{"Interval", i * 20.0}, {"RPM", 1.0 * i}});
    // The first five rows must be in the file before the trigger exists, so that the failure hits
    // a later batch.
    ASSERT_TRUE(test::wait_for([&] { return sample_rows(id) == 5; }, 10000));
    {
        sql::Connection raw(db_path());
        // From here on an insert into sample is refused with this message, while the table can
        // still be read.
        raw.exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON sample BEGIN SELECT RAISE(ABORT, 'disk is "
            "full'); END");
    }
    for (int i = 5; i < 10; ++i) cycle({{"Interval", i * 20.0}, {"RPM", 1.0 * i}});
    // Shows that a write has really failed before the cause is removed. Otherwise the test could
    // pass without a single retry.
    ASSERT_TRUE(test::wait_for([] { return logged("retrying in"); }, 10000));
    {
        sql::Connection raw(db_path());
        raw.exec("DROP TRIGGER refuse");
    }
    for (int i = 10; i < 15; ++i) cycle({{"Interval", i * 20.0}, {"RPM", 1.0 * i}});
    recorder->stop();
    // Five rows from before, five from during and five from after the failure. The exact count and
    // the RPM values in order show that the retry neither lost a row nor stored one twice.
    EXPECT_EQ(sample_rows(id), 15);
    auto rpm = column(id, "RPM");
    for (int i = 0; i < 15; ++i) EXPECT_EQ(rpm[i], 1.0 * i);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
}

TEST_F(RecorderTest, AWriteThatKeepsFailingEndsTheRecordingVisibly) {
    SessionRecorderOptions options;
    options.write_retry_first_delay_ms = 10;
    // Short enough that the retries run out during the test, unlike in the test above.
    options.write_retry_limit_ms = 50;
    make_recorder(options);
    meta({"Interval", "RPM"});
    recorder->status_updated(logging_status(1));
    const auto id = *recorder->session_id();
    for (int i = 0; i < 3; ++i) cycle({{"Interval", i * 20.0}, {"RPM", 1.0 * i}});
    ASSERT_TRUE(test::wait_for([&] { return sample_rows(id) == 3; }, 10000));
    {
        sql::Connection raw(db_path());
        raw.exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON sample BEGIN SELECT RAISE(ABORT, 'disk is "
            "full'); END");
    }
    for (int i = 3; i < 6; ++i) cycle({{"Interval", i * 20.0}, {"RPM", 1.0 * i}});
    // Nobody calls stop() here: the recorder has to end the recording by itself.
    ASSERT_TRUE(test::wait_for([&] { return !recorder->recording(); }, 10000, &clock));
    ASSERT_EQ(notices.size(), 1u);
    // The part after the colon is the message raised by the trigger, so the user gets to see the
    // database's own reason.
    EXPECT_EQ(notices[0], "Session recording stopped: disk is full");
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
    // The second batch of three is given up, and the log says so.
    EXPECT_EQ(sample_rows(id), 3);  // the committed rows stay
    EXPECT_TRUE(logged("samples not stored"));
    EXPECT_TRUE(logged("SessionRecorder: session recorder worker ending"));
}

TEST_F(RecorderTest, TwoConcurrentStopsEndTheRecordingOnce) {
    make_recorder();
    meta({"Interval", "RPM"});
    recorder->status_updated(logging_status(1));
    const auto id = *recorder->session_id();
    // A long queue gives the first stop work to do, which makes it likely that the second arrives
    // while it is still running.
    for (int i = 0; i < 2000; ++i) {
        ChannelValueMap values;
        values.insert_or_assign("Interval", i * 20.0);
        recorder->on_sample(values);
    }
    std::atomic<int> returned{0};
    std::thread link([&] {
        recorder->on_device_disconnected();
        ++returned;
    });
    recorder->stop();
    ++returned;
    // Listeners may have run on either thread, so events is read only after the join.
    link.join();
    EXPECT_EQ(returned, 2);
    // A single false: whichever call comes second returns without announcing the end again.
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
    EXPECT_EQ(sample_rows(id), 2000);
}

// A listener's own reaction may end or restart the recording (a rate change
// whose send fails loses the link, which stops the recorder): it must not wait
// on the transition that is announcing itself.
TEST_F(RecorderTest, ListenersMayStopAndStartTheRecorderThemselves) {
    make_recorder();
    meta({"Interval", "RPM"});
    int nested = 0;
    recorder->on_recording.subscribe([&](bool on) {
        // Calls 1 to 5 react and call 6 returns, since nested is 5 by then. The order is on, off,
        // on, off, on, off: the first start and the two made by the listener give three sessions,
        // and the last state is stopped.
        if (nested++ > 4) return;
        if (on)
            recorder->stop();
        else
            recorder->status_updated(logging_status(1));
    });
    // If a transition waited for its own announcement to finish, this thread would not end and the
    // join would hang.
    std::thread link([&] { recorder->status_updated(logging_status(1)); });
    link.join();
    EXPECT_GT(nested, 4);
    EXPECT_EQ(events.size(), static_cast<std::size_t>(nested));
    EXPECT_EQ(store->get_sessions().size(), 3u);
    recorder->stop();
}

}  // namespace
}  // namespace dravik
