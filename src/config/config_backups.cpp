/*
 * Saves configurations as time-stamped files in a folder per serial number, deletes the oldest
 * beyond the limit and lists the rest. The file name carries the data: its first 15 characters are
 * the local time, which decides whether a file counts as a backup, where it sorts and what date is
 * shown. Saving writes the new file before it deletes old ones, so a failed write costs no earlier
 * backup.
 */
#include "config/config_backups.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cctype>

#include "config/config_file.h"
#include "core/file_util.h"

namespace dravik {
namespace {

// Fixed width with the largest unit first, so name order is time order. It yields 15 characters,
// as in 20261219-224107; the left(15) calls depend on that length.
constexpr const char* BACKUP_NAME_FORMAT = "yyyyMMdd-HHmmss";

// The file names sort by date: newest last.
QStringList backup_names(const std::string& folder) {
    QDir dir(QString::fromStdString(folder));
    QStringList names =
        dir.entryList({QStringLiteral("*") + DVX_CONFIG_FILE_EXTENSION}, QDir::Files, QDir::Name);
    names.erase(std::remove_if(
                    names.begin(), names.end(),
                    [](const QString& name) {
                        // Files without a valid stamp are neither listed, counted nor deleted. A
                        // "-2" suffix starts after character 15 and does not disturb the test.
                        return !QDateTime::fromString(name.left(15), BACKUP_NAME_FORMAT).isValid();
                    }),
                names.end());
    return names;
}

}  // namespace

std::string config_backup_folder(const std::string& data_dir, const std::string& serial) {
    std::string safe;
    // The cast is needed because isalnum is undefined for negative char values. Separators and
    // dots are replaced too, so "../a" becomes "___a" and stays a single folder name.
    for (char c : serial)
        safe += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    // Loggers that report no serial share one folder.
    if (safe.empty()) safe = "unknown";
    return join_path(join_path(data_dir, "config_backups"), safe);
}

std::string save_config_backup(const std::string& data_dir, const DvxConfig& cfg,
                               const ConfigJson& app_prefs, std::int64_t seconds_since_1970) {
    const std::string folder = config_backup_folder(data_dir, cfg.versionConfig.serial);
    // mkpath creates missing parents and also succeeds when the folder already exists.
    if (!QDir().mkpath(QString::fromStdString(folder))) return folder + ": cannot create it";
    ::chmod(folder.c_str(), 0700);
    const QString stamp =
        QDateTime::fromSecsSinceEpoch(seconds_since_1970).toString(BACKUP_NAME_FORMAT);
    std::string path = join_path(folder, stamp.toStdString() + DVX_CONFIG_FILE_EXTENSION);
    // Two reads in one second: the later one gets its own file.
    for (int n = 2; QFileInfo::exists(QString::fromStdString(path)); ++n)
        path = join_path(folder,
                         stamp.toStdString() + "-" + std::to_string(n) + DVX_CONFIG_FILE_EXTENSION);
    const std::string error = write_dvx_file(path, cfg, app_prefs);
    if (!error.empty()) return error;
    const QStringList names = backup_names(folder);
    // Names run oldest first: with 22 files and 20 kept, indexes 0 and 1 go; with 20 or fewer,
    // none do. A failed removal is not reported, and the file is counted again at the next save.
    for (qsizetype i = 0; i + static_cast<qsizetype>(CONFIG_BACKUPS_KEPT) < names.size(); ++i)
        QFile::remove(QString::fromStdString(join_path(folder, names[i].toStdString())));
    return {};
}

std::vector<ConfigBackup> list_config_backups(const std::string& data_dir,
                                              const std::string& serial) {
    const std::string folder = config_backup_folder(data_dir, serial);
    std::vector<ConfigBackup> out;
    const QStringList names = backup_names(folder);
    // Walks backwards to put the newest first. The stamp parses here because backup_names has
    // already dropped names where it does not. A missing folder gives an empty list.
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        out.push_back({join_path(folder, it->toStdString()),
                       QDateTime::fromString(it->left(15), BACKUP_NAME_FORMAT)
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                           .toStdString()});
    return out;
}

}  // namespace dravik
