#pragma once
// In-window file dialogs: a browser of our own over a folder, listing its
// sub-folders (to move through) and the files matching the name patterns.
// Names from the file system are shown as plain text; a folder that cannot
// be read shows why, in place of its entries.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace dravik::ui {

class Popup;
class TextValueField;

class FileBrowser : public QWidget {
    Q_OBJECT
  public:
    FileBrowser(const std::string& folder, std::vector<std::string> filters,
                QWidget* parent = nullptr);

    const std::string& folder() const { return folder_; }
    void open_folder(const std::string& folder);
    // Full paths of the chosen files.
    std::vector<std::string> selection() const;
    // Chooses the listed file with this name (as a tap would).
    bool select_name(const std::string& name);
    // Moves into the listed sub-folder with this name, or ".." for the parent.
    bool enter(const std::string& name);

    QListWidget* list() const { return list_; }
    QLabel* error_label() const { return error_; }
    QLabel* folder_label() const { return path_; }

  Q_SIGNALS:
    void file_chosen(const QString& name);

  private:
    void item_tapped(QListWidgetItem* item);
    std::string folder_;
    std::vector<std::string> filters_;
    QLabel* path_;
    QLabel* error_;
    QListWidget* list_;
};

// SELECT calls on_select(folder, chosen files); the dialog closes 0.5 s later
// only when it answers true. CANCEL closes it.
using LoadFileSelect =
    std::function<bool(const std::string& folder, const std::vector<std::string>& selection)>;
Popup* show_loadfile_dialog(QWidget* anchor, const QString& title, const std::string& folder,
                            const std::vector<std::string>& filters, LoadFileSelect on_select);

// SELECT joins the browsed folder and the typed name; with no name typed
// nothing happens, otherwise the dialog closes 0.5 s later and the saver is
// called with the full path and a function to call once the file is written.
using FileSaver =
    std::function<void(const std::string& full_path, std::function<void()> save_complete)>;
Popup* show_savefile_dialog(QWidget* anchor, const QString& title, const std::string& folder,
                            const std::vector<std::string>& filters, FileSaver file_saver_callback,
                            const QString& filename_hint);

}  // namespace dravik::ui
