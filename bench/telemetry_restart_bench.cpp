// Loss across a telemetry server restart: dravik-cli telemetry forwards
// dravik-sim's data for 120 s; 30 s in, dravik-cloud is killed (SIGKILL) and
// 30 s later started again on its data and port. Prints the ticks missing at
// the end, what was re-sent, and how long after the restart the server had
// caught up with the live tick. Options: --seconds N --kill-at N --outage N.
#include <QCoreApplication>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

std::string program(const char* name) { return std::string(DRAVIK_BIN_DIR) + "/" + name; }

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// One run of the server process. start() fills in the ports that stats() needs, and a restart uses
// a new object with the same data directory.
struct Cloud {
    QProcess process;
    int telemetry_port = 0, control_port = 0;
    // Port 0 leaves the choice to the server, so the real ports are read from its output. That
    // output can arrive in pieces and is collected until READY appears or 20 s have passed;
    // success then depends on both port announcements being there.
    bool start(const QString& dir, int port) {
        process.start(QString::fromStdString(program("dravik-cloud")),
                      {"--http-port", "0", "--control-port", "0", "--telemetry-port",
                       QString::number(port), "--data-dir", dir});
        std::string out;
        const auto limit = Clock::now() + std::chrono::seconds(20);
        while (out.find("READY") == std::string::npos && Clock::now() < limit) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput().toStdString();
        }
        const auto t = out.find("TELEMETRY ");
        const auto c = out.find("CONTROL ");
        if (t == std::string::npos || c == std::string::npos) return false;
        // The telemetry port follows the first colon after its keyword, while the control port
        // comes directly after the eight characters of its own. The conversion stops at the first
        // character that is not a digit.
        telemetry_port = std::stoi(out.substr(out.find(':', t) + 1));
        control_port = std::stoi(out.substr(c + 8));
        return true;
    }
    // Opens a new connection for each query and reads up to the first line end. A failed
    // connection gives null and an unreadable answer gives a discarded value instead of an
    // exception, so is_object() tells whether the answer can be used.
    json stats() {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", static_cast<quint16>(control_port));
        if (!s.waitForConnected(2000)) return nullptr;
        s.write("tele stats\n");
        s.waitForBytesWritten(1000);
        std::string answer;
        while (answer.find('\n') == std::string::npos && s.waitForReadyRead(2000))
            answer += s.readAll().toStdString();
        return json::parse(answer, nullptr, false);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int run_s = 120, kill_at_s = 30, outage_s = 30;
    // Options are taken in pairs: an unknown name is skipped together with its value, and a last
    // name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const int v = std::atoi(argv[i + 1]);
        if (a == "--seconds")
            run_s = v;
        else if (a == "--kill-at")
            kill_at_s = v;
        else if (a == "--outage")
            outage_s = v;
    }
    // Declared before the processes, so it is destroyed, and its files removed, after them.
    QTemporaryDir dir;
    const QString cloud_dir = dir.path() + "/cloud";
    auto cloud = std::make_unique<Cloud>();
    if (!cloud->start(cloud_dir, 0)) {
        std::fprintf(stderr, "dravik-cloud did not start\n");
        return 1;
    }
    // Kept outside the Cloud object, which is replaced later: the client is given this port once,
    // so the restarted server must listen on it again.
    const int port = cloud->telemetry_port;
    QProcess sim;
    sim.start(QString::fromStdString(program("dravik-sim")),
              {"--tcp", "127.0.0.93", "--no-beacon", "--streaming-key", "DEMOKEY1", "--no-cell"});
    sim.waitForReadyRead(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both point into the temporary directory, so data the client keeps under them stays apart
    // from the user's own.
    env.insert("XDG_DATA_HOME", dir.path());
    env.insert("HOME", dir.path());
    cli.setProcessEnvironment(env);
    cli.start(QString::fromStdString(program("dravik-cli")),
              {"telemetry", "--conn_type", "wifi", "--port", "127.0.0.93", "--host",
               QString::fromStdString("127.0.0.1:" + std::to_string(port)), "--seconds",
               QString::number(run_s)});
    const auto started = Clock::now();
    while (seconds_since(started) < kill_at_s)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const json before = cloud->stats();
    // Taken right after the query, so that tick and time belong together; the live tick is later
    // projected from this pair. The outage is also counted from here.
    const auto reference_time = Clock::now();
    const std::int64_t reference_tick = before.value("last_tick", json(0)).is_number()
                                            ? before["last_tick"].get<std::int64_t>()
                                            : 0;
    cloud->process.kill();
    cloud->process.waitForFinished(5000);
    std::printf("killed dravik-cloud at %.1f s (last tick %lld)\n", seconds_since(started),
                static_cast<long long>(reference_tick));
    while (seconds_since(reference_time) < outage_s)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cloud = std::make_unique<Cloud>();
    if (!cloud->start(cloud_dir, port)) {
        std::fprintf(stderr, "dravik-cloud did not start again on port %d\n", port);
        return 1;
    }
    const auto restarted = Clock::now();
    // A value of -1 means not seen yet, and is printed as such if it never happens.
    double reconnected_s = -1, caught_up_s = -1;
    while (cli.state() != QProcess::NotRunning && caught_up_s < 0) {
        const json s = cloud->stats();
        if (s.is_object()) {
            if (reconnected_s < 0 && s["authorised"].get<int>() > 0)
                reconnected_s = seconds_since(restarted);
            // The server's tick expected by now, at ten ticks a second from the reference. With
            // reference tick 300 and 32 s gone, it is 620, and the server counts as caught up from
            // 615, half a second behind. Gaps do not enter into this test; they are added up after
            // the run.
            const auto live_tick =
                reference_tick +
                static_cast<std::int64_t>(
                    std::chrono::duration<double>(Clock::now() - reference_time).count() * 10);
            if (s["last_tick"].is_number() && s["last_tick"].get<std::int64_t>() >= live_tick - 5)
                caught_up_s = seconds_since(restarted);
        }
        // Serves as the pause between queries and also lets QProcess notice the client's exit,
        // since no event loop runs here to update its state.
        cli.waitForFinished(100);
    }
    // Waits out the rest of the run, with 30 s to spare for the client to finish.
    cli.waitForFinished((run_s + 30) * 1000);
    const std::string out = cli.readAllStandardOutput().toStdString();
    // Parses only the last line of the output. Starting the search at size minus 2 passes over the
    // final line break; if no earlier one is found, npos + 1 wraps to 0 and the whole output is
    // taken.
    const json summary =
        json::parse(out.substr(out.rfind('\n', out.size() - 2) + 1), nullptr, false);
    json end = cloud->stats();
    // The last samples may still be on their way when the client exits, so the server gets up to
    // 50 more queries, 100 ms apart, to reach the client's last tick.
    for (int i = 0; i < 50 && summary.is_object() && end.is_object() &&
                    end["last_tick"] != summary["last_tick"];
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        end = cloud->stats();
    }
    std::int64_t missing_ticks = 0;
    // Each entry is a range with both ends included: 310 to 312 counts as three ticks.
    if (end.is_object())
        for (const auto& r : end["missing"])
            missing_ticks += r[1].get<std::int64_t>() - r[0].get<std::int64_t>() + 1;
    std::printf("run %d s, killed at %d s for %d s\n", run_s, kill_at_s, outage_s);
    std::printf("client: %s (exit %d)\n", summary.dump().c_str(), cli.exitCode());
    std::printf("server: %s\n", end.dump().c_str());
    std::printf("missing ticks: %lld\n", static_cast<long long>(missing_ticks));
    std::printf("restart to reconnected: %.1f s; restart to caught up: %.1f s\n", reconnected_s,
                caught_up_s);
    // Unlike the kill above, this asks the process to end by itself; the figures have been read by
    // now.
    cloud->process.terminate();
    cloud->process.waitForFinished(5000);
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
