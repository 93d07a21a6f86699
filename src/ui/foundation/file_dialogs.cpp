/*
 * Shows one folder as a tappable list and builds the load and save dialogs round it. The browser
 * fills its rows from list_folder, keeps the raw name and a folder flag on them, and turns a tap
 * into file_chosen or a queued change of folder. The dialog functions put a browser into a Popup
 * and return at once, so results arrive through the callbacks when SELECT is pressed. Paths are
 * built from folder_ and raw names, not from the shown text.
 */
#include "ui/foundation/file_dialogs.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "core/folder_listing.h"
#include "core/logging.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik::ui {

namespace {

constexpr int kRawNameRole = Qt::UserRole;
constexpr int kIsFolderRole = Qt::UserRole + 1;
const QString kUp = QStringLiteral("..");

// File names are bytes; the raw name stays with the item so a name that is
// not valid UTF-8 still opens the right file.
QByteArray raw(const std::string& name) {
    return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
}
std::string raw_name(const QListWidgetItem* item) {
    return item->data(kRawNameRole).toByteArray().toStdString();
}

// The path operator adds a separator where one is missing: "/a" and "/a/" with "b" both give
// "/a/b". An absolute name would replace the folder.
std::string join(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
}

QSize dialog_size(QWidget* anchor) {
    // Multiplying before dividing keeps the integer arithmetic useful: without an anchor, 1024 by
    // 576 gives 921 by 403.
    const QSize window = anchor && anchor->window() ? anchor->window()->size() : QSize(1024, 576);
    return {window.width() * 90 / 100, window.height() * 70 / 100};
}

}  // namespace

FileBrowser::FileBrowser(const std::string& folder, std::vector<std::string> filters,
                         QWidget* parent)
    : QWidget(parent), filters_(std::move(filters)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    path_ = plain_label(QString(), this);
    path_->setObjectName(QStringLiteral("folder"));
    set_role(*path_, roles::SECONDARY_TEXT);
    layout->addWidget(path_);
    error_ = plain_label(QString(), this);
    error_->setObjectName(QStringLiteral("error"));
    set_role(*error_, roles::ERROR_TEXT);
    error_->hide();
    layout->addWidget(error_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("files"));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setFont(text_font(16));
    set_role(*list_, roles::FILE_LIST);
    layout->addWidget(list_, 1);
    connect(list_, &QListWidget::itemClicked, this, &FileBrowser::item_tapped);
    open_folder(folder);
}

// folder_ is set even when the folder cannot be read, so the ".." row added below still leads out
// of it.
void FileBrowser::open_folder(const std::string& folder) {
    folder_ = folder;
    path_->setText(QFile::decodeName(raw(folder)));
    // This deletes the old items, so item pointers held from before are dangling afterwards.
    list_->clear();
    const FolderListing listing = list_folder(folder, filters_);
    error_->setVisible(!listing.error.empty());
    // A listing message can carry any bytes of the folder's name: plain text.
    error_->setText(QString::fromLocal8Bit(raw(listing.error)));
    if (!listing.error.empty()) log::warning("FileBrowser: {}", listing.error);
    // A folder that is its own parent is the top of the tree and gets no ".." row here.
    if (parent_folder(folder) != folder) {
        auto* up = new QListWidgetItem(kUp + QStringLiteral("/"), list_);
        up->setData(kRawNameRole, raw(".."));
        up->setData(kIsFolderRole, true);
    }
    for (const auto& entry : listing.entries) {
        const QString shown = QFile::decodeName(raw(entry.name));
        auto* item =
            new QListWidgetItem(entry.is_folder ? shown + QStringLiteral("/") : shown, list_);
        item->setData(kRawNameRole, raw(entry.name));
        item->setData(kIsFolderRole, entry.is_folder);
    }
}

// Extended selection can include folder rows, which are left out, so the result may be empty
// although rows are highlighted.
std::vector<std::string> FileBrowser::selection() const {
    std::vector<std::string> chosen;
    for (const auto* item : list_->selectedItems())
        if (!item->data(kIsFolderRole).toBool()) chosen.push_back(join(folder_, raw_name(item)));
    return chosen;
}

// Compares raw bytes and passes over folder rows, so a sub-folder of the same name does not match.
bool FileBrowser::select_name(const std::string& name) {
    for (int i = 0; i < list_->count(); ++i) {
        auto* item = list_->item(i);
        if (!item->data(kIsFolderRole).toBool() && raw_name(item) == name) {
            // Selecting from code does not emit itemClicked, so the tap handler is called by hand;
            // file_chosen has been emitted by the time this returns.
            list_->setCurrentItem(item);
            item_tapped(item);
            return true;
        }
    }
    return false;
}

