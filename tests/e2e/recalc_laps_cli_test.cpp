// dravik-cli recalc-laps as a real process on a generated session.
#include <gtest/gtest.h>

#include <QProcess>
#include <csignal>

#include "support/lap_sessions.h"
#include "support/sim_process.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using namespace test::laps;

// Gives each test a database with one generated session on a circular track, then lets dravik-cli
// time that session in a separate process. The test and the program share nothing but the database
// file: sessions are written here through DataStore, and results come back as printed laps or by
// querying the file again. Generated rows carry a CurrentLap of 7, which shows later whether a
// refused or cancelled command left them alone.
class RecalcLapsCli : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        // The store is local to SetUp, so it is gone before a test starts a command on the same
        // file.
        DataStore store(test::resource_base());
        store.open_db(db());
        // Ten rows a second, two laps of 30 seconds and 5 seconds standing before the launch.
        // Tests repeat the same call to rows when they need the expected sample count.
        session = write_session(store, circle.rows(10, 2, 5));
    }
    std::string db() const { return dir.file("datastore.sq3"); }
    test::ProgramResult cli(std::vector<std::string> args) {
        // The subcommand and the database go in front, so the args of a test begin with the
        // session id.
        args.insert(args.begin(), {"recalc-laps", "--db", db()});
        return test::run_program("dravik-cli", args,
                                 {{"XDG_DATA_HOME", dir.file("data")}, {"HOME", dir.path()}});
    }
    // to_string writes six decimals, so 47.2203 becomes "47.220300". The last digit is about a
    // tenth of a metre of latitude, fine enough for a timing line.
    static std::string point(const GeoPoint& p) {
        return std::to_string(p.latitude) + "," + std::to_string(p.longitude);
    }

    test::TempDir dir;
    Circle circle{30};
    std::int64_t session = 0;
};

