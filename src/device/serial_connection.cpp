/*
 * Moves bytes between a non-blocking tty descriptor and the line splitter. open() puts the port in
 * raw mode and empties the splitter; read_line() then takes a finished line, or waits for data,
 * feeds it and tries again, while write() loops until the whole text is out. The descriptor is -1
 * while closed: reads and writes then throw, and flushes do nothing. read_bytes() bypasses the
 * splitter, so bytes it takes never reach read_line().
 */
#include "device/serial_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QSerialPortInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "device/comms_exceptions.h"

namespace dravik {
namespace {

// Matches by prefix, so "/dev/ttyS" drops /dev/ttyS0 and /dev/ttyS12 but keeps /dev/ttyUSB0 and
// /dev/ttyACM0.
bool excluded(const std::string& name) {
    for (const char* prefix : {"/dev/ttyS", "/dev/cu.Bluetooth-Incoming-Port", "/dev/ttyAMA0"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

SerialConnection::~SerialConnection() { close(); }

std::vector<std::string> SerialConnection::get_available_devices() {
    std::set<std::string> names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names.insert(info.systemLocation().toStdString());
    if (const char* extra = std::getenv("DRAVIK_EXTRA_PORTS")) {
        // Cuts the list at colons and skips empty items: "/dev/pts/3::/dev/pts/4" adds two paths.
        // The set absorbs a path the system already reported.
        std::string list = extra;
        std::size_t start = 0;
        while (start <= list.size()) {
            const auto colon = list.find(':', start);
            const std::string item =
                list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!item.empty()) names.insert(item);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    // The exclusion runs after both sources are merged, so it also applies to paths from the
    // environment.
    std::vector<std::string> out;
    for (const auto& name : names)
        if (!excluded(name)) out.push_back(name);
    return out;  // std::set keeps them sorted
}

void SerialConnection::open(const std::string& device) {
    close();
    // O_NONBLOCK keeps the open from waiting for a carrier and makes later reads and writes return
    // EAGAIN instead of blocking; O_NOCTTY keeps the port from becoming the controlling terminal.
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw CommsErrorException("cannot open " + device + ": " + errno_text());
    termios tio{};
    if (::tcgetattr(fd_, &tio) == 0) {
        ::cfmakeraw(&tio);
        // CLOCAL ignores the modem control lines and CREAD enables the receiver.
        tio.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    lines_.clear();
}

std::optional<std::string> SerialConnection::read_line(const std::atomic<bool>& keep_reading) {
    if (fd_ < 0) throw PortNotOpenException();
    for (;;) {
        // Buffered lines go out before any wait, because one read can bring several. Waiting first
        // could end in a time-out, whose clear() would lose them.
        auto line = lines_.next_line();
        warn_dropped_lines(lines_, "SerialConnection");
        if (line) return line;
        if (!keep_reading) return std::nullopt;
        const int ready = wait_readable(fd_, wake_, read_timeout_ms_);
        if (ready == 0) {
            lines_.clear();  // a line interrupted by silence is lost
            return std::nullopt;
        }
        if (ready == -1) {
            // Uses up the wake so that it ends this wait and not the next one too. The partial
            // line is kept, unlike after a silence.
            wake_.drain();
            return std::nullopt;
        }
        char chunk[512];
        const ssize_t n = ::read(fd_, chunk, sizeof(chunk));
        if (n > 0) {
            lines_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;  // readiness without data counts as no data
        } else {
            throw CommsErrorException("serial port closed", n == 0 ? "end of file" : errno_text());
        }
    }
}

std::size_t SerialConnection::read_bytes(unsigned char* buffer, std::size_t capacity,
                                         int timeout_ms) {
    if (fd_ < 0) throw PortNotOpenException();
    const int ready = wait_readable(fd_, wake_, timeout_ms);
    if (ready == 0) return 0;
    if (ready == -1) {
        wake_.drain();
        return 0;
    }
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (ready == -2 && n < 0) throw CommsErrorException("serial port closed", errno_text());
    throw CommsErrorException("serial port closed", n == 0 ? "end of file" : errno_text());
}

bool SerialConnection::set_baud_rate(int baud) {
    if (fd_ < 0) return false;
    speed_t speed;
    // An unlisted rate is refused before the port's settings are touched.
    switch (baud) {
        case 9600:
            speed = B9600;
            break;
        case 57600:
            speed = B57600;
            break;
        case 115200:
            speed = B115200;
            break;
        case 230400:
            speed = B230400;
            break;
        default:
            return false;
    }
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return false;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    return ::tcsetattr(fd_, TCSANOW, &tio) == 0;
}

void SerialConnection::write(const std::string& text) {
    if (fd_ < 0) throw PortNotOpenException();
    // A write may accept only part of the text: if 4 of 10 bytes go out, the next call starts at
    // offset 4 with 6 left.
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + sent, text.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{fd_, POLLOUT, 0};
            // The time-out starts anew with each wait, so it limits one stall and not the whole
            // write.
            if (::poll(&pfd, 1, DEFAULT_WRITE_TIMEOUT_MS) <= 0)
                throw CommsErrorException("write timeout", "serial write");
            continue;
        }
        throw CommsErrorException("serial write failed", errno_text());
    }
}

void SerialConnection::flushInput() {
    if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

void SerialConnection::flushOutput() {
    if (fd_ >= 0) ::tcflush(fd_, TCOFLUSH);
}

void SerialConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    lines_.clear();
}

}  // namespace dravik
