// dravik-cli record against dravik-sim: the car pulls away, the logger logs,
// and the recording lands in the session database.
#include <gtest/gtest.h>

#include "store/datastore.h"
#include "support/scripted_peer.h"
#include "support/sim_process.h"
#include "support/test_support.h"

namespace dravik {
namespace {

// Starts a simulator, records from it with dravik-cli into a database in a temporary directory,
// and compares what the command reports with what the file holds. The environment keeps the
// program's own data in that directory too.
class RecordCli : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        env = {{"XDG_DATA_HOME", dir.file("data")}, {"HOME", dir.path()}};
    }
    test::ProgramResult cli(std::vector<std::string> args) {
        // Recording runs in real time and may first wait for the logger, hence the limit of two
        // minutes.
        return test::run_program("dravik-cli", args, env, 120000);
    }
    test::TempDir dir;
    std::map<std::string, std::string> env;
};

// Two recordings go into one database one after the other, so the second also shows that numbering
// continues there.
TEST_F(RecordCli, RecordsWhileTheLoggerLogsAndNamesTheSessionAfterTheTrack) {
    const std::string address = test::ScriptedPeer::unique_address();
    test::SimProcess sim({"--tcp", address, "--no-beacon"});
    ASSERT_TRUE(sim.ready());
    const std::string db = dir.file("datastore.sq3");
    auto r = cli({"record", "--conn_type", "wifi", "--port", address, "--db", db, "--seconds", "3",
                  "--wait", "30"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // rfind with position 0 can match only at the beginning, so this is a test for the prefix.
    ASSERT_EQ(r.out.rfind("Recorded session 1\tRed Bull Ring - 1\t", 0), 0u) << r.out;
    // The search starts at "Ring" to pass over the tab after the session number. The next tab is
    // the one before the sample count, and stoll stops after its digits.
    const auto rows = std::stoll(r.out.substr(r.out.find('\t', r.out.find("Ring")) + 1));
    EXPECT_GT(rows, 0);
    EXPECT_NE(r.out.find("samples\t0 dropped\n"), std::string::npos) << r.out;
    {
        // Every sample the recorder counted is in the file.
        DataStore store(test::resource_base());
        // The inner block closes this store before the next command records into the same file.
        store.open_db(db);
        EXPECT_EQ(static_cast<long long>(store.query({1}, {"Interval"}).fetch_records().size()),
                  rows);
    }
    // The second recording at the track takes the next number; --name renames it.
    r = cli({"record", "--conn_type", "wifi", "--port", address, "--db", db, "--seconds", "1",
             "--name", "Qualifying"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The name given with --name replaces the one made from the track, but the session still gets
    // the next number, 2.
    EXPECT_EQ(r.out.rfind("Recorded session 2\tQualifying\t", 0), 0u) << r.out;
    const auto sessions = cli({"sessions", "--db", db});
    EXPECT_NE(sessions.out.find("Red Bull Ring - 1"), std::string::npos) << sessions.out;
    EXPECT_NE(sessions.out.find("Qualifying"), std::string::npos) << sessions.out;
}

TEST_F(RecordCli, NoRecordingWithoutLoggingAndBadArguments) {
    const std::string address = test::ScriptedPeer::unique_address();
    // With the car stopped the logger does not start logging, so the 2 seconds of --wait run out.
    test::SimProcess sim({"--tcp", address, "--no-beacon", "--fault", "car stop"});
    ASSERT_TRUE(sim.ready());
    auto r = cli({"record", "--conn_type", "wifi", "--port", address, "--db", dir.file("d.sq3"),
                  "--wait", "2"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no recording started"), std::string::npos) << r.err;
    // These end with 2 as unusable arguments, in contrast to the 1 of a recording that never
    // began.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"record", "--seconds", "x"},
          {"record", "--wait", "-1"},
          {"record", "extra"},
          {"record", "--name", ""}}) {
        r = cli(bad);
        EXPECT_EQ(r.exit_code, 2) << bad.back() << r.err;
    }
}

}  // namespace
}  // namespace dravik
