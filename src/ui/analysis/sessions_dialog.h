#pragma once
// The "Sessions" dialog: every stored session, newest first, each with its
// lap count, age and notes and five actions, and the import form that turns
// a log file into a new session. Deletion and import run on the screen's
// workers; their results come back on the GUI clock.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/subscription.h"
#include "store/datastore_records.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace dravik {
class BackgroundJobs;
class CachingAnalysisDatastore;
class DravikUserPrefs;
}  // namespace dravik

namespace dravik::ui {

class Popup;
class SessionEntryList;
class TextValueField;

inline constexpr int SESSIONS_LIST_DELAY_MS = 100;
inline constexpr const char* NO_SAVED_SESSIONS = "No saved sessions";
inline constexpr const char* SELECT_LOG_FILE = "Please select a log file";
inline constexpr const char* LOG_FILE_MISSING =
    "Unable to load the selected logfile - ensure it exists";

class AddStreamView : public QWidget {
    Q_OBJECT
  public:
    AddStreamView(CachingAnalysisDatastore& datastore, DravikUserPrefs& prefs, BackgroundJobs& jobs,
                  QWidget* parent = nullptr);
    ~AddStreamView() override;

    std::function<void(const Session&)> on_add_session;
    std::function<void(const Session&)> on_edit_session;
    std::function<void(const Session&)> on_export_session;
    std::function<void(const Session&)> on_delete_session;
    std::function<void(const Session&)> on_recalculate_laps;
    std::function<void()> on_connect_stream_start;
    std::function<void(std::optional<std::int64_t> session_id)> on_connect_stream_complete;
    std::function<void()> on_close;
    // A short notice for the screen to show ("Session ... loaded", "Session deleted").
    std::function<void(const QString&)> on_notice;

    // Shows "Loading..." and lists the sessions 0.1 s later.
    void reload();
    void show_import_form();
    bool import_form_shown() const;
    // The file the "Select" dialog chose: its base name becomes the session name.
    void set_log_file(const std::string& path);
    void start_import();
    bool busy() const { return busy_; }
    // A session edited elsewhere: the list is read again (it moved to the top).
    void update_session(const Session&) { reload(); }

    // The entries as listed (names in order), and the list itself.
    std::vector<std::string> listed_names() const;
    SessionEntryList* session_entries() const { return list_; }
    QLabel* list_message() const { return list_message_; }
    QLabel* status_line() const { return status_; }
    QProgressBar* progress_bar() const { return progress_; }
    TextValueField* name_field() const { return name_; }
    TextValueField* notes_field() const { return notes_; }
    QPushButton* import_button() const { return import_; }
    // The window that asks "Confirm Delete" (null when none).
    Popup* delete_dialog() const { return delete_dialog_; }

  private:
    void list_sessions();
    void show_list(std::vector<Session> sessions, const QString& message);
    // An entry's action, for the session as stored now.
    void act(const Session& listed, int action);
    void confirm_delete(const Session& session);
    void import_done(std::optional<std::int64_t> id, const std::string& error,
                     const std::vector<std::string>& notes);
    void set_form_enabled(bool on);

    CachingAnalysisDatastore& datastore_;
    DravikUserPrefs& prefs_;
    BackgroundJobs& jobs_;
    QStackedWidget* pages_;
    SessionEntryList* list_;
    QLabel* list_message_;
    QWidget* form_;
    QLabel* file_label_;
    QPushButton* select_;
    TextValueField* name_;
    TextValueField* notes_;
    QPushButton* import_;
    QLabel* status_;
    QProgressBar* progress_;
    std::string log_file_;
    bool busy_ = false;
    Popup* delete_dialog_ = nullptr;
    Subscription list_timer_;
    PostGuard posts_;
};

// The dialog "Sessions" ("IMPORT LOG", "DISMISS") around the view; with
// `import_form` it opens on the import form. DISMISS waits while an import or
// a deletion runs.
Popup* open_sessions_dialog(QWidget* anchor, AddStreamView* view, bool import_form);

}  // namespace dravik::ui
