/*
 * Finds the program's directories through Qt and hands them out as std::string paths.
 */
#include "core/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/file_util.h"

namespace dravik::paths {

std::string user_data_dir() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return join_path(base.toStdString(), kAppName);
}

std::string get_default_data_dir() { return user_data_dir(); }

std::string get_default_desktop_config_dir() {
    return join_path(QDir::homePath().toStdString(), "Documents");
}

std::string get_default_user_files_dir() { return get_default_desktop_config_dir(); }

// A set environment variable wins and is returned without checking that the folder exists.
std::string resource_base_dir(const std::string& program_dir) {
    const QByteArray env = qgetenv("DRAVIK_BASE_DIR");
    if (!env.isEmpty()) return env.toStdString();
    QDir dir(QString::fromStdString(program_dir));
    // Looks in the program's folder and up to three parents. From /usr/bin the second step finds
    // /usr/share/dravik/resource and returns /usr/share/dravik; when nothing matches, program_dir
    // comes back as given.
    for (int depth = 0; depth < 4; ++depth) {
        if (dir.exists(QStringLiteral("resource"))) return dir.absolutePath().toStdString();
        // Installed: PREFIX/bin/dravik beside PREFIX/share/dravik/resource.
        if (dir.exists(QStringLiteral("share/dravik/resource")))
            return dir.absoluteFilePath(QStringLiteral("share/dravik")).toStdString();
        if (!dir.cdUp()) break;
    }
    return program_dir;
}

// mkpath also succeeds when the directory is already there, so this can be called on each start.
bool ensure_dir(const std::string& dir) { return QDir().mkpath(QString::fromStdString(dir)); }

bool is_dir(const std::string& path) {
    return !path.empty() && QFileInfo(QString::fromStdString(path)).isDir();
}

}  // namespace dravik::paths
