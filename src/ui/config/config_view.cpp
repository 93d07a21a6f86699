/*
 * Runs the configuration screen: two fixed tabs, then one per entry of config_tabs_for, each an
 * empty page until it is shown. An edit in any editor or form ends in on_config_modified, which
 * raises the stale flag in state_; while it is up, read, open and loading a backup ask first.
 * Talking to the logger is left to on_read_config and on_write_config, and the results come in
 * through on_config_updated and on_config_written. Those two also renew logger_holds_, the
 * baseline that changes() compares the edited configuration with.
 */
#include "ui/config/config_view.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/config_backups.h"
#include "config/config_file.h"
#include "core/file_util.h"
#include "core/logging.h"
#include "core/pref_keys.h"
#include "core/user_prefs.h"
#include "dash/settings_panel.h"
#include "ui/foundation/clock_tween.h"
#include "ui/foundation/config_section_form.h"
#include "ui/foundation/file_dialogs.h"
#include "ui/foundation/help_info.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/settings_panel_view.h"
#include "ui/foundation/theme.h"

namespace dravik::ui {
namespace {

// Tab index minus this is the index into editor_tabs_, so tab 5 is editor_tabs_[3]. Adding or
// dropping a fixed tab in the constructor means changing this number too.
constexpr int FIXED_TABS = 2;               // "Setup" and "App Preferences"
constexpr int EDITOR_BUILD_DELAY_MS = 250;  // so that switching tabs stays responsive
constexpr int BAR_BUTTON_SIZE = 44;
constexpr int WRITE_HELP_DELAY_MS = 1000;
constexpr int BAR_SLIDE_MS = 250;
const std::vector<std::string> DVX_FILTERS = {"*.dvx"};

// The preference panel: settings.json, extended on desktop systems by
// desktop_settings.json, both over the section "preferences".
SettingsPanel read_preference_panel(const std::string& resource_dir) {
    // Both files must be readable, or the whole panel fails with an exception. Items keep file
    // order, the desktop ones last.
    SettingsPanel panel;
    for (const char* name : {"settings.json", "desktop_settings.json"}) {
        const std::string path = join_path(join_path(resource_dir, "settings"), name);
        std::string error;
        const auto text = read_text_file(path, 1 << 20, error);
        if (!text) throw SettingsPanelError(path + ": " + error);
        SettingsPanel part = read_settings_panel(*text);
        // The first section name found becomes the panel's. A later file must name the same one,
        // because all values are read and stored under that single section.
        if (panel.section.empty()) panel.section = part.section;
        if (part.section != panel.section)
            throw SettingsPanelError(path + ": the section is not " + panel.section);
        panel.items.insert(panel.items.end(), part.items.begin(), part.items.end());
    }
    return panel;
}

}  // namespace

ConfigView::ConfigView(DvxConfig& config, UserPrefs& prefs, std::string base_dir,
                       std::function<bool()> firmware_link, QWidget* parent)
    : Screen(parent),
      config_(config),
      prefs_(prefs),
      resource_dir_(join_path(base_dir, "resource")),
      help_(std::make_unique<HelpInfo>(prefs, base_dir)),
      firmware_link_(std::move(firmware_link)) {
    fill_background(*this, to_qcolor(ColorScheme::get_dark_background()));
    kit_.config = &config_;
    kit_.prefs = &prefs_;
    kit_.help = help_.get();
    kit_.resource_dir = resource_dir_;
    state_.set_last_serial(config_.versionConfig.serial);
    state_.on_write_stale = [this](bool stale) { write_stale_changed(stale); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    tabs_ = new QTabWidget(this);
    set_role(*tabs_, roles::EDITOR_TABS);
    tabs_->setUsesScrollButtons(true);
    tabs_->addTab(build_setup_tab(), QStringLiteral("Setup"));
    tabs_->addTab(build_preferences_tab(), QStringLiteral("App Preferences"));
    layout->addWidget(tabs_, 1);
    bar_ = build_bar();
    layout->addWidget(bar_);
    // The bar slides out on "Setup", which has the same buttons.
    bar_height_ = bar_->sizeHint().height();
    // The tween runs from 0 (hidden) to 1 (full height), and adding 0.5 rounds to the nearest
    // pixel: at 0.5 a bar of 61 pixels gets 31. At 0 the bar is hidden as well, so that the layout
    // gives it no room.
    bar_slide_ = std::make_unique<ClockTween>([this](double shown) {
        bar_->setFixedHeight(static_cast<int>(shown * bar_height_ + 0.5));
        bar_->setVisible(shown > 0);
    });
    bar_->hide();
    // Connected after the tabs are added, since adding the first tab to an empty QTabWidget
    // already emits currentChanged, and tab_shown needs bar_slide_ to exist.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { tab_shown(index); });
    show_write_state(false);
}

ConfigView::~ConfigView() = default;

// The configuration, preferences, help and resource folder are the screen's own, whatever the
// caller put there. The kit is assigned into kit_ in place because built editors hold a reference
// to that member.
void ConfigView::set_editor_kit(ConfigEditorKit kit) {
    kit.config = &config_;
    kit.prefs = &prefs_;
    kit.help = help_.get();
    kit.resource_dir = resource_dir_;
    kit_ = std::move(kit);
}

QWidget* ConfigView::build_setup_tab() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    const std::pair<const char*, std::function<void()>> buttons[] = {
        {"Read", [this] { read(); }},
        {"Write", [this] { write(); }},
        {"Open", [this] { open(); }},
        {"Save", [this] { save(); }},
        {"Backups", [this] { open_backups(); }},
        {"First time Setup",
         [this] {
             if (on_show_main_view) on_show_main_view("setup");
         }},
    };
    for (const auto& [text, action] : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(text), page);
        // The prefix keeps these apart from the bar's buttons, which carry the plain names "Read",
        // "Write", "Open" and "Save".
        button->setObjectName(QStringLiteral("setup-") + QString::fromUtf8(text));
        set_role(*button, roles::HOME_TILE);
        button->setFont(text_font(20));
        button->setFixedSize(360, 48);
        connect(button, &QPushButton::clicked, this, action);
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return page;
}

QWidget* ConfigView::build_preferences_tab() {
    // Answers a widget in either case: if the panel cannot be read, an error label takes its
    // place, so the tab count still matches FIXED_TABS.
    try {
        const SettingsPanel panel = read_preference_panel(resource_dir_);
        nlohmann::json values = nlohmann::json::object();
        // Items without a key hold no preference and are left out of the values. A preference not
        // set yet shows the item's default.
        for (const SettingItem& item : panel.items)
            if (!item.key.empty())
                values[item.key] = prefs_.get_pref(panel.section, item.key, item.default_value);
        auto* view = new SettingsPanelView(panel, values, this);
        // The section is copied into the callback because the panel is a local that is gone once
        // this method returns.
        view->on_changed = [this, section = panel.section](const std::string& key,
                                                           const std::string& value) {
            // Stored and saved before the listener is told, so a listener that reads the
            // preference finds the new value.
            prefs_.set_pref(section, key, value);
            prefs_.save();
            if (on_pref_change) on_pref_change(section, key, value);
        };
        return view;
    } catch (const SettingsPanelError& e) {
        log::error("ConfigView: the preferences cannot be shown: {}", e.what());
        QLabel* label = plain_label(
            QStringLiteral("The preferences cannot be shown:\n") + QString::fromUtf8(e.what()),
            this);
        label->setWordWrap(true);
        set_role(*label, roles::ERROR_TEXT);
        return label;
    }
}

QWidget* ConfigView::build_bar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("config-button-bar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 2, 0, 2);
    const std::tuple<const char*, char32_t, std::function<void()>> buttons[] = {
        {"Open", icons::OPEN, [this] { open(); }},
        {"Save", icons::SAVE, [this] { save(); }},
        {"Read", icons::READ, [this] { read(); }},
        {"Write", icons::WRITE, [this] { write(); }},
        {"Changes", icons::INFO_CIRCLE, [this] { show_changes(); }},
    };
    for (const auto& [text, glyph, action] : buttons) {
        auto* cell = new QWidget(bar);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* button = new IconButton(glyph, ColorScheme::get_accent(), cell);
        // bar_button finds a button by this name, so renaming "Write" in the table above would
        // leave show_write_state without its button.
        button->setObjectName(QString::fromUtf8(text));
        button->setFixedSize(BAR_BUTTON_SIZE, BAR_BUTTON_SIZE);
        connect(button, &QAbstractButton::clicked, this, action);
        QLabel* label = plain_label(QString::fromUtf8(text), cell);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(button, 0, Qt::AlignHCenter);
        column->addWidget(label);
        row->addWidget(cell, 1);
        bar_buttons_.push_back(button);
        bar_labels_.push_back(label);
    }
    return bar;
}

IconButton* ConfigView::bar_button(const std::string& text) const {
    for (IconButton* b : bar_buttons_)
        if (b->objectName().toStdString() == text) return b;
    return nullptr;
}

// Affects the bar's button alone; the one on "Setup" stays enabled, and write() does its own
// check.
void ConfigView::show_write_state(bool stale) {
    if (IconButton* w = bar_button("Write")) {
        w->setEnabled(stale);
        w->set_pulsing(stale);
    }
}

void ConfigView::write_stale_changed(bool stale) {
    show_write_state(stale);
    // The bar's visibility is tested when the second is over, not now: a user who has gone back to
    // "Setup" by then gets no help popup. The handle sits in a member, so one such request is held
    // at a time.
    pending_help_ = ui_clock().schedule_once_scoped(WRITE_HELP_DELAY_MS, [this] {
        if (bar_->isVisible()) help_->help_popup("dvk_write_config", bar_);
    });
}

// Covers a configuration that was loaded before the screen was first entered. The loaded_ flag
// keeps a second visit from adding the tabs again.
void ConfigView::enter() {
    if (!loaded_ && config_.loaded) create_config_views();
}

std::vector<std::string> ConfigView::tab_titles() const {
    std::vector<std::string> titles;
    for (int i = 0; i < tabs_->count(); ++i) titles.push_back(tabs_->tabText(i).toStdString());
    return titles;
}

bool ConfigView::show_tab(const std::string& title) {
    for (int i = 0; i < tabs_->count(); ++i) {
        if (tabs_->tabText(i).toStdString() != title) continue;
        // Setting the index that is already current emits no signal, so tab_shown is called
        // directly; otherwise the editor of a tab already in front might not be built.
        if (tabs_->currentIndex() == i)
            tab_shown(i);
        else
            tabs_->setCurrentIndex(i);
        return true;
    }
    return false;
}

// Null for an unknown title and also for a tab whose editor is not built yet, which is the case
// until EDITOR_BUILD_DELAY_MS after it is shown.
QWidget* ConfigView::tab_editor(const std::string& title) const {
    for (const EditorTab& t : editor_tabs_)
        if (t.tab.title == title) return t.editor;
    return nullptr;
}

std::vector<ConfigSectionForm*> ConfigView::tab_forms(const std::string& title) const {
    for (const EditorTab& t : editor_tabs_)
        if (t.tab.title == title) return t.forms;
    return {};
}

// Expects editor_tabs_ to be empty and just the fixed tabs to be present: entry and tab are
// appended in step, which keeps their indices FIXED_TABS apart. The pages get their editors later,
// through tab_shown.
void ConfigView::create_config_views() {
    for (const ConfigTab& tab :
         config_tabs_for(config_.capabilities, firmware_link_ && firmware_link_())) {
        auto* page = new QWidget(tabs_);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        editor_tabs_.push_back({tab, page, nullptr, nullptr, {}});
        tabs_->addTab(page, QString::fromStdString(tab.title));
    }
    loaded_ = true;
}

void ConfigView::remove_config_views() {
    // Dropped first, so that a build still waiting does not run against the tabs made next.
    pending_build_ = {};
    // Moves off the editor tabs before they go. Otherwise removing the current one would make Qt
    // select a neighbour, and tab_shown would schedule a build for a tab about to be deleted.
    tabs_->setCurrentIndex(0);
    while (tabs_->count() > FIXED_TABS) {
        // The remaining tabs move down after each removal, so the next one to go is at the same
        // index again. removeTab does not delete the page, hence the delete.
        QWidget* page = tabs_->widget(FIXED_TABS);
        tabs_->removeTab(FIXED_TABS);
        delete page;
    }
    editor_tabs_.clear();
    loaded_ = false;
}

// Slides the bar in or out, then schedules the editor if the tab has none. The fixed tabs give a
// negative editor index (tab 1 gives -1) and stop there.
void ConfigView::tab_shown(int index) {
    bar_slide_->animate_to(index != 0 ? 1 : 0, BAR_SLIDE_MS);
    const int editor_index = index - FIXED_TABS;
    if (editor_index < 0 || editor_index >= static_cast<int>(editor_tabs_.size())) return;
    if (editor_tabs_[static_cast<std::size_t>(editor_index)].editor) return;
    // The callback carries an index rather than a reference, since the entries may be cleared and
    // made anew before it runs; the bound is checked again at that time.
    pending_build_ = ui_clock().schedule_once_scoped(EDITOR_BUILD_DELAY_MS, [this, editor_index] {
        if (editor_index < static_cast<int>(editor_tabs_.size()))
            build_editor(editor_tabs_[static_cast<std::size_t>(editor_index)]);
    });
}

// A tab gets either its own editor or a column of generic forms. Setting tab.editor marks it as
// built, so later calls return at once.
void ConfigView::build_editor(EditorTab& tab) {
    if (tab.editor) return;
    if (const ConfigEditorFactory factory = find_config_editor(tab.tab.title)) {
        ConfigEditor* own = factory(kit_, tab.tab, tab.page);
        own->on_modified = [this] { on_config_modified(); };
        own->refill();  // connected first: a fill that must change a record says so
        tab.page->layout()->addWidget(own);
        // own_editor is set on this path alone; refill_editors and on_tracks_updated use it to
        // reach the ConfigEditor methods that a plain form column lacks.
        tab.editor = tab.own_editor = own;
        return;
    }
    auto* editor = new QWidget(tab.page);
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(8, 4, 8, 4);
    for (const std::string& key : tab.tab.sections) {
        const ConfigField* section = find_config_field(key);
        // The condition gets an empty object in place of the section's values, so what counts here
        // is the logger's capabilities. A key without a known field is not skipped: it gets a form
        // with the key itself as its label.
        if (section && section->shown &&
            !section->shown(ConfigJson::object(), config_.capabilities))
            continue;  // the logger lacks what this section configures
        // Counts the sections listed for the tab, including those skipped above: with two listed
        // and one skipped, the other still gets its heading.
        if (tab.tab.sections.size() > 1) {
            QLabel* heading =
                plain_label(QString::fromStdString(section ? section->label : key), editor);
            heading->setFont(text_font(18));
            set_role(*heading, roles::SECTION_HEADING);
            column->addWidget(heading);
        }
        auto* form = new ConfigSectionForm(config_, key, editor);
        form->on_modified = [this] { on_config_modified(); };
        column->addWidget(form, 1);
        tab.forms.push_back(form);
    }
    tab.page->layout()->addWidget(editor);
    tab.editor = editor;
}

// Tabs not built yet have neither an own editor nor forms and are passed over; they read the
// current records when they are built.
void ConfigView::refill_editors() {
    for (EditorTab& tab : editor_tabs_) {
        if (tab.own_editor) tab.own_editor->refill();
        for (ConfigSectionForm* form : tab.forms) form->refill();
    }
}

void ConfigView::on_config_updated(DvxConfig& config) {
    logger_holds_ = config.toJson()["dvxCfg"];
    // If the state asks for a rebuild, the tabs are made anew for the logger's capabilities, which
    // also takes the user back to "Setup". Otherwise the widgets are refilled in place and the
    // current tab stays.
    if (state_.arrival_rebuilds(config, false)) {
        // Read before remove_config_views, which resets loaded_.
        const bool was_loaded = loaded_ || config_.loaded;
        remove_config_views();
        if (was_loaded) create_config_views();
        return;
    }
    refill_editors();
}

// The logger now holds what was edited, so the baseline moves up to it and changes() has nothing
// left to list until the next edit. The tabs stay, as a write does not change the logger's
// capabilities.
void ConfigView::on_config_written(DvxConfig& config) {
    logger_holds_ = config.toJson()["dvxCfg"];
    state_.set_write_stale(false);
    refill_editors();
}

// The flag's way to the Write button is state_.on_write_stale, set in the constructor to call
// write_stale_changed.
void ConfigView::on_config_modified() { state_.set_write_stale(true); }

void ConfigView::on_tracks_updated(TrackManager& tracks) {
    for (EditorTab& tab : editor_tabs_)
        if (tab.own_editor) tab.own_editor->on_tracks_updated(tracks);
}

std::vector<ConfigChange> ConfigView::changes() const {
    return config_changes(logger_holds_, config_.toJson()["dvxCfg"]);
}

void ConfigView::show_changes() {
    const std::vector<ConfigChange> list = changes();
    auto* content = new QListWidget;
    set_role(*content, roles::PICKER_LIST);
    for (const ConfigChange& c : list)
        content->addItem(QString::fromStdString(c.path + ": " + c.before + " \u2192 " + c.after));
    if (list.empty()) content->addItem(QStringLiteral("Nothing differs from the logger"));
    editor_popup(this, QStringLiteral("Changes"), content,
                 [](Popup* popup, bool) { popup->dismiss(); },
                 {.size = {700, 400}, .hide_ok = true, .cancel_label = QStringLiteral("CLOSE")});
}

void ConfigView::read() {
    // Used directly when nothing is unwritten, else from the confirmation. It is copied into that
    // popup's callback, which runs after this method has returned; answering no leaves the edits
    // and the flag as they are.
    auto do_read = [this] {
        if (on_read_config) on_read_config();
        state_.set_write_stale(false);
    };
    if (!state_.write_stale()) {
        do_read();
        return;
    }
    confirmPopup(this, QStringLiteral("Confirm"),
                 QStringLiteral("Configuration Modified  - Continue Loading?"),
                 [do_read](Popup*, bool yes) {
                     if (yes) do_read();
                 });
}

void ConfigView::write() {
    if (!config_.loaded) {
        okPopup(this, QStringLiteral("Warning"),
                QStringLiteral("Please load or read a configuration before writing"));
        return;
    }
    // The stale flag stays up here; on_config_written clears it once the write is reported.
    if (on_write_config) on_write_config();
}

void ConfigView::open() {
    auto show_dialog = [this] {
        const std::string folder = prefs_.get_pref(prefs::kConfigFileDir.section,
                                                   prefs::kConfigFileDir.option, std::string());
        show_loadfile_dialog(
            this, QStringLiteral("Load configuration"), folder, DVX_FILTERS,
            [this](const std::string& chosen_folder, const std::vector<std::string>& selection) {
                // The folder is remembered even if no file was selected or loading fails, so the
                // next dialog starts there.
                prefs_.set_pref(prefs::kConfigFileDir.section, prefs::kConfigFileDir.option,
                                chosen_folder);
                if (selection.empty()) {
                    okPopup(this, QStringLiteral("Error Loading"),
                            QStringLiteral("No config file selected"));
                    return false;
                }
                const std::string error = load_file(selection.front());
                // The callback answers true for a loaded file and false in each case that ends in
                // an error popup.
                if (error.empty()) return true;
                log::error("ConfigView: Error loading config: {}", error);
                okPopup(this, QStringLiteral("Error Loading"),
                        QStringLiteral("Failed to Load Configuration:\n\n") +
                            QString::fromStdString(error));
                return false;
            });
    };
    if (!state_.write_stale()) {
        show_dialog();
        return;
    }
    confirmPopup(this, QStringLiteral("Confirm"),
                 QStringLiteral("Configuration Modified  - Open Configuration?"),
                 [show_dialog](Popup*, bool yes) {
                     if (yes) show_dialog();
                 });
}

std::vector<ConfigBackup> ConfigView::backups() const {
    return list_config_backups(prefs_.data_dir(), config_.versionConfig.serial);
}

// Rows and backups share their order, so the chosen row is the index into the list. The list is
// copied into the callback because the popup outlives this call.
void ConfigView::open_backups() {
    const std::vector<ConfigBackup> list = backups();
    auto* content = new QListWidget;
    content->setObjectName(QStringLiteral("backups"));
    set_role(*content, roles::PICKER_LIST);
    for (const ConfigBackup& b : list) content->addItem(QString::fromStdString(b.date));
    if (list.empty()) {
        content->addItem(QStringLiteral("No configuration of this logger was read yet"));
        // The placeholder cannot be selected. Should its row be reported all the same, row 0 is
        // not below a list size of 0 and the callback returns.
        content->item(0)->setFlags(Qt::NoItemFlags);
    } else {
        content->setCurrentRow(0);
    }
    const QString title =
        QStringLiteral("Backups of logger ") + QString::fromStdString(config_.versionConfig.serial);
    editor_popup(this, title, content,
                 [this, content, list](Popup* popup, bool ok) {
                     // Read before the popup is dismissed, as the list widget may go with it.
                     const int row = content->currentRow();
                     popup->dismiss();
                     if (!ok || row < 0 || static_cast<std::size_t>(row) >= list.size()) return;
                     const std::string path = list[static_cast<std::size_t>(row)].path;
                     auto load = [this, path] {
                         const std::string error = load_file(path);
                         if (error.empty()) return;
                         log::error("ConfigView: Error loading backup {}: {}", path, error);
                         okPopup(this, QStringLiteral("Error Loading"),
                                 QStringLiteral("Failed to Load Configuration:\n\n") +
                                     QString::fromStdString(error));
                     };
                     if (!state_.write_stale()) {
                         load();
                         return;
                     }
                     confirmPopup(this, QStringLiteral("Confirm"),
                                  QStringLiteral("Configuration Modified  - Open Configuration?"),
                                  [load](Popup*, bool yes) {
                                      if (yes) load();
                                  });
                 },
                 {.size = {500, 360}, .ok_label = QStringLiteral("OPEN")});
}

// Answers an empty string on success, else the error text. The checks come before the
// configuration is touched, and tabs, flag and listener follow only after open_config_file has
// succeeded.
std::string ConfigView::load_file(const std::string& path) {
    std::string error;
    const auto document = read_config_file(path, error);
    if (!document) return error;
    if (!(*document)["dvxCfg"].is_object()) return "dvxCfg is not an object";
    std::vector<std::string> warnings;
    error = open_config_file(*document, config_, warnings);
    // Logged before the error is looked at, so the warnings of a failed load are kept too.
    for (const auto& w : warnings) log::warning("ConfigView: {}", w);
    if (!error.empty()) return error;
    // The preferences only once the configuration is in.
    if (auto prefs = document->find("app_prefs"); prefs != document->end() && prefs->is_object())
        prefs_.import_prefs(UserPrefs::Json::parse(prefs->dump()));
    // The answer is not used: an opened file rebuilds the tabs in either case.
    state_.arrival_rebuilds(config_, true);
    // Noted first because remove_config_views selects tab 0. If the new set is shorter, the screen
    // stays on "Setup": index 9 with 8 tabs becomes 0.
    const int current = tabs_->currentIndex();
    remove_config_views();
    create_config_views();
    tabs_->setCurrentIndex(current < tabs_->count() ? current : 0);
    // The file's content is not on the logger yet, so it counts as unwritten. logger_holds_ stays
    // as it was, and "Changes" then lists how the file differs from the logger.
    state_.set_write_stale(true);
    if (on_load_config) on_load_config(config_);
    return {};
}

std::string ConfigView::save_file(const std::string& path) {
    // Goes through text to turn the exported preferences into the JSON type that the file writer
    // takes; load_file does the reverse.
    const ConfigJson app_prefs = ConfigJson::parse(prefs_.export_prefs().dump());
    return write_dvx_file(with_dvx_extension(path), config_, app_prefs);
}

void ConfigView::save_to(const std::string& path, const std::function<void()>& done) {
    const std::string error = save_file(path);
    if (!error.empty()) {
        log::error("ConfigView: Error Saving config: {}", error);
        okPopup(this, QStringLiteral("Error Saving"),
                QStringLiteral("Failed to save:\n\n") + QString::fromStdString(error));
    }
    if (done) done();
}

void ConfigView::save() {
    if (!config_.loaded) {
        okPopup(this, QStringLiteral("Warning"),
                QStringLiteral("Please load or read a configuration before saving"));
        return;
    }
    show_savefile_dialog(
        this, QStringLiteral("Save configuration"),
        prefs_.get_pref(prefs::kConfigFileDir.section, prefs::kConfigFileDir.option, std::string()),
        DVX_FILTERS,
        [this](const std::string& full_path, std::function<void()> done) {
            // A path that ends in a slash has a folder but no file name: the folder is remembered,
            // nothing is saved and done is not called.
            const QFileInfo info(QString::fromStdString(full_path));
            prefs_.set_pref(prefs::kConfigFileDir.section, prefs::kConfigFileDir.option,
                            info.absolutePath().toStdString());
            if (info.fileName().isEmpty()) return;
            // The extension first, so that "race1" asks before replacing race1.dvx.
            const std::string path = with_dvx_extension(full_path);
            if (!QFileInfo::exists(QString::fromStdString(path))) {
                save_to(path, done);
                return;
            }
            // Answering no calls neither save_to nor done, so the existing file stays untouched.
            confirmPopup(this, QStringLiteral("Confirm"),
                         QStringLiteral("File Exists - overwrite?"),
                         [this, path, done](Popup*, bool yes) {
                             if (yes) save_to(path, done);
                         });
        },
        QString());
}

}  // namespace dravik::ui
