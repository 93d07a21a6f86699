#pragma once
// The "Scripting" tab: the logger's Lua script in a code editor, and under it
// whether the script parses and how much of the logger's script space it
// takes. Every change is stored in the configuration at once, so the text
// survives leaving the tab and a write that failed; the check is advisory and
// never keeps "Write" from sending the script.
//
// Below the script, the logger's own log: "Poll Log" asks for it once a
// second while the logger is connected (one request at a time), the level
// picker sets what it logs, "Run" restarts the script. A logger without
// scripting shows only the log, in the tab "Logs".
#include <nlohmann/json.hpp>
#include <string>

#include "config/script_editor_rules.h"
#include "core/subscription.h"
#include "ui/config/config_editor.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace dravik::ui {

class LuaHighlighter;
class PresetsButton;

class LuaScriptingView : public ConfigEditor {
    Q_OBJECT
  public:
    LuaScriptingView(ConfigEditorKit& kit, QWidget* parent);
    void refill() override;

    // Null on a logger without scripting.
    QPlainTextEdit* editor() const { return editor_; }
    QLabel* syntax_line() const { return syntax_; }
    QLabel* size_line() const { return size_; }
    QPushButton* run_button() const { return run_; }
    // Checks now rather than after the pause in typing.
    void check_now();

    QSplitter* splitter() const { return splitter_; }
    QPlainTextEdit* log_window() const { return log_; }
    QCheckBox* poll_box() const { return poll_; }
    QComboBox* level_picker() const { return level_; }
    PresetsButton* presets() const { return presets_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* build_script_page();
    QWidget* build_controls();
    void text_changed();

    void show_device_log(const std::string& text);
    void poll_changed();
    void poll_once();
    void log_unanswered();
    void level_picked(int level);
    void run_script();
    void copy_log();
    void clear_log();

    bool import_preset(const nlohmann::json& content);
    void replace_script(const QString& script);

    QPlainTextEdit* editor_ = nullptr;
    LuaHighlighter* highlighter_ = nullptr;
    QLabel* syntax_ = nullptr;
    QLabel* size_ = nullptr;
    QPushButton* run_ = nullptr;
    QSplitter* splitter_;
    QPlainTextEdit* log_;
    QCheckBox* poll_;
    QComboBox* level_;
    PresetsButton* presets_;
    bool filling_ = false;
    int held_level_ = DEFAULT_LOGFILE_LEVEL;  // the level the logger took last
    std::string log_text_;                    // what the log window shows, as received
    bool log_request_out_ = false;
    bool unanswered_told_ = false;

    PostGuard posts_;
    Subscription log_listener_;
    Subscription pending_check_;
    Subscription poll_timer_;
    Subscription answer_timeout_;
};

}  // namespace dravik::ui
