// dravik-cli's session commands, run as a real process on a database in a temp folder.
#include <fmt/format.h>
#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <filesystem>
#include <regex>
#include <sstream>

#include "store_test_util.h"

namespace dravik::test {
namespace {

struct Result {
    int code = -1;
    std::string out, err;
};

// Each cli() call is a process of its own, so one command's effect reaches the next through files
// in the temp folder alone. That folder also stands in for the user's home and data folder, which
// lets tests leave out --db and still look at the default database, data/dravik/datastore.sq3.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensure_qt_app();
        // A skip raised in SetUp keeps the test body from running, so a build without the program
        // reports skipped tests instead of failures.
        if (!QFileInfo::exists(QString::fromStdString(program("dravik-cli"))))
            GTEST_SKIP() << "dravik-cli not built";
    }
    // Runs the program to its end and returns the exit code with both output streams kept apart:
    // results are expected on standard output, messages on standard error.
    Result cli(const std::vector<std::string>& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without this, a command given no --db would open the database of whoever runs the tests.
        env.insert("XDG_DATA_HOME", QString::fromStdString(dir.file("data")));
        env.insert("HOME", QString::fromStdString(dir.path()));
        p.setProcessEnvironment(env);
        QStringList list;
        // The words of run_as come first, so takeFirst() below picks the program to start:
        // dravik-cli itself when run_as is empty, otherwise the wrapper, with dravik-cli as one of
        // its arguments.
        for (const auto& a : run_as) list << QString::fromStdString(a);
        list << QString::fromStdString(program("dravik-cli"));
        for (const auto& a : args) list << QString::fromStdString(a);
        const QString first = list.takeFirst();
        p.start(first, list);
        p.waitForFinished(60000);
        return {p.exitCode(), p.readAllStandardOutput().toStdString(),
                p.readAllStandardError().toStdString()};
    }
    // Imports a small two-lap log `count` times into db.
    void import_sessions(const std::string& db, int count) {
        // One row falls in lap 1 and one in lap 2, and there is no LapTime channel. This is why
        // `laps` prints "1\t\n2\t\n" for these sessions: both laps exist, neither has a time.
        write_text(dir.file("small.log"),
                   "\"Interval\"|\"ms\"|0|1|1000,\"CurrentLap\"|\"\"|0|9|10,\"Speed\"|\"\"|0|9|10\n"
                   "0,1,5\n100,2,6\n");
        // ASSERT_EQ needs a function returning void. When it fails it leaves this helper, not the
        // test that called it.
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(cli({"import", dir.file("small.log"), "--db", db}).code, 0) << db;
    }
    // Counts the stored rows over a plain connection, because opening the database through the
    // store could itself derive and store laps. Gives -1 if the query returns no row.
    long long count_laps(const std::string& db) {
        sql::Connection raw(db);
        auto stmt = raw.prepare("SELECT COUNT(*) FROM lap");
        return stmt.step() ? stmt.get_int(0) : -1;
    }
    // Session ids listed by `sessions`, in its order.
    std::vector<std::string> session_ids(const std::string& db) {
        // The id is the text before the first tab. Newer sessions come first, so two imports give
        // "2", "1".
        std::vector<std::string> ids;
        std::istringstream lines(cli({"sessions", "--db", db}).out);
        for (std::string line; std::getline(lines, line);)
            ids.push_back(line.substr(0, line.find('\t')));
        return ids;
    }
    TempDir dir;
    // Command words put before dravik-cli (to run it as another user).
    std::vector<std::string> run_as;
};

TEST_F(CliTest, ImportListLapsExportDelete) {
    const std::string db = dir.file("s.sq3");
    // Row one has LapCount 0 and LapTime 0, rows two and three report lap 1 done in 1.25 minutes
    // while lap 2 is running. The `laps` output below follows from that: lap 0 with 0.0, lap 1
    // with 1.25, lap 2 without a time.
    write_text(
        dir.file("run.log"),
        "\"Interval\"|\"ms\"|0|1000000|1000,\"Utc\"|\"ms\"|0|0|1000,\"CurrentLap\"|\"\"|0|0|10,"
        "\"LapCount\"|\"\"|0|0|10,\"LapTime\"|\"min\"|0|0|10,\"Speed\"|\"mph\"|0|150|10\n"
        "0,100,1,0,0,10\n100,200,2,1,1.25,20\n200,300,2,1,1.25,30\n");
    auto r = cli({"import", dir.file("run.log"), "--name", "Morning", "--db", db});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Imported session 1\n");
    r = cli({"--db", db, "sessions"});  // --db before the command name
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 12), "1\tMorning\t3\t");
    // The 12 characters checked above, 19 for the date and time, and one for the newline. The time
    // itself depends on the run, so only its length is compared.
    EXPECT_EQ(r.out.size(), 12u + 19u + 1u) << r.out;  // YYYY-MM-DD HH:MM:SS
    r = cli({"laps", "1", "--db", db});
    EXPECT_EQ(r.out, "0\t0.0\n1\t1.25\n2\t\n");
    r = cli({"export", "1", dir.file("out.log"), "--db", db});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "3\n");
    // Everything after the header line. Interval and Utc come back as whole numbers, while the
    // other channels gain a decimal: 10 is written as 10.0.
    EXPECT_EQ(read_text(dir.file("out.log")).substr(read_text(dir.file("out.log")).find('\n') + 1),
              "0,100,1.0,0.0,0.0,10.0\n100,200,2.0,1.0,1.25,20.0\n200,300,2.0,1.0,1.25,30.0\n");
    r = cli({"delete", "1", "--db", db});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(cli({"sessions", "--db", db}).out, "");
    // Exporting a session that is gone must fail without leaving an empty file under the chosen
    // name.
    r = cli({"export", "1", dir.file("gone.log"), "--db", db});
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("gone.log"))));
}

