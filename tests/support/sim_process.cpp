/*
 * Runs built programs through QProcess, either to completion with their output collected, or as a
 * simulator that stays up for as long as its object lives. Both ways tie the child to the test
 * before starting it. The simulator's constructor polls for the signs of readiness that its
 * arguments call for, and ready() tells whether they came. Its output is gathered when a method
 * asks for it, and the collected text grows from call to call.
 */
#include "support/sim_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <csignal>
#include <thread>

#include "support/test_support.h"

namespace dravik::test {
namespace {

// Tries a real connection and closes it at once, so the simulator may see a brief client before
// the test's own.
bool tcp_accepts(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

QStringList to_qt(const std::vector<std::string>& args) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    return list;
}

}  // namespace

// The request for a death signal lasts through exec. The parent's id has to be read before the
// fork: asked for in the child, it could already be that of the process that adopted it.
void end_with_the_test_in_child(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The test may have ended before the line above took effect.
    if (::getppid() != parent) ::_exit(1);
}

void end_with_the_test(QProcess& process) {
    const pid_t parent = ::getpid();
    // The modifier runs in the child between fork and exec, with the test's process id captured by
    // value beforehand.
    process.setChildProcessModifier([parent] { end_with_the_test_in_child(parent); });
}

ProgramResult run_program(const std::string& name, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, int timeout_ms,
                          const std::string& stdin_text) {
    ensure_qt_app();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The given variables are laid over the test's own environment, replacing those of the same
    // name.
    for (const auto& [k, v] : env)
        environment.insert(QString::fromStdString(k), QString::fromStdString(v));
    process.setProcessEnvironment(environment);
    end_with_the_test(process);
    process.start(QString::fromStdString(program(name)), to_qt(args));
    ProgramResult result;
    // On this path exit_code keeps its initial -1.
    if (!process.waitForStarted(5000)) {
        result.err = "could not start " + name;
        return result;
    }
    if (!stdin_text.empty()) {
        process.write(stdin_text.data(), static_cast<qint64>(stdin_text.size()));
        // Closing the channel gives the program an end of file after the text, which one that
        // reads to the end waits for.
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(2000);
        // What the program wrote to standard error is appended to this message further down.
        // Having been killed, it did not exit normally, so exit_code becomes -1.
        result.err = "timed out";
    }
    result.out = process.readAllStandardOutput().toStdString();
    result.err += process.readAllStandardError().toStdString();
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

SimProcess::SimProcess(std::vector<std::string> args) : process_(std::make_unique<QProcess>()) {
    ensure_qt_app();
    std::string tcp_address;
    bool pty = false;
    // The arguments are passed on unchanged; this pass just learns what to wait for. A --tcp in
    // last place has no address after it and is ignored.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--tcp" && i + 1 < args.size()) tcp_address = args[i + 1];
        if (args[i] == "--pty") pty = true;
    }
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    end_with_the_test(*process_);
    process_->start(QString::fromStdString(program("dravik-sim")), to_qt(args));
    if (!process_->waitForStarted(5000)) return;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        process_->waitForReadyRead(20);
        captured_ += process_->readAllStandardOutput().toStdString();
        // With neither --tcp nor --pty nothing clears this, and the simulator counts as ready on
        // the first pass.
        bool ok = true;
        if (pty) {
            const auto at = captured_.find("PTY ");
            // The path is taken once its line end has arrived, since a read may stop in the middle
            // of it.
            const auto end = at == std::string::npos ? std::string::npos : captured_.find('\n', at);
            if (end == std::string::npos)
                ok = false;
            else
                pty_ = captured_.substr(at + 4, end - at - 4);
        }
        // The port is tried after the path is known, when both were asked for.
        if (ok && !tcp_address.empty()) ok = tcp_accepts(tcp_address, 7223);
        if (ok) {
            ready_ = true;
            return;
        }
        // A simulator that has ended cannot become ready, so there is no point in using up the ten
        // seconds.
        if (process_->state() == QProcess::NotRunning) return;
    }
}

SimProcess::~SimProcess() {
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        // Three seconds to end on request, then a forced end with two more to be reaped.
        if (!process_->waitForFinished(3000)) {
            process_->kill();
            process_->waitForFinished(2000);
        }
    }
}

void SimProcess::control(const std::string& line) {
    const std::string text = line + "\n";
    process_->write(text.data(), static_cast<qint64>(text.size()));
    process_->waitForBytesWritten(1000);
}

// Returns everything since the start, including what the constructor read while waiting.
std::string SimProcess::output() {
    captured_ += process_->readAllStandardOutput().toStdString();
    return captured_;
}

}  // namespace dravik::test

namespace dravik::test {

std::string SimProcess::log() {
    // Let what the simulator wrote reach the pipe's buffer first.
    for (int i = 0; i < 5; ++i) {
        // Waiting also lets QProcess move data out of its pipes without a running event loop. Five
        // waits of up to 20 ms keep the call to roughly 100 ms.
        process_->waitForReadyRead(20);
        log_ += process_->readAllStandardError().toStdString();
    }
    return log_;
}

}  // namespace dravik::test
