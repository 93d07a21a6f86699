#include "core/file_util.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace dravik {

std::string write_file_atomically(const std::string& path, const std::string& content) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return file.errorString().toStdString();
    if (file.write(content.data(), static_cast<qint64>(content.size())) !=
        static_cast<qint64>(content.size())) {
        const std::string err = file.errorString().toStdString();
        file.cancelWriting();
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

std::string join_path(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

}  // namespace dravik