TEST_F(CliTest, OtherLoggersFilesImportAndSayWhatTheyReadOrWhyNot) {
    const std::string db = dir.file("s.sq3");
    const std::string gpx = resource_base() + "/tests/fixtures/gps_laps/sample_output.gpx";
    // A file in another format gets a second line that names the format and the number of samples
    // read.
    const Result ok = cli({"import", gpx, "--db", db});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_EQ(ok.out, "Imported session 1\nRead as GPX 1.1: 50 samples\n");

    write_text(dir.file("speeds.csv"), "time (s),rpm\n0,1000\n0.1,x\n0.2,1200\n");
    const Result no_position = cli({"import", dir.file("speeds.csv"), "--db", db});
    EXPECT_EQ(no_position.code, 0) << no_position.err;
    EXPECT_EQ(no_position.out,
              "Imported session 2\nRead as CSV: 2 samples\n"
              "1 line skipped: a value is not a number (first at line 3)\n"
              "This log holds no position: laps need Latitude and Longitude, so it has none\n");

    // NMEA writes latitude as degrees and minutes: 9112.0000 is 91 degrees and 12 minutes, 91 + 12
    // / 60 = 91.2, beyond the pole. Unlike the bad CSV value above, this refuses the whole file,
    // and the session list stays at two.
    write_text(dir.file("far.nmea"),
               "$GPGGA,091533.050,9112.0000,N,08122.77114,W,1,9,0.40,33.17,M,,M,,*65\n");
    const Result bad = cli({"import", dir.file("far.nmea"), "--db", db});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("line 1: latitude 91.2 is out of range"), std::string::npos) << bad.err;
    EXPECT_EQ(session_ids(db), (std::vector<std::string>{"2", "1"}));

    // Out again as a table and a track, under the suggested name with its extension.
    const std::string out = dir.file("out/");
    std::filesystem::create_directory(out);
    // For a folder the output has a second line, the name chosen for the file. It is built from
    // the session's name and digits that vary, so it is matched by pattern.
    const Result csv = cli({"export", "1", out, "--format", "csv", "--db", db});
    EXPECT_EQ(csv.code, 0) << csv.err;
    EXPECT_TRUE(std::regex_match(csv.out, std::regex("50\nsample_output_[0-9_]+\\.csv\n")))
        << csv.out;
    const Result track = cli({"export", "1", dir.file("t.gpx"), "--format", "gpx", "--db", db});
    EXPECT_EQ(track.code, 0) << track.err;
    EXPECT_NE(read_text(dir.file("t.gpx")).find("<trkpt lat=\"50.3010636\""), std::string::npos);
    // Session 2 came from the CSV without positions, so there is no track to write. That is a
    // failure of the work, code 1, while the unknown format below is a wrong command line, code 2.
    const Result no_track = cli({"export", "2", dir.file("n.gpx"), "--format", "gpx", "--db", db});
    EXPECT_EQ(no_track.code, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("n.gpx"))) << "nothing under the chosen name";
    EXPECT_EQ(cli({"export", "1", dir.file("k.kml"), "--format", "kml", "--db", db}).code, 2);
}

