#pragma once
// "Export Session": the save dialog, the overwrite question, then the export
// on a worker with a progress dialog whose button cancels it. The log is
// written beside the chosen file and renamed at the end
// (store/session_export.h), so a cancelled or failed export leaves the
// chosen file as it was.
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/background_jobs.h"
#include "core/subscription.h"
#include "store/datastore_records.h"

class QWidget;

namespace dravik {
class DataStore;
class DravikUserPrefs;
}  // namespace dravik

namespace dravik::ui {

class ProgressPopup;

inline constexpr const char* EXPORT_CANCELLED_TITLE = "Export cancelled";

class SessionExporter {
  public:
    SessionExporter(QWidget* anchor, DataStore& store, DravikUserPrefs& prefs);
    ~SessionExporter();

    // Opens the save dialog in the last export folder with the suggested name.
    void export_session(const Session& session);
    // The file is chosen: ".log" is appended when missing, an existing file
    // is overwritten only after "File Exists - overwrite?", then the export runs.
    void export_to(const Session& session, std::string path,
                   std::function<void()> save_complete = {});
    // The progress dialog of the running or last export (null once closed).
    ProgressPopup* progress() const { return progress_; }
    bool running() const { return running_; }

  private:
    void start(const Session& session, const std::string& path,
               std::function<void()> save_complete);

    QWidget* anchor_;
    DataStore& store_;
    DravikUserPrefs& prefs_;
    QPointer<ProgressPopup> progress_;
    bool running_ = false;
    std::shared_ptr<std::atomic<bool>> stop_;
    BackgroundJobs jobs_;
    PostGuard posts_;  // last: closed before the jobs are joined
};

}  // namespace dravik::ui