TEST_F(RecalcLapsCli, ALineTimesTheSessionAndPrintsItsLaps) {
    // A two-ended line across the track times at its midpoint, the start.
    const GeoPoint start = circle.start();
    const GeoPoint a(start.latitude, start.longitude - 0.0001),
        b(start.latitude, start.longitude + 0.0001);
    const auto r = cli({std::to_string(session), "--line", point(a) + "," + point(b)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Each row of the session counts as updated, not just those where a lap ends.
    const std::string rows = std::to_string(circle.rows(10, 2, 5).size());
    EXPECT_NE(r.err.find("Loading Session...\n"), std::string::npos) << r.err;
    // Only the end is compared, as the progress lines come before it on the same stream.
    EXPECT_TRUE(r.err.ends_with("Complete: " + rows + " samples updated\n")) << r.err;
    // Laps 0 to 3 as `laps` prints them: lap 1 from the launch, lap 2 entry to entry.
    EXPECT_EQ(r.out, "0\t0.0\n1\t0.495\n2\t0.5\n3\t\n");
    // A second command reads the laps from the database, which shows that the printed times were
    // also stored. The times are in minutes: 0.5 is the full 30 second lap and 0.495 is 29.7
    // seconds. Lap 3 was begun but not finished, so its time is empty.
    const auto laps =
        test::run_program("dravik-cli", {"laps", "--db", db(), std::to_string(session)});
    EXPECT_EQ(laps.out, r.out);
}

TEST_F(RecalcLapsCli, BadArgumentsAndSessionsAreRefused) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string error;
    };
    // Arguments that are missing or malformed end with 2. A track or session that is named
    // properly but does not exist ends with 1.
    const std::vector<Case> cases = {
        {{std::to_string(session)}, 2, "give one of --track, --line, --start or --nearby"},
        {{std::to_string(session), "--line", "47.2"}, 2, "--line takes LAT,LON"},
        {{std::to_string(session), "--line", "0,0"}, 2, "--line needs a position"},
        {{std::to_string(session), "--line", "47.2,14.7", "--sectors", "47.2,x"},
         2,
         "--sectors takes"},
        {{std::to_string(session), "--track", "nope"}, 1, "no track nope"},
        {{"99", "--line", "47.2,14.7"}, 1, "no session 99"},
    };
    for (const auto& c : cases) {
        const auto r = cli(c.args);
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

// Checks that row numbers of the session can stand in for typed coordinates, once as a circuit
// with a single line and once as a stage with a separate finish.
TEST_F(RecalcLapsCli, StartAndFinishIndexesPickTheSessionsOwnPositions) {
    // Index 0 is the start line of the circle: the same laps as the line there.
    const auto circuit = cli({std::to_string(session), "--start", "0"});
    ASSERT_EQ(circuit.exit_code, 0) << circuit.err;
    const std::string rows = std::to_string(circle.rows(10, 2, 5).size());
    EXPECT_NE(circuit.err.find("Loading Session...\n"), std::string::npos) << circuit.err;
    EXPECT_TRUE(circuit.err.ends_with("Complete: " + rows + " samples updated\n")) << circuit.err;
    EXPECT_EQ(circuit.out, "0\t0.0\n1\t0.495\n2\t0.5\n3\t\n");

    // A separate finish half a lap on (row 200: 5 s standing, then 15 s of a
    // 30 s lap) times the session as a stage, exactly as the lap timer does
    // against those two positions.
    const auto stage = cli({std::to_string(session), "--start", "0", "--finish", "200"});
    ASSERT_EQ(stage.exit_code, 0) << stage.err;
    // Guards against a --finish that is accepted but has no effect, which would give the circuit's
    // laps again.
    EXPECT_NE(stage.out, circuit.out);
    DataStore store(test::resource_base());
    store.open_db(db());
    const auto all = circle.rows(10, 2, 5);
    // An identical second session is timed inside the test by DatastoreLapTimer, so the expected
    // stage laps are computed and not written out by hand.
    const auto twin = write_session(store, all);
    TrackMap track;
    track.track_id = "custom";
    track.start_finish_point = GeoPoint(all[0].lat, all[0].lon);
    // The coordinates come from the same row that --finish 200 names, so both timings use the same
    // two positions.
    track.finish_point = GeoPoint(all[200].lat, all[200].lon);
    DatastoreLapTimer timer(twin, store);
    ASSERT_TRUE(timer.recalculate(&track, {}));
    // The twin's laps are printed by the program as well, so both sides of the comparison have the
    // same number format.
    const auto again =
        test::run_program("dravik-cli", {"laps", "--db", db(), std::to_string(twin)});
    EXPECT_EQ(again.out, stage.out);
}

TEST_F(RecalcLapsCli, NearbyListsTheLibraryTracksNearTheSession) {
    const auto near = cli({std::to_string(session), "--nearby"});
    ASSERT_EQ(near.exit_code, 0) << near.err;
    EXPECT_EQ(near.out, "9001\tRed Bull Ring\n");

    // The same session driven 300 km further north: no library track near it.
    auto rows = circle.rows(10, 1, 1);
    // A degree of latitude is about 111 km, so 3 degrees move the whole circle more than 300 km.
    for (auto& row : rows) row.lat += 3;
    DataStore store(test::resource_base());
    store.open_db(db());
    const auto far = write_session(store, rows);
    const auto none = cli({std::to_string(far), "--nearby"});
    // Finding no track is a valid answer: the command succeeds and prints nothing.
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_EQ(none.out, "");
}

// Covers two kinds of session without a usable position, one lacking the channels and one where
// they are all zero, along with index values outside the session or not whole numbers. The
// commands must fail without touching the stored laps.
TEST_F(RecalcLapsCli, SessionsWithoutPositionsAndBadIndexesAreRefused) {
    DataStore store(test::resource_base());
    store.open_db(db());
    OrderedMap<ChannelMeta> metas;
    for (const char* name : {"Interval", "Speed"}) metas.insert_or_assign(name, ChannelMeta(name));
    const auto no_gps = store.init_session("no gps", &metas);
    store.insert_sample_nocommit({{"Interval", 0.0}, {"Speed", 10.0}}, no_gps);
    // The rows have to be committed before the commands run, because another process cannot see an
    // open transaction.
    store.commit();
    auto zero_rows = circle.rows(10, 1, 1);
    // The position channels exist here but hold only zeros. That is why --start reports a session
    // without data and not a missing channel, and why --nearby simply finds nothing.
    for (auto& row : zero_rows) row.lat = row.lon = 0;
    const auto no_fix = write_session(store, zero_rows);
    const std::size_t positions = circle.rows(10, 2, 5).size();
    const std::string id = std::to_string(session);

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string error;  // empty: nothing on stderr
        std::string out;
    };
    // Indexes count from 0, so the number of positions is itself the first index out of range,
    // which the cases use as the nearest wrong value.
    const std::string last = std::to_string(positions - 1);
    const std::vector<Case> cases = {
        {{std::to_string(no_gps), "--start", "0"},
         1,
         "Cannot recalculate: Missing Latitude channel",
         ""},
        {{std::to_string(no_gps), "--nearby"},
         1,
         "Cannot recalculate: Missing Latitude channel",
         ""},
        {{std::to_string(no_fix), "--start", "0"}, 1, "Session has no data", ""},
        {{std::to_string(no_fix), "--nearby"}, 0, "", ""},
        {{id, "--start", std::to_string(positions)},
         1,
         "--start " + std::to_string(positions) + ": the session has " + std::to_string(positions) +
             " positions (0 to " + last + ")",
         ""},
        {{id, "--start", "0", "--finish", std::to_string(positions)},
         1,
         "--finish " + std::to_string(positions) + ":",
         ""},
        {{id, "--start", "x"}, 2, "--start and --finish take a position index, not \"x\"", ""},
        {{id, "--start", "0", "--finish", "-1"}, 2, "not \"-1\"", ""},
        {{id, "--start", "1.5"}, 2, "not \"1.5\"", ""},
        {{id, "--start", "0", "--line", "47.2,14.7"}, 2, "give one of", ""},
        {{id, "--nearby", "--track", "9001"}, 2, "give one of", ""},
        {{id, "--nearby", "--finish", "3"}, 2, "--finish goes with --line or --start", ""},
        {{id, "--start", "0", "--sectors", "47.2,14.7"}, 2, "--sectors goes with --line", ""},
        {{"99", "--start", "0"}, 1, "no session 99", ""},
    };
    for (const auto& c : cases) {
        // Names the option and the last argument of the failing case.
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        const auto r = cli(c.args);
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        // An empty expected error means that stderr must be empty. The search in the other branch
        // would find an empty text in any output.
        if (c.error.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    // Nothing was re-timed: the stale lap column is still there.
    auto columns = store.query({session}, {"CurrentLap"}).fetch_columns();
    // ASSERT stops at the first wrong row, so a re-timed session does not report a failure for
    // each sample.
    for (const auto& v : columns["CurrentLap"]) ASSERT_EQ(v, 7.0);
}

// Interrupts a running command and checks that it ends by itself with a message, prints no laps
// and leaves the old lap column in place.
TEST_F(RecalcLapsCli, SigintCancelsAndLeavesTheSessionUnchanged) {
    // A longer session, so that the signal comes while the rows load.
    std::int64_t big = 0;
    {
        DataStore store(test::resource_base());
        store.open_db(db());
        // 300 laps of 30 seconds at ten rows a second make about 90,000 rows, against some 650 in
        // the fixture's session. The block around it closes the store before the program opens the
        // file.
        big = write_session(store, Circle{30}.rows(10, 300, 5));
    }
    // run_program returns only when the command has ended, so QProcess is used directly to send a
    // signal in between.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(dir.file("data")));
    env.insert("HOME", QString::fromStdString(dir.path()));
    p.setProcessEnvironment(env);
    p.setReadChannel(QProcess::StandardError);  // waitForReadyRead waits for the progress lines
    p.start(QString::fromStdString(test::program("dravik-cli")),
            {"recalc-laps", "--db", QString::fromStdString(db()), QString::number(big), "--line",
             QString::fromStdString(point(circle.start()))});
    ASSERT_TRUE(p.waitForStarted());
    std::string err;
    // Output can arrive in pieces that split the message, so it is collected and searched as a
    // whole. The loop also ends when nothing comes for 10 seconds or the process exits.
    while (err.find("Loading Session...") == std::string::npos && p.waitForReadyRead(10000))
        err += p.readAllStandardError().toStdString();
    // The signal may go out only after this line has been seen, otherwise it could reach the
    // program before it has begun loading.
    ASSERT_NE(err.find("Loading Session..."), std::string::npos);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    err += p.readAllStandardError().toStdString();
    // 130 is 128 plus 2, the number of SIGINT, which is how a shell reports an interrupted
    // command. The program has to return it itself.
    EXPECT_EQ(p.exitCode(), 130) << err;
    EXPECT_TRUE(err.ends_with("Cancelled\n")) << err;
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    DataStore store(test::resource_base());
    // Opened only now, after the process has finished, and just for reading.
    store.open_db(db(), DataStore::Access::for_reading);
    auto columns =
        store.query({big}, {"CurrentLap"}).fetch_columns();  // kept: the loop reads into it
    for (const auto& v : columns["CurrentLap"]) ASSERT_EQ(v, 7.0);
}

}  // namespace
}  // namespace dravik
