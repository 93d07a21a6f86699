// dravik-sim as a program: options, standard output, TCP and beacon, the
// control port, and the pseudo-terminal in logger and bootloader mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QUdpSocket>
#include <nlohmann/json.hpp>

#include "firmware/cobs.h"
#include "firmware/plexa_message.h"
#include "support/test_support.h"

using namespace dravik;
using namespace dravik::firmware;
using Json = nlohmann::json;

namespace {

// Runs one simulator and keeps the lines it printed up to READY, from which the tests take the
// addresses and ports it chose.
class SimProcess {
  public:
    // A failed ASSERT leaves the test early, so the process is ended here; otherwise it could go
    // on running and hold its address. A process that has already quit is left alone.
    ~SimProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    // Starts the program and reads standard output up to "READY".
    bool start(const QStringList& args) {
        test::ensure_qt_app();
        process.setProgram(QString::fromStdString(test::program("dravik-sim")));
        process.setArguments(args);
        process.start();
        if (!process.waitForStarted(5000)) return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            // canReadLine is true only for a whole line, so a half-received one stays in the
            // buffer for the next round. Reading stops at READY, and later output is not added to
            // `lines`.
            while (process.canReadLine()) {
                lines.push_back(process.readLine().trimmed().toStdString());
                if (lines.back() == "READY") return true;
            }
            // The wait also fails when 200 ms pass without output. Only a process that has ended
            // gives up early; a slow one is waited for until the ten seconds are over.
            if (!process.waitForReadyRead(200) && process.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
    // The text after "PREFIX " on the line that starts with it.
    std::string value(const std::string& prefix) const {
        for (const auto& l : lines) {
            // The space belongs to the match, so a longer word that merely begins with the prefix
            // is not taken. The first matching line wins, and without one the result is empty.
            if (l.rfind(prefix + " ", 0) == 0) return l.substr(prefix.size() + 1);
        }
        return "";
    }
    static quint16 port_of(const std::string& address) {
        return static_cast<quint16>(std::stoi(address.substr(address.rfind(':') + 1)));
    }
    QProcess process;
    std::vector<std::string> lines;
};

// A line-based client for TCP sockets (the logger link or the control port).
class LineClient {
  public:
    bool connect(const QString& host, quint16 port) {
        socket.connectToHost(host, port);
        return socket.waitForConnected(3000);
    }
    void send(const std::string& line) {
        socket.write((line + "\r\n").c_str());
        // Hands the buffered bytes to the system now, since no event loop is running here to do it
        // later.
        socket.flush();
    }
    std::optional<std::string> read_line(int timeout_ms = 3000) {
        QElapsedTimer t;
        t.start();
        while (!socket.canReadLine()) {
            if (t.elapsed() >= timeout_ms ||
                !socket.waitForReadyRead(static_cast<int>(timeout_ms - t.elapsed()))) {
                // The buffer is looked at once more after a timeout or a failed wait, so a line
                // that came in just before the connection closed is still returned.
                if (!socket.canReadLine()) return std::nullopt;
            }
        }
        return socket.readLine().trimmed().toStdString();
    }
    QTcpSocket socket;
};

// The pseudo-terminal from the application's side.
class PtyClient {
  public:
    // Opens the terminal without making it the controlling one and without blocking, since
    // read_until does its waiting in poll. If the open fails, fd is negative, which the tests
    // check before using the client.
    explicit PtyClient(const std::string& path) {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return;
        termios t{};
        tcgetattr(fd, &t);
        // Raw mode turns off echo, line buffering and the translation of CR and LF. Any of these
        // would alter the binary bootloader frames or send the simulator's own output back to it.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        // Throws away bytes that were queued in either direction before raw mode took effect.
        tcflush(fd, TCIOFLUSH);
    }
    ~PtyClient() {
        if (fd >= 0) ::close(fd);
    }
    void write(const std::string& bytes) {
        // A short write counts as a failure and is not continued. The ASSERT returns only from
        // this method, so the test is marked as failed but carries on.
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void write(const Bytes& bytes) { write(std::string(bytes.begin(), bytes.end())); }
    // Reads until `done` says the buffer is complete or the time is up.
    template <typename Done>
    bool read_until(Done done, int timeout_ms) {
        QElapsedTimer t;
        t.start();
        // The buffer is tested before any waiting, so bytes left over from an earlier read are
        // used first.
        while (!done(buffer)) {
            // The time left is worked out anew on each pass, so the limit covers the whole call
            // and not each chunk.
            const int left = timeout_ms - static_cast<int>(t.elapsed());
            if (left <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            // After a timeout or an interrupted poll the loop starts over, and the check of the
            // remaining time decides whether to stop.
            if (::poll(&p, 1, left) <= 0) continue;
            char chunk[512];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }
    std::optional<std::string> read_line(int timeout_ms = 3000) {
        if (!read_until([](const std::string& b) { return b.find("\r\n") != std::string::npos; },
                        timeout_ms)) {
            return std::nullopt;
        }
        const auto nl = buffer.find("\r\n");
        std::string line = buffer.substr(0, nl);
        // Removes the line with its two end bytes and keeps the rest for the next call. From
        // "ab\r\ncd", nl is 2, the line is "ab" and "cd" stays.
        buffer.erase(0, nl + 2);
        return line;
    }
    std::optional<PlexaMessage> read_message(int timeout_ms = 3000) {
        // COBS leaves no zero byte inside an encoded frame, so the first zero marks the frame's
        // end.
        if (!read_until([](const std::string& b) { return b.find('\0') != std::string::npos; },
                        timeout_ms)) {
            return std::nullopt;
        }
        const auto end = buffer.find('\0');
        const Bytes frame(buffer.begin(), buffer.begin() + static_cast<long>(end));
        // The frame is removed before it is decoded, so a damaged one is not read again. The
        // caller gets nullopt for it, just as for a timeout.
        buffer.erase(0, end + 1);
        const auto body = cobs_decode(frame);
        if (!body) return std::nullopt;
        return plexa_decode_body(*body);
    }
    // Returns the next message in line without comparing ids. Answers still pending from earlier
    // requests have to be read off first, or one of them is taken for this reply.
    std::optional<PlexaMessage> exchange(const PlexaMessage& m) {
        write(plexa_encode_frame(m));
        return read_message();
    }
    int fd = -1;
    std::string buffer;
};

std::string loopback_address(int last) {
    // An address of our own on 127/8, so several simulators (and other test
    // programs) can use port 7223 at once.
    return "127.91." + std::to_string(getpid() % 250) + "." + std::to_string(last);
}

}  // namespace

TEST(SimProgram, HelpDocumentsEveryOption) {
    test::ensure_qt_app();
    QProcess p;
    p.start(QString::fromStdString(test::program("dravik-sim")), {"--help"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    const std::string help = p.readAllStandardOutput().toStdString();
    for (const char* option : {"--tcp ADDRESS",
                               "--tcp-port",
                               "--no-tcp",
                               "--pty",
                               "PTY <path>",
                               "--beacon ADDRESS:PORT",
                               "--no-beacon",
                               "--model KEY",
                               "--firmware X.Y.Z",
                               "--serial TEXT",
                               "--git-info",
                               "--track NAME",
                               "--seed N",
                               "--config-file FILE",
                               "--bootloader",
                               "--loader-version",
                               "--next-firmware",
                               "--flash-dump",
                               "--fault",
                               "--control-port",
                               "--no-stdin",
                               "--alert-every",
                               "--button-every",
                               "--utc-start",
                               "--restart-ms",
                               "--log-level",
                               "--list-tracks",
                               "--list-models",
                               "--help",
                               "ignore NAME",
                               "delay MS",
                               "garbage",
                               "truncate",
                               "drop",
                               "mute",
                               "badsamples",
                               "loader lose",
                               "flash-error",
                               "refuse-verify",
                               "no-version"}) {
        // Each entry is searched for as plain text, so rewording an option's placeholder in the
        // help, such as "ADDRESS", fails here too.
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST(SimProgram, RefusesBadCommandLines) {
    test::ensure_qt_app();
    // The list mixes unknown options, missing values and values out of range. --no-tcp is refused
    // on its own, while the terminal tests below pass it together with --pty or --bootloader.
    const QStringList bad[] = {{"--model", "DVX_MK9"},
                               {"--firmware", "2.x"},
                               {"--tcp"},
                               {"--beacon", "nowhere"},
                               {"--no-tcp"},
                               {"--track", "Atlantis"},
                               {"--seed", "-1"},
                               // Any free port: a simulator on 7223 must not decide the answer.
                               {"--fault", "frobnicate", "--tcp-port", "0"},
                               {"--tcp", "example.com"},
                               {"--bogus"}};
    for (const auto& args : bad) {
        QProcess p;
        p.start(QString::fromStdString(test::program("dravik-sim")), args);
        // A command line that is wrongly accepted would leave the simulator running, and the test
        // would then fail at this wait.
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().contains("dravik-sim: "))
            << args.join(' ').toStdString();
    }
}

TEST(SimProgram, TcpBeaconAndControlPort) {
    QUdpSocket beacon;
    // Port 0 lets the system pick a free port. Binding comes before the simulator starts, because
    // the port number goes into its arguments and an early datagram needs a socket to arrive at.
    ASSERT_TRUE(beacon.bind(QHostAddress::LocalHost, 0));
    const std::string address = loopback_address(2);
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--tcp", QString::fromStdString(address), "--beacon",
                           QString("127.0.0.1:%1").arg(beacon.localPort()), "--no-stdin",
                           "--control-port", "0", "--model", "DVQ_MK1", "--firmware", "2.9.3",
                           "--serial", "SIM-77", "--fault", "ignore getStatus"}))
        << sim.process.readAllStandardError().toStdString();
    // No --tcp-port was given, so the reported port is the default.
    EXPECT_EQ(sim.value("TCP"), address + ":7223");
    ASSERT_FALSE(sim.value("CONTROL").empty());

    // The beacon names the address to connect to.
    ASSERT_TRUE(beacon.hasPendingDatagrams() || beacon.waitForReadyRead(3000));
    QByteArray datagram(static_cast<int>(beacon.pendingDatagramSize()), 0);
    beacon.readDatagram(datagram.data(), datagram.size());
    EXPECT_EQ(Json::parse(datagram.toStdString()), Json({{"beacon", {{"ip", {address}}}}}));

    LineClient link;
    ASSERT_TRUE(link.connect(QString::fromStdString(address), 7223));
    link.send(R"({"getStatus":null})");  // ignored, from --fault
    link.send(R"({"getVer":null})");
    const Json ver = Json::parse(link.read_line().value_or("null"));
    EXPECT_EQ(ver["ver"]["name"], "DVQ_MK1");
    EXPECT_EQ(ver["ver"]["minor"], 9);
    EXPECT_EQ(ver["ver"]["serial"], "SIM-77");

    // A second simulator on another address, same port.
    SimProcess other;
    ASSERT_TRUE(other.start(
        {"--tcp", QString::fromStdString(loopback_address(3)), "--no-beacon", "--no-stdin"}));
    LineClient other_link;
    ASSERT_TRUE(other_link.connect(QString::fromStdString(loopback_address(3)), 7223));
    other_link.send(R"({"getVer":null})");
    // This simulator was started without --model, so it answers with the default one.
    EXPECT_EQ(Json::parse(other_link.read_line().value_or("null"))["ver"]["name"], "DVX_MK3");

    LineClient control;
    ASSERT_TRUE(control.connect("127.0.0.1", SimProcess::port_of(sim.value("CONTROL"))));
    control.send("unignore getStatus");
    // The link and the control port are separate connections with no order between them. Waiting
    // for this OK makes sure the fault is off before getStatus is sent again.
    EXPECT_EQ(control.read_line(), "OK");
    control.send("bogus");
    EXPECT_EQ(control.read_line().value_or("").rfind("ERR", 0), 0u);
    link.send(R"({"getStatus":null})");
    EXPECT_TRUE(Json::parse(link.read_line().value_or("null")).contains("status"));
    control.send("quit");
    EXPECT_EQ(control.read_line(), "OK bye");
    // The process has to end by itself after "quit"; the SimProcess destructor then finds nothing
    // to kill.
    ASSERT_TRUE(sim.process.waitForFinished(5000));
    EXPECT_EQ(sim.process.exitCode(), 0);
}

TEST(SimProgram, PtyLoggerIntoBootloaderFlashAndBack) {
    test::TempDir dir;
    const std::string dump = dir.file("image.txt");
    SimProcess sim;
    ASSERT_TRUE(
        sim.start({"--pty", "--no-tcp", "--no-stdin", "--restart-ms", "100", "--next-firmware",
                   "2.13.0", "--flash-dump", QString::fromStdString(dump)}))
        << sim.process.readAllStandardError().toStdString();
    ASSERT_EQ(sim.lines.at(0).rfind("PTY /dev/", 0), 0u);  // the first line
    PtyClient port(sim.value("PTY"));
    ASSERT_GE(port.fd, 0);

    port.write(std::string("{\"getVer\":null}\r\n"));
    EXPECT_EQ(Json::parse(port.read_line().value_or("null"))["ver"]["minor"], 12);

    // Into the bootloader, as the firmware updater asks.
    port.write(std::string("{\"sysReset\":{\"loader\":1,\"delay\":50}}\r\n"));
    std::optional<PlexaMessage> pong;
    // The reset delay of 50 and the restart time of 100 ms have to pass before the bootloader
    // answers. Up to 20 tries of 100 ms each allow about two seconds.
    for (int attempt = 0; attempt < 20 && !pong; ++attempt) {
        // A zero ends a frame, so these bytes close off whatever partial input the receiver holds
        // and the ping starts a frame of its own.
        port.write(Bytes{0, 0, 0, 0});
        port.write(plexa_encode_frame(PlexaMessage(PING_COMMAND_ID)));
        pong = port.read_message(100);
    }
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(pong->id(), PING_RESPONSE_ID);
    // A ping answered after its wait ended is not taken for a later answer.
    while (auto late = port.read_message(150)) EXPECT_EQ(late->id(), PING_RESPONSE_ID);
    // exchange takes whatever message comes next, so this relies on the loop above having read off
    // the leftover ping answers.
    auto version = port.exchange(PlexaMessage(GET_VERSION_COMMAND_ID));
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->values(), (std::vector<std::int64_t>{0, 2, 1}));

    for (std::uint32_t block = 0; block < 3; ++block) {
        PlexaMessage m(FLASH_COMMAND_ID);
        // Two full blocks of 64 words and one of 2 make 130 words. A word has four bytes, so each
        // full block moves the offset on by 256.
        const int words = block < 2 ? 64 : 2;
        m.set("offset", 0x08000000 + block * 256);
        m.set("data_len", words);
        for (int i = 0; i < words; ++i)
            m.set("data", 0xA5000000 + block * 64 + static_cast<std::uint32_t>(i), i);
        const auto r = port.exchange(m);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->get("error"), 0);
    }
    // Verify follows the last block and run follows verify, each only after the previous answer
    // has come back without an error.
    auto verify = port.exchange(PlexaMessage(VERIFY_COMMAND_ID));
    ASSERT_TRUE(verify.has_value());
    EXPECT_EQ(verify->get("error"), 0);
    auto run = port.exchange(PlexaMessage(RUN_COMMAND_ID));
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->get("error"), 0);

    // Back in the logger with the new firmware.
    std::optional<std::string> line;
    // Run restarts the simulator, so the version request is repeated until the logger side answers
    // with a line.
    for (int attempt = 0; attempt < 20 && !line; ++attempt) {
        port.write(std::string("{\"getVer\":null}\r\n"));
        line = port.read_line(100);
    }
    ASSERT_TRUE(line.has_value());
    const Json ver = Json::parse(*line);
    // 13 comes from --next-firmware; before the update the same request gave 12.
    EXPECT_EQ(ver["ver"]["minor"], 13);
    EXPECT_EQ(ver["ver"]["bugfix"], 0);
    const std::string image = test::read_text(dump);
    // The dump has one line for each flashed word: 64 + 64 + 2.
    EXPECT_EQ(std::count(image.begin(), image.end(), '\n'), 130);
    // This is the last word written, with block 2 and i = 1. Its address is 0x08000000 + 512 + 4,
    // and its value 0xA5000000 + 128 + 1, where 129 is 0x81.
    EXPECT_NE(image.find("0x08000204 0xA5000081"), std::string::npos);
}

TEST(SimProgram, StartsInAnOldBootloader) {
    SimProcess sim;
    ASSERT_TRUE(
        sim.start({"--bootloader", "--no-tcp", "--no-stdin", "--fault", "loader no-version on"}));
    PtyClient port(sim.value("PTY"));
    ASSERT_GE(port.fd, 0);
    // JSON gets no answer from a bootloader; a ping does.
    port.write(std::string("{\"getVer\":null}\r\n"));
    // Ends the JSON text as a frame of its own, so that it does not run into the ping. An answer
    // to the JSON would come ahead of the pong and spoil the message read next.
    port.write(Bytes{0, 0, 0, 0});
    const auto pong = port.exchange(PlexaMessage(PING_COMMAND_ID));
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(pong->id(), PING_RESPONSE_ID);
    // Sent without exchange, whose read waits up to three seconds. No answer is expected here, so
    // 300 ms of silence is enough.
    port.write(plexa_encode_frame(PlexaMessage(GET_VERSION_COMMAND_ID)));
    EXPECT_FALSE(port.read_message(300).has_value());
}
