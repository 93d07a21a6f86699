/*
 * Runs a simulated logger and a Qt TCP client in one process and lets tests drive both. A request
 * goes from client_ through server_ to device_; reply bytes gather in pending_, from which
 * read_line() cuts lines. Two kinds of time run side by side: advance() moves the simulated
 * clock_, while timeouts and read_lines_for() count real milliseconds. Both ends need the event
 * loop, so waiting for the socket goes through pump().
 */
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "core/file_util.h"
#include "support/test_support.h"

namespace dravik::test {

const sim::CircuitLibrary& sim_circuits() {
    // Loaded once, on first use, and kept until the program ends, so the circuit pointer in
    // default_sim_settings() outlives each harness.
    static const sim::CircuitLibrary library = [] {
        sim::CircuitLibrary lib;
        std::string error;
        if (!lib.load(join_path(resource_base(), "resource/sim/tracks"), error)) {
            ADD_FAILURE() << error;
        }
        return lib;
    }();
    return library;
}

sim::DeviceSettings default_sim_settings(const std::string& model) {
    sim::DeviceSettings s;
    s.identity = {*sim::find_model(model), "0417", sim::FirmwareVersion{}, ""};
    s.circuit = &sim_circuits().default_circuit();
    s.seed = 1;
    s.utc_start_ms = 1700000000000;
    s.restart_ms = 200;
    return s;
}

SimHarness::SimHarness(sim::DeviceSettings settings) {
    ensure_qt_app();
    device_ = std::make_unique<sim::SimDevice>(clock_, sim_circuits(), std::move(settings));
    control_ = std::make_unique<sim::ControlCommands>(*device_);
    server_ = std::make_unique<sim::TcpLinkServer>(*device_, QHostAddress::LocalHost, 0);
    std::string error;
    EXPECT_TRUE(server_->listen(error)) << error;
    // Set before start(), so a switch made while starting already reaches the server.
    device_->on_tcp_enabled = [this](bool on) { server_->set_enabled(on); };
    device_->start();
    EXPECT_TRUE(reconnect());
}

SimHarness::~SimHarness() {
    if (client_) client_->abort();
    // The hook captures this and uses server_, so it has to go before server_ does.
    device_->on_tcp_enabled = nullptr;
    server_.reset();
    device_.reset();
}

bool SimHarness::reconnect() {
    if (client_) client_->abort();
    // Half a line from the old connection would otherwise run into the first reply of the new one.
    pending_.clear();
    client_ = std::make_unique<QTcpSocket>();
    client_->connectToHost(QHostAddress::LocalHost, server_->port());
    QElapsedTimer t;
    t.start();
    while (client_->state() != QAbstractSocket::ConnectedState && t.elapsed() < 2000) pump(5);
    // Let the server accept it before the first request.
    for (int i = 0; i < 100 && server_->client_count() == 0; ++i) pump(5);
    pump(5);
    return client_->state() == QAbstractSocket::ConnectedState;
}

bool SimHarness::connected() const {
    return client_ && client_->state() == QAbstractSocket::ConnectedState;
}

void SimHarness::pump(int ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    // Waiting here serves the client's socket alone; the second processEvents() gives the server
    // its turn.
    if (client_ && client_->bytesAvailable() == 0) client_->waitForReadyRead(ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void SimHarness::send(const Json& request) { send_raw(request.dump() + "\r\n"); }

void SimHarness::send_raw(const std::string& bytes) {
    client_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    client_->flush();
}

std::optional<std::string> SimHarness::read_line(int timeout_ms) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        // Looking before the timeout check lets a timeout of 0 still return a line already in
        // pending_.
        const auto nl = pending_.find("\r\n");
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 2);
            return line;
        }
        if (t.elapsed() >= timeout_ms) return std::nullopt;
        pump(5);
        if (client_) {
            const QByteArray bytes = client_->readAll();
            pending_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
    }
}

// Returns the next line, whatever it answers, so a pushed message still unread is taken for the
// reply. A timeout gives null, and text that isn't JSON a discarded value.
Json SimHarness::request(const Json& r, int timeout_ms) {
    send(r);
    const auto line = read_line(timeout_ms);
    if (!line) return Json();
    return Json::parse(*line, nullptr, false);
}

std::vector<std::string> SimHarness::read_lines_for(int ms) {
    std::vector<std::string> lines;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (auto line = read_line(5)) lines.push_back(*line);
    }
    while (auto line = read_line(0)) lines.push_back(*line);
    return lines;
}

void SimHarness::advance(std::int64_t ms) {
    pump(1);  // requests already sent arrive first
    // Steps of at most 100 ms let the event loop run between them; 250 ms becomes 100, 100 and 50.
    for (std::int64_t done = 0; done < ms; done += 100) {
        clock_.advance(std::min<std::int64_t>(100, ms - done));
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    pump(1);
}

std::optional<std::vector<std::optional<double>>> decode_sample_data(const Json& d, std::size_t n) {
    const std::size_t words = n == 0 ? 1 : (n - 1) / 32 + 1;
    if (!d.is_array() || d.size() > n + words || d.size() < words) return std::nullopt;
    const std::size_t value_count = d.size() - words;
    std::vector<std::optional<double>> out(n);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The words follow the values: [1.5, 2, -3.25, 2147483649, 1] with n = 33 has value_count
        // 3, so channel 32 tests bit 0 of d[4] and takes d[2].
        const auto word = d[value_count + i / 32].get<std::uint64_t>();
        if (((word >> (i % 32)) & 1u) == 0) continue;
        if (pos >= value_count) return std::nullopt;
        out[i] = d[pos++].get<double>();
    }
    return out;
}

}  // namespace dravik::test