TEST_F(CliTest, BestLapsListTheFastestAtEachTrackAcrossSessions) {
    const std::string db = dir.file("s.sq3");
    // Laps at the Red Bull Ring (its start/finish), and one far from any track.
    const auto session_log = [&](const std::string& name, double lat, double lon,
                                 std::vector<double> lap_minutes) {
        // Builds a log that stays at one point. The opening row is in lap 1; after it, each row
        // ends one lap: for index i it has CurrentLap i + 2, LapCount i + 1 and the time of the
        // lap just finished.
        std::string text =
            "\"Interval\"|\"ms\"|0|1000000|10,\"CurrentLap\"|\"\"|0|0|10,\"LapCount\"|\"\"|0|0|10,"
            "\"LapTime\"|\"min\"|0|0|10,\"Latitude\"|\"Degrees\"|-180|180|10,"
            "\"Longitude\"|\"Degrees\"|-180|180|10\n";
        double t = 0;
        text += fmt::format("0,1,0,0,{},{}\n", lat, lon);
        for (std::size_t i = 0; i < lap_minutes.size(); ++i) {
            // Lap times are in minutes and Interval is in milliseconds, so 1.40 moves the time on
            // by 84000.
            t += lap_minutes[i] * 60000;
            text += fmt::format("{},{},{},{},{},{}\n", t, i + 2, i + 1, lap_minutes[i], lat, lon);
        }
        write_text(dir.file(name + ".log"), text);
        ASSERT_EQ(cli({"import", dir.file(name + ".log"), "--name", name, "--db", db}).code, 0);
    };
    session_log("Spring", 47.220023, 14.765119, {1.40, 1.36});
    session_log("Autumn", 47.220023, 14.765119, {1.38});
    // This one-minute lap would lead any list it was in. It must be absent below because its
    // position matches no track.
    session_log("Elsewhere", 10, 10, {1.0});

    const Result all = cli({"best-laps", "--db", db});
    EXPECT_EQ(all.code, 0) << all.err;
    // Sorted by time across sessions, not grouped by session: 1.36 minutes is 81.6 s or 1:21.60,
    // 1.38 is 1:22.80 and 1.40 is 1:24.00. The column after the time is the session id.
    EXPECT_TRUE(std::regex_match(all.out, std::regex("Red Bull Ring \\(9001\\)\n"
                                                     "1:21\\.60\t1\tSpring\t[-0-9 :]+\tlap 2\n"
                                                     "1:22\\.80\t2\tAutumn\t[-0-9 :]+\tlap 1\n"
                                                     "1:24\\.00\t1\tSpring\t[-0-9 :]+\tlap 1\n")))
        << all.out;
    const Result one = cli({"best-laps", "--track", "9001", "--count", "1", "--db", db});
    EXPECT_EQ(one.code, 0) << one.err;
    // Two newlines are the track's heading and one lap.
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 2) << one.out;
    EXPECT_EQ(cli({"best-laps", "--track", "nope", "--db", db}).code, 2);
    EXPECT_EQ(cli({"best-laps", "--count", "0", "--db", db}).code, 2);

    // The sector table of a session without sectors: one sector, the lap.
    const Result table = cli({"laps", "1", "--sectors", "--db", db});
    // With a single sector, S1 repeats the lap time. The star marks the best value of a column,
    // here lap 2 in both.
    EXPECT_EQ(table.out,
              "Lap\tS1\tLap time\n"
              "1\t1:24.00\t1:24.00\n"
              "2\t1:21.60*\t1:21.60*\n"
              "Best sectors: 1:21.60\n"
              "Best rolling: -\n");
}

