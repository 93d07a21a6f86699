#pragma once
// The "Scripting" tab: the logger's Lua script in a code editor, and under it
// whether the script parses and how much of the logger's script space it
// takes. Every change is stored in the configuration at once, so the text
// survives leaving the tab and a write that failed; the check is advisory and
// never keeps "Write" from sending the script.
#include "core/subscription.h"
#include "ui/config/config_editor.h"

class QLabel;
class QPlainTextEdit;

namespace dravik::ui {

class LuaHighlighter;

class LuaScriptingView : public ConfigEditor {
    Q_OBJECT
  public:
    LuaScriptingView(ConfigEditorKit& kit, QWidget* parent);
    void refill() override;

    QPlainTextEdit* editor() const { return editor_; }
    QLabel* syntax_line() const { return syntax_; }
    QLabel* size_line() const { return size_; }
    // Checks now rather than after the pause in typing.
    void check_now();

  private:
    void text_changed();

    QPlainTextEdit* editor_;
    LuaHighlighter* highlighter_;
    QLabel* syntax_;
    QLabel* size_;
    bool filling_ = false;

    Subscription pending_check_;
};

}  // namespace dravik::ui
