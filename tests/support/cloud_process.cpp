/*
 * Runs the cloud service as a child process, reads its address and ports from what it prints and
 * sends it commands over a socket. The constructor does the starting and parsing, and control()
 * depends on the port found there. If READY does not come, the constructor still returns, and
 * values it could not read stay empty or 0.
 */
#include "support/cloud_process.h"

#include <QTcpSocket>

#include "support/sim_process.h"
#include "support/test_support.h"

namespace dravik::test {

CloudProcess::CloudProcess(const std::string& data_dir, std::vector<std::string> extra) {
    ensure_qt_app();
    QStringList args = {"--http-port",    "0", "--data-dir", QString::fromStdString(data_dir),
                        "--control-port", "0"};
    bool telemetry_port_given = false;
    for (const auto& a : extra) {
        args << QString::fromStdString(a);
        telemetry_port_given = telemetry_port_given || a == "--telemetry-port";
    }
    if (!telemetry_port_given)
        args << "--telemetry-port"
             << "0";
    end_with_the_test(process_);
    process_.start(QString::fromStdString(program("dravik-cloud")), args);
    wait_for(
        [&] {
            // Output arrives in pieces, so it is collected. A process that has ended stops the
            // wait early.
            out_ += process_.readAllStandardOutput().toStdString();
            return out_.find("READY") != std::string::npos ||
                   process_.state() == QProcess::NotRunning;
        },
        20000);
    const auto http = out_.find("HTTP ");
    if (http != std::string::npos) base_ = out_.substr(http + 5, out_.find('\n', http) - http - 5);
    const auto ctl = out_.find("CONTROL ");
    if (ctl != std::string::npos) control_port_ = std::stoi(out_.substr(ctl + 8));
    const auto tele = out_.find("TELEMETRY ");
    if (tele != std::string::npos) {
        // The port follows the first colon after the keyword, and stoi stops at the end of the
        // digits.
        const auto colon = out_.find(':', tele);
        if (colon != std::string::npos) telemetry_port_ = std::stoi(out_.substr(colon + 1));
    }
}

CloudProcess::~CloudProcess() {
    process_.terminate();
    process_.waitForFinished(5000);
}

void CloudProcess::kill() {
    process_.kill();
    process_.waitForFinished(5000);
}

std::string CloudProcess::control(const std::string& line) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(control_port_));
    if (!socket.waitForConnected(3000)) return "no control";
    socket.write(QByteArray::fromStdString(line + "\n"));
    socket.waitForBytesWritten(1000);
    std::string answer;
    wait_for(
        [&] {
            // An answer may come in parts. After the time limit, whatever has arrived is returned,
            // possibly nothing.
            socket.waitForReadyRead(50);
            answer += socket.readAll().toStdString();
            return answer.find('\n') != std::string::npos;
        },
        3000);
    return answer;
}

}  // namespace dravik::test
