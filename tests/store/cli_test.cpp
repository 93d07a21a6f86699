// dravik-cli's session commands, run as a real process on a database in a temp folder.
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "store_test_util.h"

namespace dravik::test {
namespace {

struct Result {
    int code = -1;
    std::string out, err;
};

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensure_qt_app();
        if (!QFileInfo::exists(QString::fromStdString(program("dravik-cli"))))
            GTEST_SKIP() << "dravik-cli not built";
    }
    Result cli(const std::vector<std::string>& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", QString::fromStdString(dir.file("data")));
        env.insert("HOME", QString::fromStdString(dir.path()));
        p.setProcessEnvironment(env);
        QStringList list;
        for (const auto& a : args) list << QString::fromStdString(a);
        p.start(QString::fromStdString(program("dravik-cli")), list);
        p.waitForFinished(60000);
        return {p.exitCode(), p.readAllStandardOutput().toStdString(),
                p.readAllStandardError().toStdString()};
    }
    TempDir dir;
};

TEST_F(CliTest, ImportListLapsExportDelete) {
    const std::string db = dir.file("s.sq3");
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
    EXPECT_EQ(r.out.size(), 12u + 19u + 1u) << r.out;  // YYYY-MM-DD HH:MM:SS
    r = cli({"laps", "1", "--db", db});
    EXPECT_EQ(r.out, "0\t0.0\n1\t1.25\n2\t\n");
    r = cli({"export", "1", dir.file("out.log"), "--db", db});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "3\n");
    EXPECT_EQ(read_text(dir.file("out.log")).substr(read_text(dir.file("out.log")).find('\n') + 1),
              "0,100,1.0,0.0,0.0,10.0\n100,200,2.0,1.0,1.25,20.0\n200,300,2.0,1.0,1.25,30.0\n");
    r = cli({"delete", "1", "--db", db});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(cli({"sessions", "--db", db}).out, "");
    r = cli({"export", "1", dir.file("gone.log"), "--db", db});
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("gone.log"))));
}

TEST_F(CliTest, ErrorsExitOneWithTheStoreText) {
    write_text(dir.file("bad.log"), "\"A\"|\"\"|0|1\n1\n");
    auto r = cli({"import", dir.file("bad.log")});  // default database in the data folder
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Unable to import datalog, bad metadata"), std::string::npos) << r.err;
    r = cli({"import", dir.file("none.log")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Unable to open file"), std::string::npos) << r.err;
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.file("data/dravik/datastore.sq3"))));
    EXPECT_EQ(cli({"sessions"}).out, "");

    write_text(dir.file("ni.log"), "\"Speed\"|\"\"|0|1|10\n1\n");
    ASSERT_EQ(cli({"import", dir.file("ni.log")}).code, 0);
    r = cli({"export", "1", dir.file("ni_out.log")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("DataStore: Cannot export: Interval channel missing from data"),
              std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("ni_out.log"))));
}

TEST_F(CliTest, ImportKilledMidwayLeavesNoDataOrAllOfItAndASoundDatabase) {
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
    ASSERT_EQ(cli({"import", dir.file("big.log"), "--db", db}).code, 0);

    QProcess p;
    p.start(QString::fromStdString(program("dravik-cli")),
            {"import", QString::fromStdString(dir.file("big.log")), "--db",
             QString::fromStdString(db)});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(400);  // somewhere inside the import
    p.kill();
    p.waitForFinished();

    DataStore store(resource_base());
    store.open_db(db);
    sql::Connection raw(db);
    auto check = raw.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.get_text(0), "ok");
    for (const auto& session : store.get_sessions()) {
        auto rows = raw.prepare("SELECT COUNT(*) FROM sample WHERE session_id = ?");
        rows.bind(1, session.session_id);
        ASSERT_TRUE(rows.step());
        const auto count = rows.get_int(0);
        EXPECT_TRUE(count == 0 || count == lines)
            << "session " << session.session_id << " has " << count;
    }
}

}  // namespace
}  // namespace dravik::test
