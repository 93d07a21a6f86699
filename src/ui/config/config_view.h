#pragma once
// The configuration screen: the fixed "Setup" and "App Preferences" tabs, an
// editor tab per section group the logger's capabilities allow (each built
// the first time it is shown), and the bar of "Open", "Save", "Read" and
// "Write". It works on the controller's one configuration and only asks the
// controller to read and write it.
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/config_tabs.h"
#include "config/config_backups.h"
#include "config/config_changes.h"
#include "core/subscription.h"
#include "ui/config/config_editor.h"
#include "ui/foundation/screen.h"

class QTabWidget;
class QLabel;

namespace dravik {
class UserPrefs;
}

namespace dravik::ui {

class ClockTween;
class ConfigSectionForm;
class HelpInfo;
class IconButton;
class Popup;

class ConfigView : public Screen {
    Q_OBJECT
  public:
    // `base_dir` holds resource/ (the "App Preferences" panel, the help texts);
    // `firmware_link` tells whether the link can update firmware (a wired one)
    // when the tabs are built.
    ConfigView(DvxConfig& config, UserPrefs& prefs, std::string base_dir,
               std::function<bool()> firmware_link, QWidget* parent = nullptr);
    ~ConfigView() override;

    // What the tabs' own editors are given beyond the configuration, the
    // preferences and the help bubbles (set before the tabs are built).
    void set_editor_kit(ConfigEditorKit kit);

    // Events the controller binds.
    std::function<void()> on_read_config;
    std::function<void()> on_write_config;
    std::function<void(DvxConfig&)> on_load_config;
    std::function<void(const std::string&)> on_show_main_view;
    std::function<void(const std::string&, const std::string&, const std::string&)> on_pref_change;

    void enter() override;
    void on_config_updated(DvxConfig& config) override;
    void on_config_written(DvxConfig& config) override;
    // An editor changed the configuration.
    void on_config_modified();
    // The track library changed: the editors that show tracks are told.
    void on_tracks_updated(TrackManager& tracks) override;

    // The buttons' flows (the bar's and "Setup"'s buttons call these).
    void read();
    void write();
    void open();
    void save();
    // Loads a configuration file, all or nothing; the error text, "" when loaded.
    std::string load_file(const std::string& path);
    // Saves the configuration file (".dvx" appended when missing); the error, "" when saved.
    std::string save_file(const std::string& path);

    // Every value that differs from the configuration last read from (or
    // written to) the logger: what "Write" would change there.
    std::vector<ConfigChange> changes() const;
    // Shows them in a dialog ("Changes" on the bar).
    void show_changes();
    // The backups of this logger's configuration, newest first, and the
    // dialog that opens one like a file ("Backups" on "Setup").
    std::vector<ConfigBackup> backups() const;
    void open_backups();

    bool write_stale() const { return state_.write_stale(); }
    bool loaded() const { return loaded_; }
    std::vector<std::string> tab_titles() const;
    // Shows the tab of that title; false when there is none.
    bool show_tab(const std::string& title);
    // The tab's editor once built (after the 0.25 s deferral), or null.
    QWidget* tab_editor(const std::string& title) const;
    std::vector<ConfigSectionForm*> tab_forms(const std::string& title) const;
    IconButton* bar_button(const std::string& text) const;
    QWidget* button_bar() const { return bar_; }
    QTabWidget* tabs() const { return tabs_; }

  private:
    struct EditorTab {
        ConfigTab tab;
        QWidget* page = nullptr;  // the tab's page; holds the editor once built
        QWidget* editor = nullptr;
        ConfigEditor* own_editor = nullptr;  // the tab's own editor, when it has one
        std::vector<ConfigSectionForm*> forms;
    };

    QWidget* build_setup_tab();
    QWidget* build_preferences_tab();
    QWidget* build_bar();
    void create_config_views();
    void remove_config_views();
    void tab_shown(int index);
    void build_editor(EditorTab& tab);
    void refill_editors();
    // "Write" enabled and pulsing exactly while stale.
    void show_write_state(bool stale);
    // Also offers the write help bubble 1 s later.
    void write_stale_changed(bool stale);
    void save_to(const std::string& path, const std::function<void()>& done);

    DvxConfig& config_;
    UserPrefs& prefs_;
    std::string resource_dir_;
    std::unique_ptr<HelpInfo> help_;
    std::function<bool()> firmware_link_;
    ConfigEditorKit kit_;
    ConfigViewState state_;
    bool loaded_ = false;
    ConfigJson logger_holds_;  // dvxCfg as last read from or written to the logger

    QTabWidget* tabs_;
    QWidget* bar_;
    std::vector<IconButton*> bar_buttons_;
    std::vector<QLabel*> bar_labels_;
    std::vector<EditorTab> editor_tabs_;
    int bar_height_ = 0;
    std::unique_ptr<ClockTween> bar_slide_;  // 0: out of view (on "Setup"), 1: in

    Subscription pending_build_;  // the deferred build of a shown tab's editor
    Subscription pending_help_;   // the write help bubble, 1 s after a change of state
};

}  // namespace dravik::ui
