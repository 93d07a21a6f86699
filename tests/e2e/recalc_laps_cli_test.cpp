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

class RecalcLapsCli : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        DataStore store(test::resource_base());
        store.open_db(db());
        session = write_session(store, circle.rows(10, 2, 5));
    }
    std::string db() const { return dir.file("datastore.sq3"); }
    test::ProgramResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"recalc-laps", "--db", db()});
        return test::run_program("dravik-cli", args,
                                 {{"XDG_DATA_HOME", dir.file("data")}, {"HOME", dir.path()}});
    }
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
    const std::string rows = std::to_string(circle.rows(10, 2, 5).size());
    EXPECT_NE(r.err.find("Loading Session...\n"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("Complete: " + rows + " samples updated\n")) << r.err;
    // Laps 0 to 3 as `laps` prints them: lap 1 from the launch, lap 2 entry to entry.
    EXPECT_EQ(r.out, "0\t0.0\n1\t0.495\n2\t0.5\n3\t\n");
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
    const std::vector<Case> cases = {
        {{std::to_string(session)}, 2, "give either --track or --line"},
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

TEST_F(RecalcLapsCli, SigintCancelsAndLeavesTheSessionUnchanged) {
    // A longer session, so that the signal comes while the rows load.
    std::int64_t big = 0;
    {
        DataStore store(test::resource_base());
        store.open_db(db());
        big = write_session(store, Circle{30}.rows(10, 300, 5));
    }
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
    while (err.find("Loading Session...") == std::string::npos && p.waitForReadyRead(10000))
        err += p.readAllStandardError().toStdString();
    ASSERT_NE(err.find("Loading Session..."), std::string::npos);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    err += p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 130) << err;
    EXPECT_TRUE(err.ends_with("Cancelled\n")) << err;
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    DataStore store(test::resource_base());
    store.open_db(db(), DataStore::Access::for_reading);
    auto columns =
        store.query({big}, {"CurrentLap"}).fetch_columns();  // kept: the loop reads into it
    for (const auto& v : columns["CurrentLap"]) ASSERT_EQ(v, 7.0);
}

}  // namespace
}  // namespace dravik
