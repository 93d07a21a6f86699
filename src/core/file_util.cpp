/*
 * Moves whole files between disk and strings, and puts path pieces together. Both writers fill a
 * temporary file first and swap it in as their last step, so an early failure leaves the target
 * alone; one does this with POSIX calls to control permissions, the other through QSaveFile.
 * Failures come back as return values and error texts.
 */
#include "core/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace dravik {

bool write_private_file(const std::string& path, const std::string& content, std::string& error) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = tmp + ": " + std::strerror(errno);
        return false;
    }
    // The mode given to open() counts only when the file is created, so a leftover temporary file
    // with wider permissions is narrowed here, before any content goes in.
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    // write() may take only part of the data: if 4 of 10 bytes go in, the next round writes 6 from
    // offset 4. An interrupted call is simply repeated.
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so the final name cannot come to stand for data that never
    // reached the disk.
    ok = ok && ::fsync(fd) == 0;
    if (!ok) error = tmp + ": " + std::strerror(errno);
    ::close(fd);
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

std::string write_file_atomically(const std::string& path, const std::string& content) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return file.errorString().toStdString();
    if (file.write(content.data(), static_cast<qint64>(content.size())) !=
        static_cast<qint64>(content.size())) {
        const std::string err = file.errorString().toStdString();
        file.cancelWriting();
        // An empty return means success, so a failure without a text of its own still needs one.
        return err.empty() ? "short write" : err;
    }
    if (!file.commit()) return file.errorString().toStdString();
    return {};
}

std::optional<std::string> read_file(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray data = file.readAll();
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

std::optional<std::string> read_text_file(const std::string& path, std::size_t max_bytes,
                                          std::string& error) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) {
        error = "no such file";
        return std::nullopt;
    }
    if (info.isDir()) {
        error = "it is a folder, not a file";
        return std::nullopt;
    }
    if (static_cast<unsigned long long>(info.size()) > max_bytes) {
        error = "the file is too large (" + std::to_string(info.size()) + " bytes; at most " +
                std::to_string(max_bytes) + ")";
        return std::nullopt;
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read it: " + file.errorString().toStdString();
        return std::nullopt;
    }
    // Asks for one byte beyond the limit, which catches a file that grew after the size check:
    // with a limit of 10, getting 11 bytes means too large.
    const QByteArray data = file.read(static_cast<qint64>(max_bytes) + 1);
    if (static_cast<std::size_t>(data.size()) > max_bytes) {
        error = "the file is too large (at most " + std::to_string(max_bytes) + " bytes)";
        return std::nullopt;
    }
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

std::string join_path(const std::string& dir, const std::string& name) {
    // An empty folder must not yield "/name", which would turn a relative name into an absolute
    // path.
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

}  // namespace dravik
