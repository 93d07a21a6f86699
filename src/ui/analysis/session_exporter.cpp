/*
 * Takes a session from the save dialog to a file on disk. A chosen path is given its extension, an
 * existing file is asked about, and start then runs the export on a worker while a progress dialog
 * shows how far it is. The worker touches no widget: percentages, result and error text return
 * through ui_clock().post to closures wrapped by posts_. A shared stop flag carries the cancel the
 * other way, and export_to refuses requests while running_ is set, until the worker has reported.
 */
#include "ui/analysis/session_exporter.h"

#include <QFileInfo>
#include <QPushButton>
#include <cstring>
#include <filesystem>

#include "core/dravik_user_prefs.h"
#include "core/logging.h"
#include "core/pref_keys.h"
#include "store/datastore.h"
#include "store/session_export.h"
#include "store/session_text.h"
#include "ui/foundation/file_dialogs.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {

namespace {
// Both delays count from the same moment, so save_complete is due 500 ms after the dialog's
// dismissal.
constexpr int kCloseDelayMs = 500;
constexpr int kSaveCompleteDelayMs = 1000;

// The format the file name asks for: ".csv" a table for spreadsheets and
// video-overlay tools, ".gpx" a track, anything else our own log (".log"
// added when the name has none of the three).
ExportFormat format_of(std::string& path) {
    // Case does not matter, so "Run.CSV" counts as .csv. The length test must come first: for a
    // path of one character, size() - n would wrap round and substr would throw.
    const auto ends_with = [&path](const char* ext) {
        const std::size_t n = std::strlen(ext);
        return path.size() >= n && QString::fromStdString(path.substr(path.size() - n))
                                           .compare(QLatin1String(ext), Qt::CaseInsensitive) == 0;
    };
    if (ends_with(".csv")) return ExportFormat::csv;
    if (ends_with(".gpx")) return ExportFormat::gpx;
    // Unknown endings are kept and extended: "day.txt" becomes "day.txt.log", while "day.LOG"
    // stays as it is.
    if (!ends_with(".log")) path += ".log";
    return ExportFormat::log;
}
}  // namespace

SessionExporter::SessionExporter(QWidget* anchor, DataStore& store, DravikUserPrefs& prefs)
    : anchor_(anchor), store_(store), prefs_(prefs) {}

SessionExporter::~SessionExporter() {
    // A running export stops at its next report instead of holding the quit up.
    if (stop_) *stop_ = true;
}

void SessionExporter::export_session(const Session& session) {
    const std::string folder = prefs_.get(prefs::kExportFileDir, "");
    const std::string name = suggested_export_name(session.name, DataStore::local_now());
    show_savefile_dialog(
        anchor_, QStringLiteral("Export Session (.log, .csv or .gpx)"), folder,
        {"*.log", "*.csv", "*.gpx"},
        posts_.wrap([this, session](const std::string& path, std::function<void()> complete) {
            export_to(session, path, std::move(complete));
        }),
        QString::fromStdString(name));
}

void SessionExporter::export_to(const Session& session, std::string path,
                                std::function<void()> save_complete) {
    if (running_) return;
    // Called for the extension it may add, as the existence test below must look at the final
    // name: "run" is checked as "run.log".
    format_of(path);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        start(session, path, std::move(save_complete));
        return;
    }
    confirmPopup(anchor_, QStringLiteral("Confirm"), QStringLiteral("File Exists - overwrite?"),
                 posts_.wrap([this, session, path, save_complete](Popup*, bool yes) {
                     if (yes) start(session, path, save_complete);
                 }));
}

void SessionExporter::start(const Session& session, const std::string& path,
                            std::function<void()> save_complete) {
    running_ = true;
    // Shared with the worker and the dialog's callback, so the flag outlives this call; stop_
    // keeps the latest one for the destructor.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stop_ = stop;
    auto finished = std::make_shared<bool>(false);
    QPointer<ProgressPopup> popup;
    popup = progress_popup(anchor_, QStringLiteral("Exporting session"),
                           QStringLiteral("Exporting Session"),
                           posts_.wrap([this, stop, finished, save_complete] {
                               // The callback has two meanings. Until the worker has reported it
                               // only raises the flag, and the dialog stays for done to fill in;
                               // afterwards it closes the dialog and schedules save_complete.
                               if (!*finished) {
                                   *stop = true;
                                   return;
                               }
                               if (progress_) progress_->dismiss_after(kCloseDelayMs);
                               if (save_complete)
                                   ui_clock().schedule_once(kSaveCompleteDelayMs, save_complete);
                           }));
    progress_ = popup;
    const auto show_progress = posts_.wrap([this](double percent) {
        // 100 is left to done, which sets it only after a successful export.
        if (progress_ && percent < 100) progress_->update_progress(static_cast<int>(percent));
    });
    const auto done =
        posts_.wrap([this, finished, path](SessionExportResult result, std::string error) {
            *finished = true;
            // Cleared before the dialog is looked at, so that a dialog already gone cannot leave
            // later exports refused.
            running_ = false;
            if (!progress_) return;
            const QString file = QFileInfo(QString::fromStdString(path)).fileName();
            if (!error.empty()) {
                progress_->title_label()->setText(QStringLiteral("Error Exporting"));
                progress_->update_message(
                    QStringLiteral("There was an error exporting the session. Please check the "
                                   "destination and file name\n\n") +
                    QString::fromStdString(error));
                progress_->button(QStringLiteral("CANCEL"))->setText(QStringLiteral("DISMISS"));
                return;
            }
            if (result.cancelled) {
                progress_->title_label()->setText(QString::fromLatin1(EXPORT_CANCELLED_TITLE));
                progress_->update_message(QString::number(result.rows) +
                                          QStringLiteral(" samples processed; nothing written to") +
                                          QStringLiteral("\n\n") + file);
                progress_->button(QStringLiteral("CANCEL"))->setText(QStringLiteral("DISMISS"));
                return;
            }
            progress_->title_label()->setText(QStringLiteral("Export complete"));
            progress_->update_message(QString::number(result.rows) +
                                      QStringLiteral(" samples exported to") +
                                      QStringLiteral("\n\n") + file);
            progress_->update_progress(100);
            // Reached only on success with the dialog still there; "/a/b/run.csv" stores "/a/b" as
            // the next starting folder.
            prefs_.set(prefs::kExportFileDir, std::filesystem::path(path).parent_path().string());
        });
    DataStore* store = &store_;
    const std::int64_t id = session.session_id;
    std::string named = path;
    // format_of needs a string it may change, hence the copy; export_to has already completed the
    // name, so the copy comes out equal to path.
    const ExportFormat format = format_of(named);
    jobs_.run([store, id, path, format, stop, show_progress, done] {
        SessionExportResult result;
        std::string error;
        try {
            result = export_session_file(
                *store, id, path,
                [&](double percent) {
                    ui_clock().post([show_progress, percent] { show_progress(percent); });
                    return stop->load();
                },
                format);
        } catch (const std::exception& e) {
            log::error("AnalysisView: Error exporting: {}", e.what());
            // The text crosses to the UI thread in place of the exception; done takes a non-empty
            // one as failure, before it looks at cancelled.
            error = e.what();
        }
        ui_clock().post([done, result, error] { done(result, error); });
    });
}

}  // namespace dravik::ui