TEST_F(CliTest, TheBashCompletionKnowsEveryCommandAndTheVersionIsPrinted) {
    // Even when asked for, the usage text goes to standard error, so err is searched below
    // although the exit code is 0.
    const Result usage = cli({"help"});
    EXPECT_EQ(usage.code, 0);
    const std::string completion =
        read_text(resource_base() + "/packaging/dravik-cli.bash-completion");
    const std::regex command_line("\n  dravik-cli ([a-z0-9-]+)");
    int commands = 0;
    for (auto it = std::sregex_iterator(usage.err.begin(), usage.err.end(), command_line);
         it != std::sregex_iterator(); ++it, ++commands) {
        const std::string name = (*it)[1];
        // The name needs a quote, space or newline on both sides, so "best-laps" in the completion
        // does not count as "laps". Names hold just lowercase letters, digits and hyphens, so they
        // can go into the pattern unescaped.
        EXPECT_TRUE(std::regex_search(completion, std::regex("[\" \n]" + name + "[ \n\"]")))
            << name << " is not completed";
    }
    // If the layout of the usage text changed, the pattern could match nothing and the loop would
    // pass without checking a single command.
    EXPECT_GT(commands, 20);
    const Result version = cli({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(std::regex_match(
        version.out, std::regex("dravik-cli [0-9]+\\.[0-9]+\\.[0-9]+ \\(commit [0-9a-z-]+\\)\n")))
        << version.out;
}

TEST_F(CliTest, ErrorsExitOneWithTheStoreText) {
    // The channel has four header fields, where the logs that import have five: the rate is
    // missing.
    write_text(dir.file("bad.log"), "\"A\"|\"\"|0|1\n1\n");
    auto r = cli({"import", dir.file("bad.log")});  // default database in the data folder
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Unable to import datalog, bad metadata"), std::string::npos) << r.err;
    r = cli({"import", dir.file("none.log")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Unable to open file"), std::string::npos) << r.err;
    // Both imports failed, yet the database exists: import opens it for writing and creates it,
    // unlike the reading commands tested further down.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.file("data/dravik/datastore.sq3"))));
    EXPECT_EQ(cli({"sessions"}).out, "");

    // A log without Interval could never be exported: refused at import already.
    write_text(dir.file("ni.log"), "\"Speed\"|\"\"|0|1|10\n1\n");
    r = cli({"import", dir.file("ni.log")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("DataStore: Cannot export: Interval channel missing from data"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(cli({"sessions"}).out, "");
}

TEST_F(CliTest, ImportKilledMidwayLeavesNoDataOrAllOfItAndASoundDatabase) {
    // Makes an import that takes long enough to be interrupted: 60000 rows of 30 channels, 20 ms
    // apart, which matches the declared rate of 50.
    std::string log = "\"Interval\"|\"ms\"|0|1|1000";
    for (int c = 0; c < 30; ++c) log += ",\"C" + std::to_string(c) + "\"|\"\"|0|1|50";
    log += "\n";
    const int lines = 60000;
    for (int i = 0; i < lines; ++i) {
        log += std::to_string(i * 20);
        for (int c = 0; c < 30; ++c) log += "," + std::to_string(i % 1000 + c) + ".25";
        log += "\n";
    }
    write_text(dir.file("big.log"), log);
    const std::string db = dir.file("k.sq3");
    // One complete import comes first, so the interrupted one works on a database that already
    // holds data that could be damaged.
    ASSERT_EQ(cli({"import", dir.file("big.log"), "--db", db}).code, 0);

    // Started directly because cli() would wait for the end. The environment is not redirected
    // here, so --db is what keeps the process on the temp database.
    QProcess p;
    p.start(QString::fromStdString(program("dravik-cli")),
            {"import", QString::fromStdString(dir.file("big.log")), "--db",
             QString::fromStdString(db)});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(400);  // somewhere inside the import
    // On Unix this sends SIGKILL, which a process cannot catch, so no cleanup code of the import
    // runs.
    p.kill();
    p.waitForFinished();

    DataStore store(resource_base());
    store.open_db(db);
    sql::Connection raw(db);
    auto check = raw.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.get_text(0), "ok");
    // Whether the second session is listed depends on how far the import got, so the number of
    // sessions is not checked. Any that is listed must have all 60000 samples.
    for (const auto& session : store.get_sessions()) {
        auto rows = raw.prepare("SELECT COUNT(*) FROM sample WHERE session_id = ?");
        rows.bind(1, session.session_id);
        ASSERT_TRUE(rows.step());
        const auto count = rows.get_int(0);
        // A session appears only with all of its data.
        EXPECT_EQ(count, lines) << "session " << session.session_id;
    }
}

TEST_F(CliTest, SessionIdsAreWholeDigitsOnly) {
    const std::string db = dir.file("ids.sq3");
    // Six sessions, so that a number parsed leniently from the cases below hits a real one: "3.9"
    // would delete 3, "2x" 2, "+6" 6 and "1e0" 1. The unchanged list at the end would then show
    // the loss.
    import_sessions(db, 6);
    const auto before = session_ids(db);
    ASSERT_EQ(before.size(), 6u);
    const std::string out = dir.file("out.log");
    const struct {
        std::vector<std::string> args;
        const char* usage;
    } cases[] = {
        {{"delete", "3.9"}, "delete ID [--db FILE]"},
        {{"delete", "2x"}, "delete ID [--db FILE]"},
        {{"delete", "+6"}, "delete ID [--db FILE]"},
        {{"delete", "-1"}, "delete ID [--db FILE]"},
        {{"delete", " 4"}, "delete ID [--db FILE]"},
        {{"delete", ""}, "delete ID [--db FILE]"},
        {{"delete", "1e0"}, "delete ID [--db FILE]"},
        {{"laps", "5abc"}, "laps ID [--sectors] [--db FILE]"},
        {{"laps", "99999999999999999999"}, "laps ID [--sectors] [--db FILE]"},
        {{"export", "5zz", out}, "export ID FILE|FOLDER/ [--format log|csv|gpx] [--db FILE]"},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        args.insert(args.end(), {"--db", db});
        const auto r = cli(args);
        EXPECT_EQ(r.code, 2) << c.args[0] << " '" << c.args[1] << "'";
        EXPECT_NE(r.err.find(std::string("usage: dravik-cli ") + c.usage), std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "") << c.args[1];
    }
    EXPECT_EQ(session_ids(db), before);
    EXPECT_FALSE(std::filesystem::exists(out));
    // Leading zeros are still digits.
    EXPECT_EQ(cli({"laps", "005", "--db", db}).out, "1\t\n2\t\n");
}

TEST_F(CliTest, ExportNeverReplacesTheDatabaseOrAnotherSQLiteFile) {
    // The folder must exist for the target "sub/../s.sq3" to resolve to the database.
    std::filesystem::create_directories(dir.file("sub"));
    const std::string db = dir.file("s.sq3");
    const std::string other = dir.file("other.sq3");
    import_sessions(db, 1);
    import_sessions(other, 1);
    std::filesystem::create_symlink(db, dir.file("link.log"));
    const std::string other_bytes = read_text(other);
    // The ways to reach a database file: its own name, the side files SQLite keeps next to it, a
    // path through another folder, a symbolic link, and a database that is not the one being read.
    const std::string targets[] = {db,
                                   db + "-wal",
                                   db + "-shm",
                                   db + "-journal",
                                   dir.file("sub/../s.sq3"),
                                   dir.file("link.log"),
                                   other};
    for (const auto& target : targets) {
        const auto r = cli({"export", "1", target, "--db", db});
        EXPECT_EQ(r.code, 1) << target;
        EXPECT_NE(r.err.find("refusing to export to " + target), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(target + ".part")) << target;
    }
    EXPECT_EQ(session_ids(db), std::vector<std::string>{"1"});
    // Compared byte for byte, since a listing that still works would not prove the file untouched.
    EXPECT_EQ(read_text(other), other_bytes);
    // The session database named by its default location is guarded too.
    std::filesystem::create_directories(dir.file("data/dravik"));
    import_sessions(dir.file("data/dravik/datastore.sq3"), 1);
    // No --db here: the database is found by its default location, and the target is the same
    // file.
    const auto r = cli({"export", "1", dir.file("data/dravik/datastore.sq3")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("it is the session database"), std::string::npos) << r.err;
    // An ordinary file is still replaced.
    write_text(dir.file("old.log"), "old");
    ASSERT_EQ(cli({"export", "1", dir.file("old.log"), "--db", db}).code, 0);
    EXPECT_EQ(read_text(dir.file("old.log")).substr(0, 10), "\"Interval\"");
}

// An import holds the write lock for its whole run; reading commands must not
// wait for it, and must work on a file they may not write.
TEST_F(CliTest, ReadingCommandsWriteNothingToTheDatabase) {
    const std::string db = dir.file("s.sq3");
    import_sessions(db, 1);
    // Laps not stored yet (a recording or an import ended before they were):
    // opening to write would derive and store them first.
    sql::Connection(db).exec("DELETE FROM lap");
    // Runs the three reading commands and expects the same answers whatever state the file is in.
    // The two laps must appear although the lap table is empty, so they have to be worked out from
    // the samples each time.
    const auto expect_reads = [&](const char* what) {
        auto r = cli({"sessions", "--db", db});
        EXPECT_EQ(r.code, 0) << what << ": " << r.err;
        EXPECT_EQ(r.out.substr(0, 10), "1\tsmall\t2\t") << what;
        r = cli({"laps", "1", "--db", db});
        EXPECT_EQ(r.code, 0) << what << ": " << r.err;
        EXPECT_EQ(r.out, "1\t\n2\t\n") << what;
        r = cli({"export", "1", dir.file("out.log"), "--db", db});
        EXPECT_EQ(r.code, 0) << what << ": " << r.err;
        EXPECT_EQ(r.out, "2\n") << what;
    };
    {
        sql::Connection importer(db);
        // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. The session
        // inserted is not committed, so it must not show up; newest first, it would stand before
        // "small" in the list.
        importer.exec("BEGIN IMMEDIATE; INSERT INTO session (name) VALUES ('importing')");
        expect_reads("while another process imports");
        // Leaves the database as it was, for the second run on the read-only file.
        importer.exec("ROLLBACK");
    }
    EXPECT_EQ(count_laps(db), 0);  // derived for reading, not stored

    namespace fs = std::filesystem;
    fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (geteuid() == 0) {
        // Root may write any file: run the commands as an ordinary user instead.
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is needed to drop root";
        // The commands also write out.log into this folder, so the ordinary user needs write
        // access to it as well.
        fs::permissions(dir.path(),
                        fs::perms::all);  // SQLite keeps its -shm file beside the database
        // From here on cli() starts setpriv, which changes user and group, drops the supplementary
        // groups and then runs dravik-cli. Keeping root's groups could still give access through
        // them.
        run_as = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    expect_reads("on a read-only file");
    EXPECT_EQ(count_laps(db), 0);
}

// A mistyped --db must not leave an empty database behind, nor an export a folder.
TEST_F(CliTest, ReadingCommandsNeverCreateADatabase) {
    namespace fs = std::filesystem;
    const std::string typo = dir.file("typo.sq3");
    // `delete` is in the list although it writes: it needs an existing session, so it has no
    // reason to create a database either.
    const std::vector<std::vector<std::string>> commands = {
        {"sessions"}, {"laps", "1"}, {"export", "1", dir.file("out.log")}, {"delete", "1"}};
    for (auto args : commands) {
        args.insert(args.end(), {"--db", typo});
        const auto r = cli(args);
        EXPECT_EQ(r.code, 1) << args[0];
        EXPECT_NE(r.err.find("Cannot open database " + typo + ": no such file"), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(typo)) << args[0];
    }
    // Without --db a missing database only means no sessions yet.
    const auto none = cli({"sessions"});
    EXPECT_EQ(none.code, 0) << none.err;
    EXPECT_EQ(none.out, "");
    // An empty list is a fair answer to `sessions`, but asking for one session by id has to fail
    // when there is none.
    const auto laps = cli({"laps", "1"});
    EXPECT_EQ(laps.code, 1);
    EXPECT_NE(laps.err.find("no session 1"), std::string::npos) << laps.err;
    EXPECT_FALSE(fs::exists(dir.file("data/dravik/datastore.sq3")));

    const std::string db = dir.file("s.sq3");
    import_sessions(db, 1);
    // A folder that is not there is not made.
    const std::string missing = dir.file("new") + "/";
    // The closing slash says that a folder is meant, so the name must not be taken as that of a
    // file to create.
    const auto r = cli({"export", "1", missing, "--db", db});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("refusing to export to " + missing + ": there is no such folder"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir.file("new")));
}

// A folder takes the log under the name the sessions dialog suggests, printed
// after the row count.
TEST_F(CliTest, ExportIntoAFolderUsesTheSuggestedName) {
    namespace fs = std::filesystem;
    const std::string db = dir.file("s.sq3");
    import_sessions(db, 1);
    ASSERT_EQ(cli({"edit-session", "1", "--name", "Club Race: wet!", "--db", db}).code, 0);
    fs::create_directories(dir.file("logs"));
    // An existing folder is recognised with or without the closing slash.
    for (const auto& folder : {dir.file("logs"), dir.file("logs") + "/"}) {
        const auto r = cli({"export", "1", folder, "--db", db});
        ASSERT_EQ(r.code, 0) << r.err;
        std::istringstream lines(r.out);
        std::string rows, name;
        std::getline(lines, rows);
        std::getline(lines, name);
        EXPECT_EQ(rows, "2");
        // Each run of characters unfit for a file name becomes one underscore: the colon and space
        // in "Race: wet" give "Race_wet", and the final "!" merges with the one before the date.
        EXPECT_TRUE(
            std::regex_match(name, std::regex(R"(Club_Race_wet_(\d\d_){2}\d{4}(_\d\d){3}\.log)")))
            << name;
        EXPECT_EQ(read_text(dir.file("logs/" + name)).substr(0, 10), "\"Interval\"");
        EXPECT_FALSE(fs::exists(dir.file("logs/" + name + ".part")));
    }
}

TEST_F(CliTest, EditSessionWritesNameAndNotesAndRefusesBadOnes) {
    const std::string db = dir.file("s.sq3");
    import_sessions(db, 1);
    const auto ok = cli({"edit-session", "1", "--name", "Sprint", "--notes", "dry", "--db", db});
    ASSERT_EQ(ok.code, 0) << ok.err;
    EXPECT_EQ(ok.out, "1\tSprint\n");
    // A name of blanks counts as none, and the two long texts are one character past their limits
    // of 100 and 1024. Code 2 is for arguments that are wrong in themselves; session 7 is well
    // formed but does not exist, so it gives 1.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string err;
    } refused[] = {
        {{"edit-session", "1", "--name", ""}, 2, "Session name required"},
        {{"edit-session", "1", "--name", "  \t"}, 2, "Session name required"},
        {{"edit-session", "1", "--name", std::string(101, 'x')}, 2, "at most 100 characters"},
        {{"edit-session", "1", "--notes", std::string(1025, 'n')}, 2, "at most 1024 characters"},
        {{"edit-session", "1"}, 2, "nothing to change"},
        {{"edit-session", "7", "--name", "x"}, 1, "no session 7"},
        {{"edit-session", "1x", "--name", "x"}, 2, "edit-session ID"},
    };
    // Taken by value because --db is appended to the arguments.
    for (auto c : refused) {
        c.args.insert(c.args.end(), {"--db", db});
        const auto r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // A hundred letters of any script fit.
    std::string hundred;
    // This letter takes two bytes in UTF-8, so the name is 200 bytes long: the limit has to count
    // characters, not bytes.
    for (int i = 0; i < 100; ++i) hundred += "é";
    EXPECT_EQ(cli({"edit-session", "1", "--name", hundred, "--db", db}).code, 0);
    // Nothing refused was written; the session just imported reads "Just now".
    const auto listed = cli({"sessions", "--ago", "--db", db});
    // The search starts at index 2, past "1" and its tab, so it finds the tab that ends the name.
    EXPECT_EQ(listed.out.substr(0, listed.out.find('\t', 2) + 1), "1\t" + hundred + "\t");
    EXPECT_EQ(listed.out.substr(listed.out.rfind('\t')), "\tJust now\n");
    DataStore store(test::resource_base());
    store.open_db(db, DataStore::Access::for_reading);
    // Still the first notes: the text of 1025 characters was refused, and changing just the name
    // left them alone.
    EXPECT_EQ(store.get_session_by_id(1)->notes, "dry");
}

TEST_F(CliTest, OpenErrorsNameTheFile) {
    write_text(dir.file("notes.txt"), std::string(4096, 'x'));
    std::filesystem::create_directories(dir.file("folder"));
    // A file that is no database, a folder, and a path whose folder does not exist: three
    // different causes, with the same opening words and the full path in the message.
    for (const auto& db : {dir.file("notes.txt"), dir.file("folder"), dir.file("none/s.sq3")}) {
        // The import gets a file that is no log either, yet the message must be about the
        // database, so that has to be opened before the log is read.
        for (const std::vector<std::string>& args : {std::vector<std::string>{"sessions"},
                                                     {"laps", "1"},
                                                     {"delete", "1"},
                                                     {"import", dir.file("notes.txt")}}) {
            auto with_db = args;
            with_db.insert(with_db.end(), {"--db", db});
            const auto r = cli(with_db);
            EXPECT_EQ(r.code, 1) << args[0] << " " << db;
            EXPECT_NE(r.err.find("dravik-cli: Cannot open database " + db + ": "),
                      std::string::npos)
                << r.err;
        }
    }
}

TEST_F(CliTest, ProcessesCreatingOneNewDatabaseAtOnceAllSucceed) {
    write_text(dir.file("small.log"),
               "\"Interval\"|\"ms\"|0|1|1000,\"Speed\"|\"\"|0|9|10\n0,5\n100,6\n");
    // Creation happens once per file, so each round takes a new name to have the processes meet at
    // that moment again.
    for (int round = 0; round < 3; ++round) {
        const std::string db = dir.file("fresh" + std::to_string(round) + ".sq3");
        std::vector<std::unique_ptr<QProcess>> processes;
        // All four are started before any is waited for; waiting inside this loop would run them
        // one after the other. They are held by pointer because a QProcess can be neither copied
        // nor moved.
        for (int i = 0; i < 4; ++i) {
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->start(QString::fromStdString(program("dravik-cli")),
                                    {"import", QString::fromStdString(dir.file("small.log")),
                                     "--db", QString::fromStdString(db)});
        }
        for (auto& p : processes) {
            ASSERT_TRUE(p->waitForFinished(60000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        }
    }
}

TEST_F(CliTest, LogFilesImportAsAnEditorShowsThem) {
    const std::string db = dir.file("s.sq3");
    const std::string header = "\"Interval\"|\"ms\"|0|1|1000,\"A\"|\"\"|0|9|10,\"B\"|\"\"|0|9|10";
    std::filesystem::create_directories(dir.file("folder.log"));
    const struct {
        const char* what;
        std::string text;  // written to in.log unless file is set
        std::string file;
        int code;
        std::string err;       // expected within standard error
        std::string exported;  // the data lines of the export
    } cases[] = {
        {"short line", header + "\n0,1,10\n100,2\n200,3,30\n", "", 0, "",
         "0,1.0,10.0\n100,2.0,10.0\n200,3.0,30.0\n"},
        {"byte-order mark", "\xEF\xBB\xBF" + header + "\n0,1,10\n", "", 0, "", "0,1.0,10.0\n"},
        {"lone CR", header + "\r0,1,10\r100,2,20\r", "", 0, "", "0,1.0,10.0\n100,2.0,20.0\n"},
        {"line numbers", header + "\r\n0,1,10\r\n\r\n100,x,20\r\n100,2,20,7\r\n200,3,30\r\n", "", 0,
         "could not parse logfile data at line 4\n"
         "|Unexpected channel count in line 5. Expected 3, got 4",
         "0,1.0,10.0\n200,3.0,30.0\n"},
        {"no Interval", "\"A\"|\"\"|0|9|10\n1\n", "", 1,
         "DataStore: Cannot export: Interval channel missing from data", ""},
        {"missing file", "", dir.file("none.log"), 1,
         "Unable to open file " + dir.file("none.log") + ": No such file or directory", ""},
        {"a directory", "", dir.file("folder.log"), 1,
         "Unable to open file " + dir.file("folder.log") + ": it is a directory", ""},
    };
    for (const auto& c : cases) {
        const std::string file = c.file.empty() ? dir.file("in.log") : c.file;
        if (c.file.empty()) write_text(file, c.text);
        // Kept to show, after a refused import, that no session was added.
        const auto ids = session_ids(db);
        auto r = cli({"import", file, "--db", db});
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
        std::istringstream expected(c.err);
        // One case can expect several messages, separated by '|'. The newline before the bar is
        // cut off so that each part is searched for by itself. An empty text gives no parts and so
        // checks nothing.
        for (std::string part; std::getline(expected, part, '|');) {
            if (!part.empty() && part.back() == '\n') part.pop_back();
            EXPECT_NE(r.err.find(part), std::string::npos) << c.what << ": " << r.err;
        }
        if (c.code != 0) {
            EXPECT_EQ(session_ids(db), ids) << c.what;
            continue;
        }
        // Takes the id between the last space and the final newline: in "Imported session 12\n"
        // the space is at 16 and the size is 20, so 20 - 16 - 2 = 2 characters are read. Warnings
        // go to standard error and do not disturb this.
        const std::string id =
            r.out.substr(r.out.rfind(' ') + 1, r.out.size() - r.out.rfind(' ') - 2);
        r = cli({"export", id, dir.file("out.log"), "--db", db});
        ASSERT_EQ(r.code, 0) << c.what << ": " << r.err;
        const std::string text = read_text(dir.file("out.log"));
        // The three channels are the same in every case that imports, so one header fits all.
        // Minimum and maximum gain a decimal, the rate stays whole.
        EXPECT_EQ(text.substr(0, text.find('\n')),
                  "\"Interval\"|\"ms\"|0.0|1.0|1000,\"A\"|\"\"|0.0|9.0|10,\"B\"|\"\"|0.0|9.0|10")
            << c.what;
        EXPECT_EQ(text.substr(text.find('\n') + 1), c.exported) << c.what;
    }
}

// Every channel name once stored kept a column for good, and SQLite allows a
// table 2000 columns.
TEST_F(CliTest, DeletingSessionsFreesChannelColumnsAndTheLimitIsNamed) {
    // Writes a log of one row with Interval and the given number of channels. The prefix keeps the
    // names of two logs apart, so that they cannot share columns.
    const auto wide_log = [&](const std::string& file, const std::string& prefix, int channels) {
        std::string header = "\"Interval\"|\"ms\"|0|1|1000";
        std::string line = "0";
        for (int i = 0; i < channels; ++i) {
            header += ",\"" + prefix + std::to_string(i) + "\"|\"\"|0|1|10";
            line += "," + std::to_string(i);
        }
        write_text(dir.file(file), header + "\n" + line + "\n");
        return dir.file(file);
    };
    const std::string db = dir.file("wide.sq3");
    const auto first = wide_log("a.log", "A", 1200);
    const auto second = wide_log("b.log", "B", 900);
    ASSERT_EQ(cli({"import", first, "--db", db}).code, 0);
    // id, sample_id, CurrentLap, LapTime, LapCount, Interval and 1200 A channels, then 900 more.
    auto r = cli({"import", second, "--db", db});
    EXPECT_EQ(r.code, 1);
    // 5 fixed columns, Interval, 1200 and 900 make 2106. Interval is counted once because both
    // logs use the same column.
    EXPECT_NE(r.err.find("would need 2106 columns, more than its limit of 2000"), std::string::npos)
        << r.err;
    EXPECT_EQ(session_ids(db), std::vector<std::string>{"1"});

    // The same import that was just refused must now fit, since no remaining session uses the A
    // channels.
    ASSERT_EQ(cli({"delete", "1", "--db", db}).code, 0);
    r = cli({"import", second, "--db", db});
    ASSERT_EQ(r.code, 0) << r.err;
    sql::Connection raw(db);
    auto columns = raw.prepare("SELECT COUNT(*) FROM pragma_table_info('datapoint')");
    ASSERT_TRUE(columns.step());
    // The 1200 A columns are really gone from the table, not just unused: what is left is the five
    // fixed ones, Interval and the 900 B channels.
    EXPECT_EQ(columns.get_int(0), 5 + 1 + 900);
    r = cli({"export", "2", dir.file("b_out.log"), "--db", db});
    ASSERT_EQ(r.code, 0) << r.err;
    // The row starts with Interval 0 and the first B channel, 0.0, which shows that the remaining
    // data still lines up after the columns were removed.
    EXPECT_EQ(
        read_text(dir.file("b_out.log")).substr(read_text(dir.file("b_out.log")).find('\n') + 1, 6),
        "0,0.0,");
}

}  // namespace
}  // namespace dravik::test