// True means the move is queued, not made: folder() and the list describe the old folder until the
// event loop runs.
bool FileBrowser::enter(const std::string& name) {
    for (int i = 0; i < list_->count(); ++i) {
        auto* item = list_->item(i);
        if (item->data(kIsFolderRole).toBool() && raw_name(item) == name) {
            item_tapped(item);
            return true;
        }
    }
    return false;
}

void FileBrowser::item_tapped(QListWidgetItem* item) {
    if (!item) return;
    const std::string name = raw_name(item);
    if (!item->data(kIsFolderRole).toBool()) {
        Q_EMIT file_chosen(QFile::decodeName(raw(name)));
        return;
    }
    // A tap on a folder moves into it (the listing is replaced, so later).
    const std::string target = name == ".." ? parent_folder(folder_) : join(folder_, name);
    // Clearing the list inside its own itemClicked would delete the item still being handled, so
    // the move waits for the event loop. The target is copied beforehand, and with this as context
    // the call is dropped if the browser is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, target] { open_folder(target); }, Qt::QueuedConnection);
}

namespace {

// Hands the browser back through the reference so callers can wire it up. The card is its parent,
// so the button handlers may hold the bare pointer for the popup's life.
Popup* file_popup(QWidget* anchor, const QString& title, FileBrowser*& browser,
                  const std::string& folder, const std::vector<std::string>& filters) {
    auto* popup = new Popup(anchor, title, dialog_size(anchor));
    browser = new FileBrowser(folder, filters, popup->card());
    popup->body()->addWidget(browser, 1);
    return popup;
}

}  // namespace

Popup* show_loadfile_dialog(QWidget* anchor, const QString& title, const std::string& folder,
                            const std::vector<std::string>& filters, LoadFileSelect on_select) {
    FileBrowser* browser = nullptr;
    auto* popup = file_popup(anchor, title, browser, folder, filters);
    QObject::connect(popup->add_button(QStringLiteral("CANCEL")), &QPushButton::clicked, popup,
                     [popup] { popup->dismiss(); });
    // The callback also runs with an empty selection and has to judge that case itself.
    QObject::connect(popup->add_button(QStringLiteral("SELECT")), &QPushButton::clicked, popup,
                     [popup, browser, on_select] {
                         // The caller keeps the dialog open by answering false.
                         if (on_select && on_select(browser->folder(), browser->selection()))
                             popup->dismiss_after(ANSWER_DELAY_MS);
                     });
    popup->open_popup();
    return popup;
}

Popup* show_savefile_dialog(QWidget* anchor, const QString& title, const std::string& folder,
                            const std::vector<std::string>& filters, FileSaver file_saver_callback,
                            const QString& filename_hint) {
    FileBrowser* browser = nullptr;
    auto* popup = file_popup(anchor, title, browser, folder, filters);
    auto* name = new TextValueField(popup->card());
    name->setObjectName(QStringLiteral("filename"));
    name->setText(filename_hint);
    set_role(*name, roles::TEXT_FIELD);
    popup->body()->addWidget(name);
    QObject::connect(browser, &FileBrowser::file_chosen, name,
                     [name](const QString& chosen) { name->setText(chosen); });
    QObject::connect(popup->add_button(QStringLiteral("CANCEL")), &QPushButton::clicked, popup,
                     [popup] { popup->dismiss(); });
    QObject::connect(popup->add_button(QStringLiteral("SELECT")), &QPushButton::clicked, popup,
                     [popup, browser, name, file_saver_callback] {
                         std::string full = browser->folder();
                         // Folder "/a" and name "b.txt" give "/a/b.txt"; "/" already ends in a
                         // slash and gives "/b.txt". An empty name leaves the slash at the end,
                         // which the check below looks for, so a name ending in a slash is turned
                         // down too.
                         if (full.empty() || full.back() != '/') full += '/';
                         full += QFile::encodeName(name->text()).toStdString();
                         if (full.back() == '/') return;  // no name typed
                         popup->dismiss_after(ANSWER_DELAY_MS);
                         // The path and the saver are copied into the timer, which does not touch
                         // the popup, so the save goes ahead even if the popup has been deleted by
                         // then.
                         ui_clock().schedule_once(ANSWER_DELAY_MS, [full, file_saver_callback] {
                             if (file_saver_callback)
                                 file_saver_callback(
                                     full, [full] { log::info("FileDialog: saved {}", full); });
                         });
                     });
    popup->open_popup();
    return popup;
}

}  // namespace dravik::ui
